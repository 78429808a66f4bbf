/*
 * Speaks SFTP version 3 over a libssh channel: requests are packed into length-prefixed packets
 * and the replies unpacked into statuses, names, sizes and file data. The constructor must finish
 * the version exchange before anything else is sent; after that Send numbers each request and
 * Await returns the reply bearing that number, parking others that arrive first. A file handle
 * sends through the client that opened it, so several reads and writes can be on their way at once
 * on the one channel. The client's request counter and parked replies are shared by its files
 * without a lock, so a client and its files belong to one thread at a time.
 */
#include "remote/sftp_client.h"

#include <libssh/libssh.h>

#include <algorithm>
#include <cstring>

namespace kolvane::remote {
namespace {

// Packet types and flags of SFTP version 3.
enum : uint8_t {
  kInit = 1, kVersion = 2, kOpen = 3, kClose = 4, kRead = 5, kWrite = 6, kLstat = 7, kFstat = 8,
  kOpendir = 11, kReaddir = 12, kRemove = 13, kMkdir = 14, kStat = 17, kRename = 18, kExtended = 200,
  kStatus = 101, kHandle = 102, kData = 103, kName = 104, kAttrs = 105, kExtendedReply = 201,
};
// RaiseStatus gives only the missing file and the denied permission a code of their own. The plain
// failure covers many causes, which is why Open and RaiseStatus ask the server a second question
// after one.
enum : uint32_t { kFxOk = 0, kFxEof = 1, kFxNoSuchFile = 2, kFxPermissionDenied = 3, kFxFailure = 4 };
enum : uint32_t { kOpenRead = 1, kOpenWrite = 2, kOpenCreate = 8, kOpenTruncate = 0x10, kOpenExclusive = 0x20 };
enum : uint32_t { kAttrSize = 1, kAttrUidGid = 2, kAttrPermissions = 4, kAttrTimes = 8, kAttrExtended = 0x80000000u };

// One read request's size (every server takes 32 KiB) and one write's; how many of each may be
// in flight. 64 writes of 32 KiB fit OpenSSH's channel window of 2 MiB.
constexpr uint32_t kReadChunk = 32 * 1024;
constexpr size_t kReadsInFlight = 64;
constexpr size_t kWriteChunk = 32 * 1024;
constexpr size_t kWritesInFlight = 64;
// Upper bound on the length a packet may claim, checked before a body of that size is allocated.
constexpr uint32_t kMaxPacket = 256 * 1024 + 1024;

// Integers travel highest byte first: 258 becomes the bytes 00 00 01 02.
void PutU32(std::string& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b += static_cast<char>((v >> s) & 0xff);
}
void PutU64(std::string& b, uint64_t v) {
  PutU32(b, static_cast<uint32_t>(v >> 32));
  PutU32(b, static_cast<uint32_t>(v));
}
// A string is its byte count followed by the raw bytes, with no terminator, so handles and file
// data holding zero bytes pass unchanged.
void PutString(std::string& b, const std::string& s) {
  PutU32(b, static_cast<uint32_t>(s.size()));
  b += s;
}

// Reads the fields of a reply body; a body cut short is a broken server.
class TReader {
 public:
  // Keeps a reference, not a copy: the body must outlive the reader.
  explicit TReader(const std::string& b) : b_(b) {}
  bool Ok() const { return ok_; }
  uint32_t U32() {
    if (at_ + 4 > b_.size()) return Fail<uint32_t>();
    uint32_t v = 0;
    for (int i = 0; i < 4; ++i) v = v << 8 | static_cast<uint8_t>(b_[at_++]);
    return v;
  }
  uint64_t U64() {
    // The high half is read in its own statement because the operands of | may be evaluated in
    // either order.
    const uint64_t hi = U32();
    return hi << 32 | U32();
  }
  std::string String() {
    const uint32_t n = U32();
    if (!ok_ || at_ + n > b_.size()) return Fail<std::string>();
    std::string s = b_.substr(at_, n);
    at_ += n;
    return s;
  }
  // The flag word says which fields follow, in a fixed order, so even the unwanted ones must be
  // read to reach the next. Without permission bits in the reply, Mode is 0 and both IsFolder and
  // IsLink stay false.
  TRemoteStatus Attrs() {
    TRemoteStatus s;
    const uint32_t flags = U32();
    if (flags & kAttrSize) s.Size = U64();
    if (flags & kAttrUidGid) U64();
    uint32_t perms = 0;
    if (flags & kAttrPermissions) perms = U32();
    if (flags & kAttrTimes) {
      U32();
      s.MTime = U32();
    }
    // Testing ok_ ends the loop at the first missing byte, however large a count the server
    // claims.
    if (flags & kAttrExtended)
      for (uint32_t n = U32(); ok_ && n > 0; --n) String(), String();
    // The type sits above the low 12 bits: 040755 gives Mode 0755 and a folder, 0120777 gives Mode
    // 0777 and a link.
    s.Mode = perms & 07777;
    s.IsFolder = (perms & 0170000) == 0040000;
    s.IsLink = (perms & 0170000) == 0120000;
    return s;
  }

 private:
  template <typename T>
  T Fail() {
    // Failure sticks: moving to the end makes later reads of a field fail too and return zero or
    // empty. Callers can therefore read a whole run of fields and test Ok once.
    ok_ = false;
    at_ = b_.size();
    return T{};
  }
  const std::string& b_;
  size_t at_ = 0;
  bool ok_ = true;
};

std::string AttrsWithMode(uint32_t mode) {
  std::string b;
  PutU32(b, kAttrPermissions);
  PutU32(b, mode);
  return b;
}

// Cuts at the last slash but keeps at least one character, so "/a/b" gives "/a" and "/a" gives
// "/". A path without a slash comes back whole.
std::string Parent(const std::string& path) { return path.substr(0, std::max<size_t>(1, path.find_last_of('/'))); }

ssh_channel Channel(TSshSession& s) { return static_cast<ssh_channel>(s.ChannelHandle()); }

}  // namespace

// The opening packet and its answer carry no request number, so they cannot go through Send and
// Await. The length counts the type byte and the version, 1 + 4 = 5, but not its own four bytes.
TSftpClient::TSftpClient(TSshSession& session) : session_(session) {
  std::string init;
  PutU32(init, 3);
  std::string packet;
  PutU32(packet, static_cast<uint32_t>(1 + init.size()));
  packet += static_cast<char>(kInit);
  packet += init;
  if (ssh_channel_write(Channel(session_), packet.data(), static_cast<uint32_t>(packet.size())) !=
      static_cast<int>(packet.size()))
    session_.RaiseLost("starting SFTP");
  char head[5];
  ReadExactly(head, 5);
  const uint32_t len = static_cast<uint8_t>(head[0]) << 24 | static_cast<uint8_t>(head[1]) << 16 |
                       static_cast<uint8_t>(head[2]) << 8 | static_cast<uint8_t>(head[3]);
  if (head[4] != static_cast<char>(kVersion) || len < 5 || len > kMaxPacket)
    throw ERemote(TRemoteCode::Failed, session_.Location().Server() + " answered SFTP's start with nonsense");
  std::string body(len - 1, '\0');
  ReadExactly(body.data(), body.size());
  TReader r(body);
  if (r.U32() < 3) throw ERemote(TRemoteCode::Failed, session_.Location().Server() + " speaks an SFTP older than 3");
  // The rest of the answer is pairs of extension name and data up to the end of the body. The read
  // that runs off the end clears Ok, which keeps an empty pair out of the map that Supports
  // consults.
  while (r.Ok()) {
    std::string name = r.String();
    std::string data = r.String();
    if (r.Ok()) extensions_[name] = data;
  }
}

TSftpClient::~TSftpClient() = default;

void TSftpClient::ReadExactly(char* data, size_t n) {
  const int timeoutMs = session_.TimeoutSeconds() * 1000;
  while (n > 0) {
    // One call may deliver only part of what was asked, hence the loop. The timeout starts afresh
    // with each call, so it limits a silence, not the whole transfer.
    const int got = ssh_channel_read_timeout(Channel(session_), data, static_cast<uint32_t>(n), 0, timeoutMs);
    if (got == SSH_ERROR || (got == 0 && ssh_channel_is_eof(Channel(session_)))) session_.RaiseLost("waiting for an answer");
    if (got == 0)
      session_.RaiseLost("waiting for an answer (none for " + std::to_string(session_.TimeoutSeconds()) + " s)");
    data += got;
    n -= static_cast<size_t>(got);
  }
}

uint32_t TSftpClient::Send(uint8_t type, const std::string& body) {
  const uint32_t id = nextId_++;
  std::string packet;
  // The length covers type, number and body. A close with a 4-byte handle has a body of 8, so the
  // length is 13 and 17 bytes are sent.
  PutU32(packet, static_cast<uint32_t>(1 + 4 + body.size()));
  packet += static_cast<char>(type);
  PutU32(packet, id);
  packet += body;
  if (ssh_channel_write(Channel(session_), packet.data(), static_cast<uint32_t>(packet.size())) !=
      static_cast<int>(packet.size()))
    session_.RaiseLost("sending a request");
  return id;
}

// Each number can be awaited once, since its reply is handed over and forgotten. Waiting again for
// the same one would read until the session's timeout.
TSftpClient::TReply TSftpClient::Await(uint32_t id) {
  if (auto it = early_.find(id); it != early_.end()) {
    TReply r = std::move(it->second);
    early_.erase(it);
    return r;
  }
  for (;;) {
    char head[9];
    ReadExactly(head, 9);
    auto u32 = [&](int at) {
      return static_cast<uint32_t>(static_cast<uint8_t>(head[at]) << 24 | static_cast<uint8_t>(head[at + 1]) << 16 |
                                   static_cast<uint8_t>(head[at + 2]) << 8 | static_cast<uint8_t>(head[at + 3]));
    };
    const uint32_t len = u32(0);
    if (len < 5 || len > kMaxPacket)
      throw ERemote(TRemoteCode::Lost, "connection to " + session_.Location().Server() + " broken (a bad SFTP packet)");
    TReply r;
    r.Type = static_cast<uint8_t>(head[4]);
    const uint32_t got = u32(5);
    // The length includes the type byte and the 4-byte number already read, so the body is 5
    // shorter; the check above keeps this from wrapping below zero.
    r.Body.resize(len - 5);
    ReadExactly(r.Body.data(), r.Body.size());
    if (got == id) return r;
    early_[got] = std::move(r);
  }
}

void TSftpClient::RaiseStatus(const TReply& r, const std::string& doing, const std::string& path) {
  const std::string where = session_.Location().Server() + ":" + path;
  if (r.Type != kStatus) throw ERemote(TRemoteCode::Failed, where + ": " + doing + ": the server's answer makes no sense");
  TReader in(r.Body);
  const uint32_t code = in.U32();
  const std::string text = in.String();
  switch (code) {
    case kFxNoSuchFile: throw ERemote(TRemoteCode::NotFound, where + ": no such file or folder");
    case kFxPermissionDenied: throw ERemote(TRemoteCode::Denied, where + ": permission denied");
    default: break;
  }
  // OpenSSH's server answers a full disk with a plain failure: the free space tells.
  if (doing != "reading the free space of") {
    const std::optional<uint64_t> free = FreeBytes(Parent(path));
    if (free && *free == 0) throw ERemote(TRemoteCode::DiskFull, where + ": the server's disk is full");
  }
  throw ERemote(TRemoteCode::Failed, where + ": " + doing + " failed" + (text.empty() ? "" : " (" + text + ")"));
}

void TSftpClient::ExpectOk(const TReply& r, const std::string& doing, const std::string& path) {
  if (r.Type == kStatus && TReader(r.Body).U32() == kFxOk) return;
  RaiseStatus(r, doing, path);
}

std::optional<TRemoteStatus> TSftpClient::Status(const std::string& path) {
  std::string b;
  PutString(b, path);
  const TReply r = Call(kLstat, b);
  if (r.Type == kAttrs) {
    TReader in(r.Body);
    TRemoteStatus s = in.Attrs();
    if (in.Ok()) return s;
  }
  // Only "no such file" means absence; a denied path or an attribute body cut short raises
  // instead.
  if (r.Type == kStatus && TReader(r.Body).U32() == kFxNoSuchFile) return std::nullopt;
  RaiseStatus(r, "looking at", path);
}

std::vector<std::string> TSftpClient::List(const std::string& folder) {
  std::string b;
  PutString(b, folder);
  TReply r = Call(kOpendir, b);
  if (r.Type != kHandle) RaiseStatus(r, "listing", folder);
  std::string handle;
  // Holds the handle already length-prefixed, so it serves unchanged as the whole body of the read
  // and close requests.
  PutString(handle, TReader(r.Body).String());
  std::vector<std::string> names;
  for (;;) {
    r = Call(kReaddir, handle);
    if (r.Type != kName) break;
    TReader in(r.Body);
    for (uint32_t n = in.U32(); in.Ok() && n > 0; --n) {
      std::string name = in.String();
      // The long listing text and the attributes are unwanted, but must be read past to reach the
      // next name.
      in.String();
      in.Attrs();
      if (in.Ok() && name != "." && name != ".." && !name.empty()) names.push_back(std::move(name));
    }
  }
  const bool ended = r.Type == kStatus && TReader(r.Body).U32() == kFxEof;
  // The folder handle is closed before a failure is raised, or it would stay open on the server.
  // The close reply is dropped, so r still holds the answer that ended the listing.
  Call(kClose, handle);
  if (!ended) RaiseStatus(r, "listing", folder);
  std::sort(names.begin(), names.end());
  return names;
}

void TSftpClient::MakeFolders(const std::string& path, uint32_t mode) {
  if (path.empty() || path == "/") return;
  if (auto s = Status(path)) {
    if (s->IsFolder) return;
    throw ERemote(TRemoteCode::Failed, session_.Location().Server() + ":" + path + ": is a file, not a folder");
  }
  // Recursion climbs until it meets an existing folder or "/", then the folders are made from the
  // top down, each with the same mode.
  MakeFolders(Parent(path), mode);
  std::string b;
  PutString(b, path);
  b += AttrsWithMode(mode);
  ExpectOk(Call(kMkdir, b), "making the folder", path);
}

void TSftpClient::Remove(const std::string& path) {
  std::string b;
  PutString(b, path);
  ExpectOk(Call(kRemove, b), "removing", path);
}

void TSftpClient::Replace(const std::string& from, const std::string& to) {
  // A plain SFTP rename refuses an existing target, and removing it first would leave a moment
  // with neither file: without posix-rename the replace is refused.
  if (!Supports("posix-rename@openssh.com"))
    throw ERemote(TRemoteCode::Failed, session_.Location().Server() +
                                           " cannot replace a file in one step (no posix-rename@openssh.com)");
  std::string b;
  PutString(b, "posix-rename@openssh.com");
  PutString(b, from);
  PutString(b, to);
  ExpectOk(Call(kExtended, b), "renaming " + from + " over", to);
}

std::optional<uint64_t> TSftpClient::FreeBytes(const std::string& path) {
  if (!Supports("statvfs@openssh.com")) return std::nullopt;
  std::string b;
  PutString(b, "statvfs@openssh.com");
  PutString(b, path);
  const TReply r = Call(kExtended, b);
  if (r.Type != kExtendedReply) RaiseStatus(r, "reading the free space of", path);
  TReader in(r.Body);
  in.U64();  // f_bsize
  const uint64_t frsize = in.U64();
  in.U64(), in.U64();  // f_blocks, f_bfree
  const uint64_t avail = in.U64();
  if (!in.Ok()) RaiseStatus(r, "reading the free space of", path);
  // Blocks available to the user times the fragment size: 1000 blocks of 4096 give 4,096,000
  // bytes.
  return avail * frsize;
}

std::unique_ptr<TSftpFile> TSftpClient::Open(const std::string& path, TOpen how, uint32_t mode) {
  uint32_t flags = kOpenRead;
  switch (how) {
    case TOpen::Read: flags = kOpenRead; break;
    case TOpen::CreateNew: flags = kOpenWrite | kOpenCreate | kOpenExclusive; break;
    case TOpen::Truncate: flags = kOpenWrite | kOpenCreate | kOpenTruncate; break;
    // Without the create flag, Update needs a file that already exists.
    case TOpen::Update: flags = kOpenRead | kOpenWrite; break;
  }
  std::string b;
  PutString(b, path);
  PutU32(b, flags);
  // Four zero bytes are an empty flag word: the attributes field must be present even when nothing
  // is set.
  b += how == TOpen::CreateNew || how == TOpen::Truncate ? AttrsWithMode(mode) : std::string(4, '\0');
  const TReply r = Call(kOpen, b);
  if (r.Type != kHandle) {
    // Version 3 has no code for an existing file, so a plain failure is followed by a look at the
    // path to tell this case from others.
    if (how == TOpen::CreateNew && r.Type == kStatus && TReader(r.Body).U32() == kFxFailure && Status(path))
      throw ERemote(TRemoteCode::Failed, session_.Location().Server() + ":" + path + ": already exists");
    RaiseStatus(r, "opening", path);
  }
  std::string handle = TReader(r.Body).String();
  auto file = std::unique_ptr<TSftpFile>(new TSftpFile(*this, std::move(handle), path, 0));
  // The file object already owns the handle here, so if asking for the size raises, its destructor
  // closes the handle.
  if (how == TOpen::Update) file->writeAt_ = file->Size();
  return file;
}

// Keeps a reference to the client, which must outlive the file because even the destructor sends
// through it.
TSftpFile::TSftpFile(TSftpClient& client, std::string handle, std::string path, uint64_t writeAt)
    : client_(client), handle_(std::move(handle)), path_(std::move(path)), writeAt_(writeAt) {}

// Errors of outstanding writes are swallowed on this path; a caller who must know that the data
// arrived has to call Close itself.
TSftpFile::~TSftpFile() {
  if (!open_) return;
  try {
    Close();
  } catch (const ERemote&) {
    // Closing on the way out of a failure: the failure that brought us here is the one told.
  }
}

uint64_t TSftpFile::Size() {
  std::string b;
  PutString(b, handle_);
  const TSftpClient::TReply r = client_.Call(kFstat, b);
  if (r.Type != kAttrs) client_.RaiseStatus(r, "reading the size of", path_);
  return TReader(r.Body).Attrs().Size;
}

// Keeps up to 64 requests of 32 KiB ahead and takes the answers in the order asked, so `done`
// counts bytes without a gap. For 100,000 bytes of a 50,000-byte file, the second request brings
// 17,232; the rest are drained, and asking again at 50,000 meets the end, so 50,000 is returned.
size_t TSftpFile::ReadAt(uint64_t offset, void* data, size_t n) {
  auto* out = static_cast<char*>(data);
  struct TRequest {
    uint32_t Id;
    size_t At;
    uint32_t Len;
  };
  std::vector<TRequest> inFlight;  // in the order asked; answered in any order
  size_t asked = 0, done = 0;
  bool ended = false;
  size_t next = 0;  // the first request not yet taken from inFlight
  while (true) {
    while (!ended && asked < n && inFlight.size() - next < kReadsInFlight) {
      const uint32_t len = static_cast<uint32_t>(std::min<size_t>(kReadChunk, n - asked));
      std::string b;
      PutString(b, handle_);
      PutU64(b, offset + asked);
      PutU32(b, len);
      inFlight.push_back({client_.Send(kRead, b), asked, len});
      asked += len;
    }
    if (next == inFlight.size()) break;
    const TRequest req = inFlight[next++];
    const TSftpClient::TReply r = client_.Await(req.Id);
    if (ended) continue;  // answers past the end are drained, not kept
    if (r.Type == kStatus && TReader(r.Body).U32() == kFxEof) {
      ended = true;
      continue;
    }
    if (r.Type != kData) client_.RaiseStatus(r, "reading", path_);
    TReader in(r.Body);
    const std::string got = in.String();
    // An answer longer than asked must not reach the copy, which would run past this request's
    // share of the caller's buffer.
    if (!in.Ok() || got.size() > req.Len) client_.RaiseStatus(r, "reading", path_);
    std::memcpy(out + req.At, got.data(), got.size());
    if (req.At == done) done += got.size();
    if (got.size() < req.Len) {
      // A short answer: the file ends here, or the server gave less than asked. Drain what is in
      // flight and ask again from the first byte not yet had.
      while (next < inFlight.size()) client_.Await(inFlight[next++].Id);
      // Each drained reply had to be awaited first, or it would stay parked in the client for
      // good.
      inFlight.clear();
      next = 0;
      // An empty data answer counts as the end; asking again from the same offset could otherwise
      // repeat forever.
      if (req.At + got.size() < done || got.empty()) {
        ended = true;
        continue;
      }
      done = req.At + got.size();
      asked = done;
    }
  }
  return done;
}

void TSftpFile::AwaitWrites(size_t keep) {
  while (writes_.size() > keep) {
    const uint32_t id = writes_.front();
    // The number is dropped before its reply is checked. If the check raises, a later Close does
    // not wait for an answer already taken.
    writes_.erase(writes_.begin());
    client_.ExpectOk(client_.Await(id), "writing", path_);
  }
}

void TSftpFile::Write(const void* data, size_t n) {
  const auto* in = static_cast<const char*>(data);
  while (n > 0) {
    // 100,000 bytes become three writes of 32,768 and one of 1,696. The offset moves on as each is
    // sent, not when it is answered, so an error may surface in a later Write, Sync or Close.
    const size_t len = std::min(n, kWriteChunk);
    std::string b;
    PutString(b, handle_);
    PutU64(b, writeAt_);
    PutString(b, std::string(in, len));
    writes_.push_back(client_.Send(kWrite, b));
    AwaitWrites(kWritesInFlight);
    in += len;
    n -= len;
    writeAt_ += len;
  }
}

void TSftpFile::Sync() {
  // The writes must be answered before the sync request goes out, so that it covers them all.
  // Without the extension, those answers are all that Sync waits for.
  AwaitWrites(0);
  if (!client_.Supports("fsync@openssh.com")) return;
  std::string b;
  PutString(b, "fsync@openssh.com");
  PutString(b, handle_);
  client_.ExpectOk(client_.Call(kExtended, b), "syncing", path_);
}

void TSftpFile::Close() {
  // Cleared first, so that if a write or the close fails here, the destructor does not try to
  // close a second time.
  open_ = false;
  AwaitWrites(0);
  std::string b;
  PutString(b, handle_);
  client_.ExpectOk(client_.Call(kClose, b), "closing", path_);
}

}  // namespace kolvane::remote
