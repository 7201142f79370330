/*
 * Sorts a failed open by the kind it reports, or reads a regular file's first block and closes it.
 */
#include "host/dos_fs/probe.hpp"

#include <cerrno>

namespace nilfile::host {

ProbeAnswer probe_exact(int directory, const HostName& name, KernelFeatures& features, const Cancel& cancel) {
    ProbeAnswer answer;
    const RegularOpen opened = open_regular(directory, name.c_str(), features, cancel);
    if (opened.fd < 0) {
        answer.kind = opened.kind;
        if (opened.kind == FileKind::directory) {
            answer.found = ProbeAnswer::Found::directory;
        } else if (opened.kind != FileKind::missing) {
            answer.found = ProbeAnswer::Found::other_kind;
        } else {
            // Only ENOENT proves absence; another errno, such as EACCES, gives failed.
            answer.found = opened.error == ENOENT ? ProbeAnswer::Found::missing : ProbeAnswer::Found::failed;
            answer.error = opened.error;
        }
        return answer;
    }
    answer.found = ProbeAnswer::Found::regular;
    answer.kind = FileKind::regular;
    // A failed read still leaves found regular, with size counting the bytes before it; a 40-byte
    // file gives size 40, error 0.
    if (read_fully(opened.fd, answer.block.data(), answer.block.size(), answer.size, cancel) != 0) {
        answer.error = errno;
    }
    // Kept apart from error, so a read's errno survives a failing close.
    if (close_descriptor(opened.fd) != 0) answer.close_error = errno;
    return answer;
}

}  // namespace nilfile::host
