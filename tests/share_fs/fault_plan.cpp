#include "share_fs/fault_plan.hpp"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace nilfile::share_fs {

FaultPlan::FaultPlan(const ServerOptions& options, ReplyDelay& delay)
    : eintr_(options.eintr.begin(), options.eintr.end()),
      hang_(options.hang.begin(), options.hang.end()),
      eio_readdir_(options.eio_readdir),
      delay_(delay) {}

bool FaultPlan::takes(fuse_req_t request, std::string_view name) {
    if (eintr_.count(name) != 0) {
        report_first("eintr", name);
        fuse_reply_err(request, EINTR);
        return true;
    }
    if (hang_.count(name) != 0) {
        hold(request, name);
        return true;
    }
    return false;
}

void FaultPlan::hold(fuse_req_t request, std::string_view name) {
    {
        const std::lock_guard lock(mutex_);
        held_[request] = Held{};
    }
    report_first("hang", name);
    // An interrupt that came already is handed to on_interrupt in this call,
    // while libfuse holds the request's lock: the answer must not be sent
    // from there, so it waits until the handler is in place.
    fuse_req_interrupt_func(request, &FaultPlan::on_interrupt, this);
    const std::lock_guard lock(mutex_);
    Held& held = held_.at(request);
    held.registered = true;
    if (held.interrupted) {
        held_.erase(request);
        delay_.answer_soon([request] { fuse_reply_err(request, EINTR); });
    }
}

void FaultPlan::on_interrupt(fuse_req_t request, void* plan) {
    static_cast<FaultPlan*>(plan)->interrupted(request);
}

void FaultPlan::interrupted(fuse_req_t request) {
    const std::lock_guard lock(mutex_);
    const auto it = held_.find(request);
    if (it == held_.end()) return;
    it->second.interrupted = true;
    if (!it->second.registered) return;  // hold() answers it
    held_.erase(it);
    // Not from here: libfuse holds the request while it calls this.
    delay_.answer_soon([request] { fuse_reply_err(request, EINTR); });
}

void FaultPlan::release_all() {
    std::vector<fuse_req_t> requests;
    {
        const std::lock_guard lock(mutex_);
        for (const auto& [request, held] : held_) requests.push_back(request);
        held_.clear();
    }
    for (fuse_req_t request : requests) fuse_reply_err(request, EIO);
}

void FaultPlan::report_first(std::string_view fault, std::string_view name) {
    std::string line = std::string(fault) + " " + std::string(name);
    {
        const std::lock_guard lock(mutex_);
        if (!reported_.insert(line).second) return;
    }
    line += '\n';
    // One write, so that a reader never sees half a line.
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, line.data(), line.size());
}

}  // namespace nilfile::share_fs
