// The owned descriptor: closed exactly once, by whoever holds it last.
#include "platform/file_descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <type_traits>
#include <utility>

namespace kolvane::platform {
namespace {

bool IsOpen(int fd) { return ::fcntl(fd, F_GETFD) != -1; }

// A fresh descriptor the test can watch being closed.
int OpenNull() { return ::open("/dev/null", O_RDONLY | O_CLOEXEC); }

static_assert(!std::is_copy_constructible_v<TFileDescriptor> && !std::is_copy_assignable_v<TFileDescriptor>);
static_assert(std::is_nothrow_move_constructible_v<TFileDescriptor>);

TEST(FileDescriptorTest, ClosesWhenItsOwnerGoes) {
  int raw = OpenNull();
  ASSERT_GE(raw, 0);
  {
    TFileDescriptor fd(raw);
    EXPECT_TRUE(fd.Valid());
    EXPECT_EQ(fd.Get(), raw);
  }
  EXPECT_FALSE(IsOpen(raw));
}

TEST(FileDescriptorTest, AMoveHandsItOnAndTheOldOwnerClosesNothing) {
  int raw = OpenNull();
  ASSERT_GE(raw, 0);
  TFileDescriptor outer;
  {
    TFileDescriptor inner(raw);
    outer = std::move(inner);
    EXPECT_FALSE(inner.Valid());
  }
  EXPECT_TRUE(IsOpen(raw));
  TFileDescriptor moved(std::move(outer));
  EXPECT_TRUE(IsOpen(raw));
  EXPECT_EQ(moved.Get(), raw);
  moved.Reset();
  EXPECT_FALSE(IsOpen(raw));
  EXPECT_FALSE(moved.Valid());
}

TEST(FileDescriptorTest, AssigningClosesTheOneHeldBefore) {
  int first = OpenNull(), second = OpenNull();
  ASSERT_GE(first, 0);
  ASSERT_GE(second, 0);
  TFileDescriptor a(first), b(second);
  a = std::move(b);
  EXPECT_FALSE(IsOpen(first));
  EXPECT_TRUE(IsOpen(second));
  EXPECT_EQ(a.Get(), second);
  TFileDescriptor& same = a;
  a = std::move(same);  // a self-move keeps it
  EXPECT_TRUE(IsOpen(second));
}

TEST(FileDescriptorTest, ReleaseGivesItUpAndCloseReportsTheResult) {
  int raw = OpenNull();
  ASSERT_GE(raw, 0);
  {
    TFileDescriptor fd(raw);
    EXPECT_EQ(fd.Release(), raw);
  }
  EXPECT_TRUE(IsOpen(raw));
  TFileDescriptor fd(raw);
  EXPECT_EQ(fd.Close(), 0);
  EXPECT_FALSE(IsOpen(raw));
  EXPECT_EQ(fd.Close(), 0);  // nothing left to close: no second close of a number reused since
  TFileDescriptor none;
  EXPECT_FALSE(none);
}

}  // namespace
}  // namespace kolvane::platform
