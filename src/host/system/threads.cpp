#include "host/system/threads.hpp"

#include <pthread.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <memory>

namespace nilfile::host {

namespace {

// Room enough for a probe's calls and a directory listing; the sanitizers'
// frames are larger.
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr std::size_t thread_stack_size = std::size_t{512} * 1024;
#else
constexpr std::size_t thread_stack_size = std::size_t{64} * 1024;
#endif
// What the run keeps for itself while threads are started under a limit of
// address space: its records, its line buffers, its index.
constexpr std::size_t room_kept_for_the_run = std::size_t{8} * 1024 * 1024;
// Descriptors the run's own thread needs: the terminal, the listing, a
// placeholder, the working directory, its watch, a directory listing.
constexpr rlim_t descriptors_of_the_run = 16;

// Each thread holds one descriptor at a time: together they keep to a
// quarter of what the run does not need.
unsigned descriptor_share() {
    struct rlimit limit;
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return ~0u;
    if (limit.rlim_cur <= descriptors_of_the_run) return 0;
    return static_cast<unsigned>(std::min<rlim_t>((limit.rlim_cur - descriptors_of_the_run) / 4, ~0u));
}

// Memory held while threads take their stacks, so that under a limit of
// address space they take only what the run can spare. Without a limit
// nothing is held.
class RoomKept {
public:
    RoomKept() {
        struct rlimit limit;
        if (::getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY) return;
        room_ = ::mmap(nullptr, room_kept_for_the_run, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    }
    ~RoomKept() {
        if (room_ != nullptr && room_ != MAP_FAILED) ::munmap(room_, room_kept_for_the_run);
    }
    RoomKept(const RoomKept&) = delete;
    RoomKept& operator=(const RoomKept&) = delete;
    // False when the run could not keep its room: then no thread is started.
    bool held() const { return room_ != MAP_FAILED; }

private:
    void* room_ = nullptr;  // nothing held without a limit
};

void* thread_main(void* argument) {
    const std::unique_ptr<std::function<void()>> body(static_cast<std::function<void()>*>(argument));
    (*body)();
    return nullptr;
}

bool start_thread(const std::function<void()>& body, const pthread_attr_t& attributes) {
    std::unique_ptr<std::function<void()>> argument;
    try {
        argument = std::make_unique<std::function<void()>>(body);
    } catch (const std::bad_alloc&) {
        return false;
    }
    pthread_t thread;
    if (::pthread_create(&thread, &attributes, thread_main, argument.get()) != 0) return false;
    (void)argument.release();  // the thread's now
    return true;
}

}  // namespace

unsigned start_threads(unsigned count, const std::function<void()>& body) {
    count = std::min(count, descriptor_share());
    const RoomKept room;
    pthread_attr_t attributes;
    if (count == 0 || !room.held() || ::pthread_attr_init(&attributes) != 0) return 0;
    ::pthread_attr_setstacksize(&attributes, thread_stack_size);
    ::pthread_attr_setdetachstate(&attributes, PTHREAD_CREATE_DETACHED);
    // The threads inherit a mask that blocks every signal.
    sigset_t all;
    sigset_t before;
    sigfillset(&all);
    ::pthread_sigmask(SIG_SETMASK, &all, &before);
    unsigned started = 0;
    while (started < count && start_thread(body, attributes)) ++started;
    ::pthread_sigmask(SIG_SETMASK, &before, nullptr);
    ::pthread_attr_destroy(&attributes);
    return started;
}

unsigned usable_processors() {
#if defined(__linux__)
    cpu_set_t set;
    if (::sched_getaffinity(0, sizeof set, &set) == 0) return static_cast<unsigned>(CPU_COUNT(&set));
#endif
    const long online = ::sysconf(_SC_NPROCESSORS_ONLN);
    return online > 0 ? static_cast<unsigned>(online) : 1;
}

struct CallThread::Shared {
    std::mutex mutex;
    std::condition_variable handed;  // the call thread waits here
    Doorbell ended;                  // the run's thread waits here, as a stop signal ends its sleep
    std::shared_ptr<Call> call;      // handed over and not yet taken
    std::uint64_t calls_handed = 0, calls_done = 0;
    bool live = false;
    std::atomic<bool> stopping{false};
    std::atomic<bool> give_up{false};  // the call under way: given up, or the thread ending
};

namespace {

void call_loop(CallThread::Shared& s) {
    std::unique_lock lock(s.mutex);
    while (!s.stopping) {
        if (!s.call) {
            s.handed.wait(lock);
            continue;
        }
        std::shared_ptr<CallThread::Call> call = std::move(s.call);
        s.call.reset();
        lock.unlock();
        call->run(s.give_up);
        call.reset();  // a call given up drops its result here
        lock.lock();
        ++s.calls_done;
        s.ended.notify_all();
    }
    s.live = false;
    s.ended.notify_all();
}

}  // namespace

CallThread::CallThread() : shared_(std::make_shared<Shared>()) {
    const std::lock_guard lock(shared_->mutex);
    shared_->live = start_threads(1, [shared = shared_] { call_loop(*shared); }) == 1;
    if (!shared_->live) shared_->ended.close();
}

CallThread::~CallThread() {
    shared_->stopping = true;
    shared_->give_up = true;
    const std::lock_guard lock(shared_->mutex);
    shared_->handed.notify_all();
}

bool CallThread::started() const {
    const std::lock_guard lock(shared_->mutex);
    return shared_->live;
}

bool CallThread::run(const std::shared_ptr<Call>& call, const KeepWaiting& keep_waiting) {
    if (gave_up_) return false;
    Shared& s = *shared_;
    std::unique_lock lock(s.mutex);
    s.call = call;
    const std::uint64_t mine = ++s.calls_handed;
    s.handed.notify_one();
    if (wait_in_slices(
            lock, s.ended, [&] { return s.calls_done >= mine; }, keep_waiting))
        return true;
    s.give_up = true;
    if (s.call == call) s.call.reset();  // never taken up: it is not made at all
    gave_up_ = true;
    return false;
}

bool CallThread::stop(std::chrono::steady_clock::time_point deadline) {
    Shared& s = *shared_;
    s.stopping = true;
    s.give_up = true;
    std::unique_lock lock(s.mutex);
    s.handed.notify_all();
    return s.ended.wait_until(lock, deadline, [&] { return !s.live; });
}

}  // namespace nilfile::host
