// The last read of a file that failed with an error of the device (EIO and
// the like, never a file found shorter than expected), noted where the read
// failed and taken by whoever reports the failure: a status travels up the
// call chain, the file it is about is taken from here. One note serves the
// program and every plug-in's copy of this code (the first copy that starts
// publishes its address, with the process id, in the environment, as the
// fault seam does), so a failed read of the word index in its plug-in names
// its file in the program's message.
#pragma once

#include <string>

namespace plat::readfail {

// Notes that a read of path failed with err (an errno).
void Note(const std::string& path, int err);
// The last note, which is then forgotten; false when there is none.
bool Take(std::string& path, int& err);
// The last note, kept.
bool Peek(std::string& path, int& err);

}  // namespace plat::readfail
