#pragma once
// The result of a stock filler's fill or of a repository download.

enum FillerResult : int {
    FILLER_DONE = 0,
    FILLER_CANCELLED = 1,
    FILLER_NO_SECURITY = 2,       // no security for the identifier (futures: or not of the kind, or a code too long)
    FILLER_TIMED_OUT = 3,         // futures: the request went out, no reply came in time
    FILLER_CONNECTION_FAILED = 4,  // the lock, a send or a receive failed
    FILLER_BAD_REPLY = 5,          // the reply did not decode
    FILLER_FILE_ERROR = 6,         // a local folder or file could not be used
};
