// One running copy: a second kolvane process leaves at once, silently, writing no setting.
#include <QCoreApplication>
#include <QProcess>
#include <QProcessEnvironment>

#include "platform/registry.h"
#include "app/gui_fixture.h"
#include "platform/system.h"
#include "support/sandbox.h"
#include "ui/application.h"

namespace kolvane {
namespace {

class SingleInstanceTest : public testing::Sandbox {
 protected:
  // Launches the built program from KOLVANE_BIN_DIR without a display. The child gets a copy of
  // this process's environment taken at the call. start() does not wait, so callers need
  // waitForStarted(); p must outlive the child.
  QProcess* Start(QProcess& p) {
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    p.setProcessEnvironment(env);
    p.start(QString::fromLatin1(KOLVANE_BIN_DIR) + "/kolvane", {});
    return &p;
  }
};

TEST_F(SingleInstanceTest, SecondCopyExitsAtOnceWithoutSettings) {
  platform::TSingleInstance first;
  // The test process itself plays the first copy and must hold the guard until the second has
  // ended.
  ASSERT_TRUE(first.Acquire("Kolvane"));
  QProcess second;
  Start(second);
  ASSERT_TRUE(second.waitForStarted());
  const bool ended = second.waitForFinished(30000);
  if (!ended) second.kill();
  ASSERT_TRUE(ended) << "the second copy kept running";
  EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_TRUE(second.readAllStandardOutput().isEmpty());
  EXPECT_FALSE(HostExists("config/registry.reg"));
}

// A second start used to exit in silence, so a window hidden behind others (with a backup's
// result in it) stayed unseen; now it asks the running copy to come forward.
TEST_F(SingleInstanceTest, SecondCopyAsksTheRunningOneToComeForward) {
  testing::App();
  platform::TSingleInstance first;
  ASSERT_TRUE(first.Acquire("Kolvane"));
  int asked = 0;
  TShowRequests requests("Kolvane", [&asked] { ++asked; });
  ASSERT_TRUE(requests.Listening());
  QProcess second;
  Start(second);
  ASSERT_TRUE(second.waitForStarted());
  for (int i = 0; i < 600 && (asked == 0 || second.state() != QProcess::NotRunning); ++i) {
    QCoreApplication::processEvents();
    second.waitForFinished(20);
  }
  if (second.state() != QProcess::NotRunning) second.kill();
  EXPECT_EQ(second.exitCode(), 0);
  EXPECT_EQ(asked, 1);
  EXPECT_FALSE(HostExists("config/registry.reg"));
}

TEST_F(SingleInstanceTest, RunningCopyHoldsTheGuard) {
  QProcess running;
  Start(running);
  ASSERT_TRUE(running.waitForStarted());
  // Wait until the program holds the guard (it takes it before anything else).
  bool held = false;
  // A probe that gets the guard must release it at once, or the starting program would find it
  // taken. 300 tries of 100 ms make about 30 seconds.
  for (int i = 0; i < 300 && !held; ++i) {
    platform::TSingleInstance probe;
    if (probe.Acquire("Kolvane")) {
      probe.Release();
      running.waitForFinished(100);
    } else {
      held = probe.AlreadyExists();
    }
  }
  // Killed before the check, so the program ends whichever way held came out.
  running.kill();
  running.waitForFinished();
  EXPECT_TRUE(held);
}

}  // namespace
}  // namespace kolvane
