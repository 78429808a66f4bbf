/*
 * Opens an sftp URL as a read-only stream that gets its bytes from the server in 1 MiB blocks.
 * OpenRemoteArchive parses the location, connects, opens the remote file and hands session, client
 * and file to the stream, which then owns them. Seek just moves a position; Read turns it into a
 * block index and copies from the cache, where a miss fetches the block and may push out the least
 * recently used one.
 */
#include "cli/remote_archive.h"

#include <algorithm>
#include <cstring>
#include <list>
#include <vector>

#include "cli/output.h"
#include "cli/password.h"
#include "remote/sftp_client.h"

namespace kolvane::cli {
namespace {

// The terminal as the remote layer's secret source.
class TTerminalSecrets : public remote::TSecretSource {
 public:
  std::optional<std::string> Ask(TKind, const std::string& prompt) override {
    std::string error;
    return AskPasswordTwice(prompt, false, error);
  }
};

// Reads through a few cached blocks: the reader's small reads of headers and its sequential
// reads of entry data both become whole-block fetches with many requests in flight.
class TSftpArchiveStream : public TStream {
 public:
  static constexpr int64_t kBlock = 1 << 20;
  static constexpr size_t kBlocksKept = 8;

  TSftpArchiveStream(std::unique_ptr<remote::TSshSession> session, std::unique_ptr<remote::TSftpClient> client,
                     std::unique_ptr<remote::TSftpFile> file)
      : session_(std::move(session)), client_(std::move(client)), file_(std::move(file)) {
    size_ = static_cast<int64_t>(file_->Size());
  }
  ~TSftpArchiveStream() override {
    Detail("%s: %lld of %lld bytes read from the server", session_->Location().Server().c_str(),
           static_cast<long long>(fetched_), static_cast<long long>(size_));
  }

  int64_t Read(void* buffer, int64_t count) override {
    auto* out = static_cast<char*>(buffer);
    int64_t done = 0;
    while (done < count && position_ < size_) {
      // With 1 MiB blocks, position 2,500,000 falls in block 2, which starts at 2,097,152, so
      // copying begins at byte 402,848 of it.
      const TBlock& b = BlockAt(position_ / kBlock);
      const int64_t at = position_ - b.Start;
      const int64_t n = std::min<int64_t>(count - done, static_cast<int64_t>(b.Data.size()) - at);
      // The block came back shorter than expected; stopping gives a short count instead of looping
      // without progress.
      if (n <= 0) break;
      std::memcpy(out + done, b.Data.data() + at, static_cast<size_t>(n));
      done += n;
      position_ += n;
    }
    return done;
  }
  int64_t Write(const void*, int64_t) override { return 0; }  // read only
  int64_t Seek(int64_t offset, int origin) override {
    const int64_t base = origin == soFromBeginning ? 0 : origin == soFromCurrent ? position_ : size_;
    // A position past the end is accepted, and Read then returns 0; one before the start is
    // refused and leaves the position as it was.
    if (base + offset < 0) return -1;
    position_ = base + offset;
    return position_;
  }
  int64_t Size() override { return size_; }

 private:
  struct TBlock {
    int64_t Index = -1;
    int64_t Start = 0;
    std::vector<char> Data;
  };
  const TBlock& BlockAt(int64_t index) {
    for (auto it = blocks_.begin(); it != blocks_.end(); ++it)
      if (it->Index == index) {
        blocks_.splice(blocks_.begin(), blocks_, it);
        return blocks_.front();
      }
    TBlock b;
    b.Index = index;
    b.Start = index * kBlock;
    // The last block is cut to the archive's end. Read asks only for positions below size_, so
    // this length stays above zero.
    b.Data.resize(static_cast<size_t>(std::min(kBlock, size_ - b.Start)));
    b.Data.resize(file_->ReadAt(static_cast<uint64_t>(b.Start), b.Data.data(), b.Data.size()));
    fetched_ += static_cast<int64_t>(b.Data.size());
    blocks_.push_front(std::move(b));
    if (blocks_.size() > kBlocksKept) blocks_.pop_back();
    return blocks_.front();
  }

  // Members are destroyed in reverse order, file, client, session, so the client goes before the
  // session it was built on; keep this order.
  std::unique_ptr<remote::TSshSession> session_;
  std::unique_ptr<remote::TSftpClient> client_;
  std::unique_ptr<remote::TSftpFile> file_;
  std::list<TBlock> blocks_;  // most recently used first
  int64_t size_ = 0;
  int64_t position_ = 0;
  int64_t fetched_ = 0;
};

}  // namespace

std::unique_ptr<TStream> OpenRemoteArchive(const std::string& url) {
  std::string error;
  const std::optional<remote::TSftpLocation> where = remote::ParseSftpUrl(url, error);
  if (!where) throw remote::ERemote(remote::TRemoteCode::BadLocation, url + ": " + error);
  // Lives until this function returns, so it can serve only questions asked while connecting and
  // opening.
  TTerminalSecrets secrets;
  auto session = std::make_unique<remote::TSshSession>(*where, remote::TConnectOptions{30, &secrets});
  auto client = std::make_unique<remote::TSftpClient>(*session);
  auto file = client->Open(where->Path, remote::TSftpClient::TOpen::Read);
  return std::make_unique<TSftpArchiveStream>(std::move(session), std::move(client), std::move(file));
}

}  // namespace kolvane::cli
