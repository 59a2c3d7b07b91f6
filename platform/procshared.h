// A state that one process keeps once although the program and each of its
// plug-ins link their own copy of the code that keeps it: the first copy
// that starts publishes its state's address, with the process id, in an
// environment variable, and every later copy takes the state named there. A
// forked child finds its parent's id in the variable and publishes its own.
#pragma once

namespace plat::procshared {

// The state a copy of this process published under var; null when none has
// (or the variable is a parent's).
void* Published(const char* var);
// Publishes own as this process's state under var.
void Publish(const char* var, void* own);
// Published(var), else own once published.
void* Find(const char* var, void* own);

}  // namespace plat::procshared
