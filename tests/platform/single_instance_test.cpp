// The single-running-copy guard: held by a second process, released when it dies.
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include "platform/exception.h"
#include "platform/system.h"
#include "support/sandbox.h"

namespace kolvane::platform {
namespace {

class SingleInstanceTest : public testing::Sandbox {
 protected:
  // Starts a process that takes the guard, tells us whether it got it, and waits to be killed.
  pid_t StartHolder(const std::string& name, bool& got) {
    int ready[2];
    EXPECT_EQ(::pipe(ready), 0);
    pid_t pid = ::fork();
    if (pid == 0) {
      ::close(ready[0]);
      TSingleInstance guard;
      char ok = guard.Acquire(name) ? 1 : 0;
      if (::write(ready[1], &ok, 1) != 1) ::_exit(2);
      for (;;) ::pause();
    }
    ::close(ready[1]);
    char ok = 0;
    EXPECT_EQ(::read(ready[0], &ok, 1), 1);
    ::close(ready[0]);
    got = ok == 1;
    return pid;
  }
  static void Kill(pid_t pid) {
    ::kill(pid, SIGKILL);  // as a crash would end it
    int status = 0;
    ::waitpid(pid, &status, 0);
  }
};

TEST_F(SingleInstanceTest, ASecondProcessHoldingTheGuardMeansAlreadyExists) {
  bool got = false;
  pid_t holder = StartHolder("Kolvane", got);
  ASSERT_TRUE(got);
  TSingleInstance mine;
  EXPECT_FALSE(mine.Acquire("Kolvane"));
  EXPECT_TRUE(mine.AlreadyExists());
  EXPECT_EQ(LastError(), ERROR_ALREADY_EXISTS);
  // Another name is another guard.
  TSingleInstance other;
  EXPECT_TRUE(other.Acquire("Kolvane Setup/..\\x"));
  EXPECT_FALSE(other.AlreadyExists());
  // The holder crashes: no stale lock is left.
  Kill(holder);
  EXPECT_TRUE(mine.Acquire("Kolvane"));
  EXPECT_FALSE(mine.AlreadyExists());
  EXPECT_TRUE(HostExists("config/kolvane-Kolvane.lock"));
}

TEST_F(SingleInstanceTest, WeHoldItAgainstAnotherProcessAndRelease) {
  TSingleInstance mine;
  ASSERT_TRUE(mine.Acquire("Kolvane"));
  bool got = true;
  Kill(StartHolder("Kolvane", got));
  EXPECT_FALSE(got);
  mine.Release();
  Kill(StartHolder("Kolvane", got));
  EXPECT_TRUE(got);
}

TEST_F(SingleInstanceTest, WithoutARuntimeFolderTheTemporaryFolderIsUsed) {
  ::unsetenv("XDG_RUNTIME_DIR");
  TSingleInstance mine;
  ASSERT_TRUE(mine.Acquire("Kolvane"));
  EXPECT_TRUE(HostExists("C/Temp/kolvane-Kolvane.lock"));
}

}  // namespace
}  // namespace kolvane::platform
