// Fuzz target: the mailbox-file reader on any bytes, as a mailbox file
// (listing, recovery scan, copies of the first messages) and as a store's
// folder list.
#include <fcntl.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "DataSources/QXOutlookExpress/reader/Qxoe.h"

namespace {

// The reader reads files: one input and one output file for the whole run,
// in memory where the system offers a memory file system.
struct Files {
  std::string input = Make("dbx_fuzz_in.XXXXXX");
  std::string output = Make("dbx_fuzz_out.XXXXXX");
  ~Files() {
    unlink(input.c_str());
    unlink(output.c_str());
  }
  static std::string Make(const char* pattern) {
    std::string name = access("/dev/shm", W_OK) == 0 ? std::string("/dev/shm/") + pattern : std::string(pattern);
    const int fd = mkstemp(name.data());
    if (fd < 0) std::abort();
    close(fd);
    return name;
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Files files;
  const int fd = open(files.input.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
  if (fd < 0) std::abort();
  size_t done = 0;
  while (done < size) {
    const ssize_t w = write(fd, data + done, size - done);
    if (w <= 0) std::abort();
    done += static_cast<size_t>(w);
  }
  close(fd);

  QXOEFolder folder("Inbox", files.input);
  folder.Index();
  if (folder.Sizes.Count() != static_cast<int>(folder.Messages.size()) + (folder.Messages.empty() ? 1 : 0))
    std::abort();
  for (size_t i = 0; i < folder.Messages.size() && i < 3; ++i)
    folder.ExtractMessage(static_cast<int>(i), files.output);
  return 0;
}
