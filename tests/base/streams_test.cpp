/*
 * Checks the stream classes through what callers see: returned counts, positions, stored bytes,
 * and exception types with their exact messages. Plain memory streams come first, then a buffered
 * stream laid over a counting, size-limited memory stream, and last streams over sandboxed files.
 * The buffered tests compare two views, the logical position and size that the buffer reports and
 * the bytes that have reached the inner stream. These differ while writes are pending, so a test
 * looks at the inner bytes after a flush, a seek that moves, a read or the end of the buffered
 * stream's scope.
 */
#include "base/streams.h"

#include <gtest/gtest.h>

#include <functional>
#include <random>
#include <string>
#include <vector>

#include "platform/exception.h"
#include "support/sandbox.h"
#include "base/stream_messages.h"

namespace kolvane {
namespace {

// The same seed gives the same bytes, so two streams can be filled by separate calls and still
// start out equal. The bytes take any value, zero included, so compare them with their length and
// not as C strings.
std::string Pattern(size_t n, unsigned seed = 1) {
  std::string s(n, '\0');
  std::mt19937 rng(seed);
  for (char& c : s) c = static_cast<char>(rng());
  return s;
}

// A memory stream that takes only `room` more bytes and counts the calls that reach it.
class InnerStream : public TMemoryStream {
 public:
  using TMemoryStream::TMemoryStream;
  int64_t Read(void* buffer, int64_t count) override {
    ++reads;
    return TMemoryStream::Read(buffer, count);
  }
  int64_t Write(const void* buffer, int64_t count) override {
    ++writes;
    // A write larger than the room is cut, not refused: with room 2, writing "xyz" stores "xy" and
    // returns 2. That short count is what the callers under test have to notice.
    int64_t n = std::min(count, room);
    n = TMemoryStream::Write(buffer, n);
    room -= n;
    return n;
  }
  // Counts down from the moment a test sets it, whatever the stream already holds. The default is
  // in effect no limit.
  int64_t room = INT64_MAX;
  int reads = 0;
  int writes = 0;
};

// Catches E and types derived from it. An exception of another type passes through and fails the
// test by itself, without the message comparison.
template <class E>
void ExpectError(const std::function<void()>& action, const std::string& message) {
  try {
    action();
    ADD_FAILURE() << "no exception, expected \"" << message << '"';
  } catch (const E& e) {
    EXPECT_EQ(e.Message, message);
  }
}

// Makes one Read call and cuts the string to the count returned, so asking for more than is left
// shows where the stream ends. The count must not be negative, since it is converted to size_t.
std::string ReadAll(TStream& s, int64_t count) {
  std::string out(static_cast<size_t>(count), '\0');
  out.resize(static_cast<size_t>(s.Read(out.data(), count)));
  return out;
}

TEST(StreamMessagesTest, Table) {
  const char* expected[] = {"Seek error",
                            "Invalid seek origin (%d)",
                            "Putback overflow",
                            "Cannot find resource",
                            "Cannot access resource",
                            "Seek past end of resource stream",
                            "Cannot write to a resource stream"};
  for (int n = 1; n <= 7; ++n)
    EXPECT_EQ(LoadTableString("StreamMessages", n), expected[n - 1]) << n;
  EXPECT_EQ(StreamMessage(smSeekError), "Seek error");
  // A number past the last entry gives an empty string, while an unknown table name raises.
  EXPECT_EQ(LoadTableString("StreamMessages", 8), "");
  ExpectError<Exception>([] { LoadTableString("NoSuchTable", 1); },
                         "No such string resource: NoSuchTable");
}

TEST(StreamTest, ReadBufferAndWriteBufferRaiseOnShortTransfers) {
  InnerStream s("abc");
  char buf[8];
  ExpectError<EReadError>([&] { s.ReadBuffer(buf, 4); }, "Stream read error");
  s.SetPosition(0);
  s.ReadBuffer(buf, 3);
  s.room = 2;
  // The exception does not undo the part that fitted: "xy" stays in the stream after "abc".
  ExpectError<EWriteError>([&] { s.WriteBuffer("xyz", 3); }, "Stream write error");
  EXPECT_EQ(s.Bytes(), "abcxy");
}

TEST(StreamTest, CopyFrom) {
  std::string data = Pattern(200000);
  TMemoryStream source(data);
  // Starting away from 0 shows that a count of 0 rewinds the source; copying from here would give
  // only 199995 bytes.
  source.SetPosition(5);
  TMemoryStream whole;
  EXPECT_EQ(whole.CopyFrom(source, 0), 200000);  // 0: all of it, from the start
  EXPECT_EQ(whole.Bytes(), data);
  source.SetPosition(10);
  TMemoryStream part;
  EXPECT_EQ(part.CopyFrom(source, 70000), 70000);
  EXPECT_EQ(part.Bytes(), data.substr(10, 70000));
  // The source now stands at 70010 with 129990 bytes left, so a request for 200000 cannot be met
  // and raises instead of returning a short count.
  EXPECT_THROW(part.CopyFrom(source, 200000), EReadError);
}

TEST(MemoryStreamTest, SeekAndSize) {
  TMemoryStream s("hello");
  EXPECT_EQ(s.Seek(-2, soFromEnd), 3);
  EXPECT_EQ(ReadAll(s, 10), "lo");
  // A target before the start returns -1 and leaves the position at 5, where the read of "lo"
  // ended.
  EXPECT_EQ(s.Seek(-1, soFromBeginning), -1);
  EXPECT_EQ(s.Position(), 5);
  EXPECT_EQ(s.Seek(3, 7), 5);  // unknown origin: stays
  // A position past the end is allowed, and the next write fills the gap with zeros: bytes 5 and 6
  // here, for a size of 8.
  s.SetPosition(7);
  s.WriteBuffer("!", 1);
  EXPECT_EQ(s.Bytes(), std::string("hello\0\0!", 8));
  // Shrinking pulls a position beyond the new end back to it, here from 8 to 2.
  s.SetSize(2);
  EXPECT_EQ(s.Position(), 2);
  EXPECT_EQ(s.Bytes(), "he");
}

// --- buffered stream over memory ---

TEST(BufferStreamTest, ReadsThroughTheBuffer) {
  std::string data = Pattern(3 * kStreamBufferSize + 100);
  InnerStream inner(data);
  TBufferStream s(inner);
  std::string got;
  char piece[7];
  // The last call that returns bytes comes back short: it takes the tail, then asks the inner
  // stream for more and gets nothing. The call after it returns 0 and ends the loop.
  for (int64_t n; (n = s.Read(piece, sizeof piece)) > 0;) got.append(piece, static_cast<size_t>(n));
  EXPECT_EQ(got, data);
  EXPECT_EQ(inner.reads, 6);  // four fills, then an empty one for each of the last two calls
  EXPECT_EQ(s.Position(), static_cast<int64_t>(data.size()));
  EXPECT_EQ(s.Read(piece, 1), 0);
}

TEST(BufferStreamTest, SeekBeforeTheStartChangesNothing) {
  InnerStream inner(Pattern(20000));
  TBufferStream s(inner);
  EXPECT_EQ(ReadAll(s, 10), inner.Bytes().substr(0, 10));
  EXPECT_EQ(s.Seek(-1, soFromBeginning), -1);
  // Relative seeks count from the logical position 10, not from where the read-ahead left the
  // inner stream, so -11 falls before the start.
  EXPECT_EQ(s.Seek(-11, soFromCurrent), -1);
  EXPECT_EQ(s.Position(), 10);
  EXPECT_EQ(ReadAll(s, 5), inner.Bytes().substr(10, 5));
}

TEST(BufferStreamTest, LargeReadsAfterABufferedStart) {
  std::string data = Pattern(100000);
  InnerStream inner(data);
  TBufferStream s(inner);
  EXPECT_EQ(ReadAll(s, 10), data.substr(0, 10));
  EXPECT_EQ(ReadAll(s, 50000), data.substr(10, 50000));
  EXPECT_LE(inner.reads, 3);  // the rest of the buffer, then straight through
  EXPECT_EQ(s.Position(), 50010);
  // Only 49990 bytes are left after 50010, so this request ends short at the end of the data.
  EXPECT_EQ(ReadAll(s, 60000), data.substr(50010));
}

TEST(BufferStreamTest, LogicalPositionAndSizeWhileWriting) {
  InnerStream inner;
  TBufferStream s(inner);
  s.WriteBuffer("0123456789", 10);
  EXPECT_EQ(s.Position(), 10);
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(inner.Size(), 0);  // still pending
  // Seeks to the logical position do nothing: nothing goes out.
  EXPECT_EQ(s.Seek(0, soFromCurrent), 10);
  EXPECT_EQ(s.Seek(10, soFromBeginning), 10);
  EXPECT_EQ(s.Seek(0, soFromEnd), 10);
  EXPECT_EQ(inner.writes, 0);
  s.WriteBuffer("ab", 2);
  // Any other seek writes the pending bytes first; reading back gives what was written.
  EXPECT_EQ(s.Seek(-4, soFromEnd), 8);  // from the end by |offset|
  EXPECT_EQ(inner.Bytes(), "0123456789ab");
  // Both writes go out together in one call to the inner stream.
  EXPECT_EQ(inner.writes, 1);
  EXPECT_EQ(ReadAll(s, 10), "89ab");
  EXPECT_EQ(s.Seek(4, soFromEnd), 8);  // a positive offset counts back too
}

// The expected text follows from the offsets: "fresh" fills 100 to 104, the read of 7 ends at 107,
// and "XY" fills 107 and 108. Reading 12 bytes from 98 shows all of it with the dots around it.
TEST(BufferStreamTest, ReadAfterWriteSeesTheNewBytes) {
  InnerStream inner(std::string(20000, '.'));
  TBufferStream s(inner);
  s.SetPosition(100);
  s.WriteBuffer("fresh", 5);
  s.Seek(-5, soFromCurrent);
  EXPECT_EQ(ReadAll(s, 7), "fresh..");
  // Writing after reading lands at the logical position, not after the read-ahead.
  s.WriteBuffer("XY", 2);
  s.SetPosition(98);
  EXPECT_EQ(ReadAll(s, 12), "..fresh..XY.");
  s.Flush();
  EXPECT_EQ(inner.Bytes().substr(98, 12), "..fresh..XY.");
  EXPECT_EQ(inner.Size(), 20000);
}

TEST(BufferStreamTest, ReadFlushesPendingBytes) {
  InnerStream inner;
  TBufferStream s(inner);
  s.WriteBuffer("abc", 3);
  char c;
  EXPECT_EQ(s.Read(&c, 1), 0);  // at the end; the pending bytes went out first
  EXPECT_EQ(inner.Bytes(), "abc");
}

TEST(BufferStreamTest, SeekErrors) {
  InnerStream inner;
  TBufferStream s(inner);
  // An unknown origin raises here, unlike the memory stream, which returns its position, and the
  // handle stream, which returns -1.
  ExpectError<EStreamError>([&] { s.Seek(0, 3); }, "Invalid seek origin (3)");
  ExpectError<EStreamError>([&] { s.Seek(0, -1); }, "Invalid seek origin (-1)");
  s.WriteBuffer("0123456789", 10);
  inner.room = 4;
  // The seek has to write ten pending bytes first, and only four fit. It must fail without moving,
  // and the six left over must stay in order, so that the later Flush continues at "4" without
  // repeating or losing a byte.
  ExpectError<EStreamError>([&] { s.Seek(0, soFromBeginning); }, "Seek error");
  EXPECT_EQ(inner.Bytes(), "0123");
  EXPECT_EQ(s.Position(), 10);  // the rest stays pending
  inner.room = INT64_MAX;
  EXPECT_TRUE(s.Flush());
  EXPECT_EQ(inner.Bytes(), "0123456789");
}

TEST(BufferStreamTest, ShortWritesAreReported) {
  const std::string data = Pattern(3 * kStreamBufferSize);
  struct Row {
    int64_t room;
    int64_t chunk;
  };
  // Rooms that end inside a buffer fill and inside a write-through; small and large chunks.
  const Row rows[] = {{5000, 100}, {8192, 100}, {10000, 100}, {5000, 20000}, {20000, 20000}};
  for (const Row& r : rows) {
    InnerStream inner;
    inner.room = r.room;
    int64_t accepted = 0;
    bool flushed = false;
    {
      TBufferStream s(inner);
      for (int64_t at = 0; at < static_cast<int64_t>(data.size()); at += r.chunk) {
        int64_t n = std::min<int64_t>(r.chunk, static_cast<int64_t>(data.size()) - at);
        int64_t w = s.Write(data.data() + at, n);
        accepted += w;
        // Stop at the first short write: a later chunk would follow a gap, and the output would no
        // longer be the start of the data.
        if (w < n) break;
      }
      // Called before the stream goes out of scope because a destructor has no result to report
      // the failure with.
      flushed = s.Flush();
    }
    // What went out is the data's start, uncorrupted. Bytes accepted beyond the room can
    // only be pending ones, and then Flush says so.
    EXPECT_EQ(inner.Bytes(), data.substr(0, static_cast<size_t>(r.room)));
    // Holds in both directions: Flush must fail if more was accepted than fits, and must succeed
    // if a short write already told the caller where the output stopped.
    EXPECT_EQ(flushed, accepted <= r.room) << r.room << "/" << r.chunk;
    EXPECT_LE(accepted, r.room + static_cast<int64_t>(kStreamBufferSize)) << r.room;
  }
}

TEST(BufferStreamTest, SetSizeKeepsThePosition) {
  InnerStream inner(Pattern(100));
  TBufferStream s(inner);
  s.SetPosition(80);
  s.WriteBuffer("zz", 2);
  // The pending "zz" at 80 lies beyond the new size, so the position drops from 82 to 50. The
  // later growth to 60 leaves position 10 alone.
  s.SetSize(50);
  EXPECT_EQ(s.Size(), 50);
  EXPECT_EQ(s.Position(), 50);
  s.SetPosition(10);
  s.SetSize(60);
  EXPECT_EQ(s.Position(), 10);
  EXPECT_EQ(inner.Size(), 60);
}

// The buffered stream and a plain memory stream given the same random operations must agree
// on every answer and on the bytes in the end.
TEST(BufferStreamTest, AgreesWithAnUnbufferedStream) {
  const int64_t lengths[] = {1, 3, 100, 4095, 8191, 8192, 8193, 20000};
  for (unsigned seed = 1; seed <= 20; ++seed) {
    // Fixed seeds make a failure repeatable, and the seed and operation number in the messages
    // show where the two streams parted.
    std::mt19937 rng(seed);
    InnerStream inner(Pattern(5000, seed));
    TMemoryStream model(Pattern(5000, seed));
    {
      TBufferStream s(inner);
      for (int op = 0; op < 300; ++op) {
        int64_t len = lengths[rng() % std::size(lengths)];
        switch (rng() % 4) {
          case 0: {
            std::string bytes = Pattern(static_cast<size_t>(len), rng());
            ASSERT_EQ(s.Write(bytes.data(), len), model.Write(bytes.data(), len));
            break;
          }
          case 1:
            ASSERT_EQ(ReadAll(s, len), ReadAll(model, len)) << "seed " << seed << " op " << op;
            break;
          case 2: {
            // The added 1 lets the target be the very end and keeps the divisor above zero for an
            // empty stream.
            int64_t to = static_cast<int64_t>(rng() % static_cast<unsigned>(model.Size() + 1));
            ASSERT_EQ(s.Seek(to, soFromBeginning), model.Seek(to, soFromBeginning));
            break;
          }
          default: {
            // Limited to the current position, so the backward seek cannot land before the start;
            // the seeks from the end are limited by the size in the same way.
            int64_t back = std::min<int64_t>(len, model.Position());
            if (rng() % 2)
              ASSERT_EQ(s.Seek(-back, soFromCurrent), model.Seek(-back, soFromCurrent));
            else
              ASSERT_EQ(s.Seek(-std::min(len, model.Size()), soFromEnd),
                        model.Seek(-std::min(len, model.Size()), soFromEnd));
          }
        }
        ASSERT_EQ(s.Position(), model.Position()) << "seed " << seed << " op " << op;
        ASSERT_EQ(s.Size(), model.Size()) << "seed " << seed << " op " << op;
      }
    }
    // Compared after the inner block, since the buffered stream's pending bytes go out when it is
    // destroyed.
    ASSERT_EQ(inner.Bytes(), model.Bytes()) << "seed " << seed;
  }
}

// --- files ---

class FileStreamTest : public testing::Sandbox {};

TEST_F(FileStreamTest, OpenAndCreateFailures) {
  using platform::SysErrorMessage;
  // The message joins the quoted path and the system's error text, so a missing file and a missing
  // folder read differently.
  ExpectError<EFOpenError>(
      [] { TFileStream s("C:\\missing.bin", platform::fmOpenRead); },
      "Cannot open file \"C:\\missing.bin\". " + SysErrorMessage(platform::ERROR_FILE_NOT_FOUND));
  ExpectError<EFCreateError>(
      [] { TBufferedFileStream s("C:\\no\\such\\dir\\out.bin", platform::fmCreate); },
      "Cannot create file \"C:\\no\\such\\dir\\out.bin\". " +
          SysErrorMessage(platform::ERROR_PATH_NOT_FOUND));
  // Both are stream errors to a caller that does not tell them apart.
  EXPECT_THROW(TFileStream("C:\\missing.bin", platform::fmOpenRead), EStreamError);
}

TEST_F(FileStreamTest, BufferedWriteThenRead) {
  const std::string data = Pattern(50000);
  {
    TBufferedFileStream out("C:\\archive.zip", platform::fmCreate);
    EXPECT_GE(out.Handle(), 0);
    EXPECT_EQ(out.FileName(), "C:\\archive.zip");
    for (size_t at = 0; at < data.size(); at += 1000) out.WriteBuffer(data.data() + at, 1000);
    out.SetPosition(30);  // overwrite inside what is already out
    out.WriteBuffer("PATCH", 5);
    EXPECT_EQ(out.Size(), 50000);
  }  // the destructor writes what is pending, then closes
  std::string expected = data;
  expected.replace(30, 5, "PATCH");
  EXPECT_EQ(ReadHostFile("C/archive.zip"), expected);

  TBufferedFileStream in("C:\\archive.zip", platform::fmOpenRead | platform::fmShareDenyWrite);
  EXPECT_EQ(in.Size(), 50000);
  in.Seek(-22, soFromEnd);
  EXPECT_EQ(ReadAll(in, 100), expected.substr(50000 - 22));
  in.SetPosition(25);
  // Starts before the patch at 30 and runs well past it, so old and new bytes are checked in one
  // read.
  EXPECT_EQ(ReadAll(in, 20000), expected.substr(25, 20000));
  EXPECT_EQ(in.FileHandle().Path(), "C:\\archive.zip");
}

TEST_F(FileStreamTest, HandleStreamOverAnOpenFile) {
  WriteHostFile("C/in.txt", "0123456789");
  platform::File file;
  ASSERT_TRUE(file.Open("C:\\in.txt", platform::fmOpenReadWrite));
  THandleStream s(file);
  EXPECT_EQ(s.Size(), 10);
  EXPECT_EQ(s.Seek(4, soFromBeginning), 4);
  EXPECT_EQ(ReadAll(s, 3), "456");
  EXPECT_EQ(s.Seek(0, 9), -1);
  // The read left the position at 7; cutting the file to 5 bytes moves it to the new end.
  s.SetSize(5);
  EXPECT_EQ(s.Position(), 5);
  EXPECT_EQ(s.Size(), 5);
  // The test opened the file and closes it itself, while the stream over it still exists.
  file.Close();
  EXPECT_EQ(ReadHostFile("C/in.txt"), "01234");
}

}  // namespace
}  // namespace kolvane
