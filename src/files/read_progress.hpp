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
    // as the stop request says: the call does not come back, it throws (the
    // run's end, RunEnded) through the text files to the run's own frame.
    // Otherwise it does nothing. So a caller must be ready to be left at the
    // call: every file the host has opened for it belongs to a bound record
    // by then, so that closing every number at the end of the run closes it,
    // and nothing after the call is needed to keep the records whole.
    virtual void act_on_stop_request_if_pending() = 0;
};

}  // namespace nilfile
