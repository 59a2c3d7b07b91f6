// The fault seam's count across fork: a child made by fork counts from 0 in
// a state of its own (without a Reload), and what it counts or fails never
// reaches its parent's count; the parent goes on where it stood.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <string>

#include "platform/seam.h"

namespace {

// Restores FW_FAULT as the test found it, and the seam with it.
class FaultEnv {
 public:
  explicit FaultEnv(const char* fault) {
    if (const char* v = std::getenv("FW_FAULT")) old_ = v, had_ = true;
    setenv("FW_FAULT", fault, 1);
    plat::seam::Reload();
  }
  ~FaultEnv() {
    if (had_) setenv("FW_FAULT", old_.c_str(), 1);
    else unsetenv("FW_FAULT");
    plat::seam::Reload();
  }

 private:
  std::string old_;
  bool had_ = false;
};

// Runs fn in a forked child; its answer is the child's exit code (0..255),
// or -1 when the child did not end normally.
template <typename Fn>
int ForkedAnswer(Fn fn) {
  fflush(nullptr);
  const pid_t pid = fork();
  if (pid == 0) _exit(fn());
  int st = 0;
  if (waitpid(pid, &st, 0) != pid || !WIFEXITED(st)) return -1;
  return WEXITSTATUS(st);
}

TEST(SeamAcrossFork, AChildCountsInAStateOfItsOwn) {
  FaultEnv env("eio@3");
  ASSERT_TRUE(plat::seam::Armed());
  EXPECT_EQ(plat::seam::Check(plat::seam::Op::Overwrite), 0);
  EXPECT_EQ(plat::seam::Check(plat::seam::Op::Overwrite), 0);
  ASSERT_EQ(plat::seam::Count(), 2);

  // The child starts at 0: its third operation fails, not its first. Each
  // wrong step answers its own code.
  const int child = ForkedAnswer([] {
    if (plat::seam::Count() != 0) return 10 + static_cast<int>(plat::seam::Count());
    if (plat::seam::Check(plat::seam::Op::Overwrite) != 0) return 2;
    if (plat::seam::Check(plat::seam::Op::Overwrite) != 0) return 3;
    if (plat::seam::Check(plat::seam::Op::Overwrite) != EIO) return 4;
    // A grandchild starts at 0 again.
    const int grandchild = ForkedAnswer([] { return static_cast<int>(plat::seam::Count()); });
    if (grandchild != 0) return 5;
    return plat::seam::Count() == 3 ? 0 : 6;
  });
  EXPECT_EQ(child, 0);

  // The parent's count is as it left it: its third operation fails now.
  EXPECT_EQ(plat::seam::Count(), 2);
  EXPECT_EQ(plat::seam::Check(plat::seam::Op::Overwrite), EIO);
  EXPECT_EQ(plat::seam::Check(plat::seam::Op::Overwrite), 0);
}

TEST(SeamAcrossFork, AnExitPointInAChildEndsTheChildOnly) {
  FaultEnv env("exit@2");
  EXPECT_EQ(plat::seam::Check(plat::seam::Op::Extend), 0);
  const int child = ForkedAnswer([] {
    plat::seam::Check(plat::seam::Op::Extend);
    plat::seam::Check(plat::seam::Op::Extend);  // ends the child here
    return 0;
  });
  EXPECT_EQ(child, plat::seam::kExitCode);
  EXPECT_EQ(plat::seam::Count(), 1);
}

}  // namespace
