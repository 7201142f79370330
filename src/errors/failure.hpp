#pragma once
// A raised error as a value: its number and the location of its operation.

#include <optional>
#include <utility>
#include <variant>

#include "errors/error_numbers.hpp"

namespace nilfile {

struct Failure {
    ErrorNumber number = 0;
    Location location = 0;
    friend bool operator==(const Failure&, const Failure&) = default;
};

// The outcome of an operation that gives no value: nothing, or the error it raised.
using Status = std::optional<Failure>;

// The outcome of an operation that gives a value: the value, or the error.
template <class T>
class [[nodiscard]] Result {
public:
    Result(T value) : outcome_(std::move(value)) {}  // NOLINT(google-explicit-constructor)
    Result(Failure failure) : outcome_(failure) {}   // NOLINT(google-explicit-constructor)

    bool failed() const { return std::holds_alternative<Failure>(outcome_); }
    const Failure& failure() const { return std::get<Failure>(outcome_); }
    T& value() { return std::get<T>(outcome_); }
    const T& value() const { return std::get<T>(outcome_); }
    // The failure as a Status: nothing when there is a value.
    Status status() const { return failed() ? Status(failure()) : Status(); }

private:
    std::variant<T, Failure> outcome_;
};

}  // namespace nilfile
