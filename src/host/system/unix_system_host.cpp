/*
 * Takes and keeps the start-up heap block.
 */
#include "host/system/unix_system_host.hpp"

#include <new>

namespace nilfile::host {

bool UnixSystemHost::reserve_run_memory() {
    // On failure nothrow yields null, not an exception.
    reserved_.reset(new (std::nothrow) char[run_memory_bytes]);
    return reserved_ != nullptr;
}

}  // namespace nilfile::host
