#include "share_fs/fault_plan.hpp"

#include <unistd.h>

#include <cerrno>
#include <vector>

namespace nilfile::share_fs {

namespace {
FaultPlan::Names names_of(const std::vector<std::string>& names) { return {names.begin(), names.end()}; }
}  // namespace

FaultPlan::FaultPlan(const ServerOptions& options, ReplyDelay& delay)
    : eintr_(names_of(options.eintr)),
      hang_(names_of(options.hang)),
      eio_readdir_(options.eio_readdir),
      eintr_getattr_every_(options.eintr_getattr_every),
      eio_statfs_(names_of(options.eio_statfs)),
      hang_statfs_(names_of(options.hang_statfs)),
      eio_read_(names_of(options.eio_read)),
      hang_read_(names_of(options.hang_read)),
      hang_write_(names_of(options.hang_write)),
      eperm_mknod_(options.eperm_mknod),
      eacces_create_(names_of(options.eacces_create)),
      eio_flush_(names_of(options.eio_flush)),
      delay_(delay) {}

bool FaultPlan::takes(fuse_req_t request, std::string_view name) {
    // A name in both sets answers EINTR and never hangs.
    if (eintr_.count(name) != 0) {
        report_first("eintr", name);
        fuse_reply_err(request, EINTR);
        return true;
    }
    if (hang_.count(name) != 0) {
        hold(request, "hang", name);
        return true;
    }
    return false;
}

// The kernel looks a name up before it asks to create it, and answers
// EEXIST itself when the name is there. A server that checks permission
// before existence refuses the create of a name that exists, with EACCES:
// the lookup that comes before the refused create finds nothing, so that
// the refusal reaches the caller, and the lookups after it find the name.
bool FaultPlan::takes_lookup(fuse_req_t request, std::string_view name) {
    if (eacces_create_.count(name) != 0) {
        const std::lock_guard lock(mutex_);
        if (refused_.count(name) == 0) {
            fuse_reply_err(request, ENOENT);
            return true;
        }
    }
    return takes(request, name);
}

bool FaultPlan::takes_create(fuse_req_t request, std::string_view name) {
    if (eacces_create_.count(name) == 0) return takes(request, name);
    {
        const std::lock_guard lock(mutex_);
        refused_.emplace(name);
    }
    report_first("eacces-create", name);
    delay_.answer([request] { fuse_reply_err(request, EACCES); });
    return true;
}

bool FaultPlan::takes_getattr(fuse_req_t request, fuse_ino_t ino) {
    // The root is left alone: the tests look at the mount point itself to
    // know whether the share is mounted.
    if (eintr_getattr_every_ == 0 || ino == FUSE_ROOT_ID) return false;
    // With a setting of 3, the calls counted 3, 6, 9 and so on fail. Calls on the root returned
    // above and are not counted.
    if (++getattrs_ % eintr_getattr_every_ != 0) return false;
    report_first("eintr-getattr", {});
    fuse_reply_err(request, EINTR);
    return true;
}

bool FaultPlan::takes_statfs(fuse_req_t request, std::string_view name) {
    return fails_or_holds(request, name, eio_statfs_, "eio-statfs", hang_statfs_, "hang-statfs");
}

bool FaultPlan::opened(std::uint64_t handle, std::string_view name) {
    if (eio_read_.count(name) == 0 && hang_read_.count(name) == 0 && hang_write_.count(name) == 0 &&
        eio_flush_.count(name) == 0)
        return false;
    const std::lock_guard lock(mutex_);
    open_with_faults_[handle] = std::string(name);
    return true;
}

void FaultPlan::released(std::uint64_t handle) {
    const std::lock_guard lock(mutex_);
    open_with_faults_.erase(handle);
}

std::string FaultPlan::name_with_faults(std::uint64_t handle) {
    const std::lock_guard lock(mutex_);
    const auto it = open_with_faults_.find(handle);
    return it == open_with_faults_.end() ? std::string() : it->second;
}

bool FaultPlan::takes_read(fuse_req_t request, std::uint64_t handle) {
    const std::string name = name_with_faults(handle);
    return !name.empty() && fails_or_holds(request, name, eio_read_, "eio-read", hang_read_, "hang-read");
}

bool FaultPlan::takes_write(fuse_req_t request, std::uint64_t handle) {
    const std::string name = name_with_faults(handle);
    if (name.empty() || hang_write_.count(name) == 0) return false;
    {
        // No interrupt handler: a signal to the writer changes nothing.
        const std::lock_guard lock(mutex_);
        held_[request] = Held{};
    }
    report_first("hang-write", name);
    return true;
}

bool FaultPlan::takes_flush(fuse_req_t request, std::uint64_t handle) {
    std::string name;
    {
        const std::lock_guard lock(mutex_);
        const auto it = open_with_faults_.find(handle);
        if (it == open_with_faults_.end() || eio_flush_.count(it->second) == 0) return false;
        name = it->second;
    }
    report_first("eio-flush", name);
    fuse_reply_err(request, EIO);
    return true;
}

bool FaultPlan::fails_or_holds(fuse_req_t request, std::string_view name, const Names& eio,
                               std::string_view eio_fault, const Names& hang, std::string_view hang_fault) {
    // EIO wins when a name is in both sets.
    if (eio.count(name) != 0) {
        report_first(eio_fault, name);
        delay_.answer([request] { fuse_reply_err(request, EIO); });
        return true;
    }
    if (hang.count(name) != 0) {
        hold(request, hang_fault, name);
        return true;
    }
    return false;
}

void FaultPlan::hold(fuse_req_t request, std::string_view fault, std::string_view name) {
    {
        const std::lock_guard lock(mutex_);
        // The entry must exist before the handler is registered, or an interrupt handed over
        // during that call would find nothing to mark and be lost.
        held_[request] = Held{};
    }
    report_first(fault, name);
    // An interrupt that came already is handed to on_interrupt in this call,
    // while libfuse holds the request's lock: the answer must not be sent
    // from there, so it waits until the handler is in place.
    fuse_req_interrupt_func(request, &FaultPlan::on_interrupt, this);
    const std::lock_guard lock(mutex_);
    Held& held = held_.at(request);
    held.registered = true;
    // The interrupt came before registered was set, so interrupted() only left its mark and the
    // answer falls to this side. The erase ends the life of held, which must not be used after it.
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
    // No entry means the request was already taken out of the table by whoever answers it, and a
    // second reply must not follow.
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
        // Emptied under the same lock as the copy, so an interrupt that comes later finds no
        // entry. The replies go out after the lock is released.
        held_.clear();
    }
    for (fuse_req_t request : requests) fuse_reply_err(request, EIO);
}

void FaultPlan::report_first(std::string_view fault, std::string_view name) {
    std::string line(fault);
    if (!name.empty()) line.append(" ").append(name);
    {
        const std::lock_guard lock(mutex_);
        // The key is the fault with its name: a second "hang A" is dropped, while "hang B" is
        // still written.
        if (!reported_.insert(line).second) return;
    }
    line += '\n';
    // One write, so that a reader never sees half a line.
    [[maybe_unused]] const ssize_t written = ::write(STDOUT_FILENO, line.data(), line.size());
}

}  // namespace nilfile::share_fs
