// A termination request (SIGTERM, as a session sends it at log-out) turned
// into something an event loop can wait for: the signal handler only writes
// a byte into a pipe, and the loop reads it on its own thread.
#pragma once

namespace plat::termsignal {

// Installs the SIGTERM handler (once per process; later calls answer the
// same descriptor) and answers the read end of its pipe (non-blocking,
// closed on exec), or -1 when no pipe could be made (the signal then keeps
// its default action).
int Watch();
// Empties the pipe; true when a request was waiting.
bool TakeRequest();

}  // namespace plat::termsignal
