#pragma once
// What the text files ask of the run while a read goes on for long or has to
// wait (a listing that is a FIFO, a device, a file of millions of bytes): the
// operator sees what has been printed, and one stop request ends the wait.

namespace nilfile {

class ReadProgress {
public:
    virtual ~ReadProgress() = default;
    // Between two blocks of a read: a frame when the last one is old.
    virtual void between_blocks() = 0;
    // Before a read that may wait: the screen goes to the terminal now.
    virtual void before_wait() = 0;
    // When a stop request is pending, the read is given up and the run ends
    // as the stop request says: the call does not come back. Otherwise it
    // does nothing.
    virtual void act_on_stop_request_if_pending() = 0;
};

}  // namespace nilfile
