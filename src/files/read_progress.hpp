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
    // With a stop request pending, throws the run's end (RunEnded) through
    // the text files to the run's own frame; otherwise does nothing. A caller
    // must be ready to be left there: every file the host opened for it
    // belongs to a bound record by then (the run's end closes every number),
    // and nothing after the call is needed to keep the records whole.
    virtual void act_on_stop_request_if_pending() = 0;
};

}  // namespace nilfile
