// Files and folders on an SFTP server (protocol version 3, as OpenSSH speaks it), for the
// archives of a remote destination: reads and writes with many requests in flight (a run reads
// only the entries it needs, and a far server costs round trips only once per window), an
// atomic replace (posix-rename@openssh.com), fsync and the server's free space. The packets are
// ours; libssh carries them over its channel. Every failure is an ERemote naming the path; a
// broken connection, or a reply that takes longer than the session's timeout, is Lost.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "remote/ssh_session.h"

namespace kolvane::remote {

struct TRemoteStatus {
  bool IsFolder = false;
  bool IsLink = false;
  uint64_t Size = 0;
  int64_t MTime = 0;  // seconds since 1970, UTC
  uint32_t Mode = 0;  // permission bits
};

class TSftpClient;

class TSftpFile {
 public:
  ~TSftpFile();
  TSftpFile(const TSftpFile&) = delete;
  TSftpFile& operator=(const TSftpFile&) = delete;

  uint64_t Size();
  // Reads up to n bytes at `offset`; fewer only at the end of the file.
  size_t ReadAt(uint64_t offset, void* data, size_t n);
  // Writes after what this handle wrote so far (from the file's end for Update); the server's
  // answers are checked as they come, all of them by Sync or Close.
  void Write(const void* data, size_t n);
  // Every write answered, and the bytes on the server's disk (fsync@openssh.com, where offered).
  void Sync();
  // Closes; a failure of a write or of the close raises.
  void Close();

 private:
  friend class TSftpClient;
  TSftpFile(TSftpClient& client, std::string handle, std::string path, uint64_t writeAt);
  void AwaitWrites(size_t keep);
  TSftpClient& client_;
  std::string handle_;
  std::string path_;
  uint64_t writeAt_;
  std::vector<uint32_t> writes_;  // ids of writes not yet answered, oldest first
  bool open_ = true;
};

class TSftpClient {
 public:
  explicit TSftpClient(TSshSession& session);
  ~TSftpClient();

  // Nothing when the path does not exist; a link is told, not followed.
  std::optional<TRemoteStatus> Status(const std::string& path);
  // The names in a folder, without "." and "..", sorted.
  std::vector<std::string> List(const std::string& folder);
  // Makes the folder and the missing folders above it.
  void MakeFolders(const std::string& path, uint32_t mode = 0700);
  void Remove(const std::string& path);
  // Renames over an existing `to` in one step, as rename(2) does.
  void Replace(const std::string& from, const std::string& to);
  // The bytes free for the user on the file system that holds `path`; nothing when the server
  // does not say.
  std::optional<uint64_t> FreeBytes(const std::string& path);

  enum class TOpen { Read, CreateNew, Truncate, Update };
  // CreateNew fails when the file exists; files are made readable by their owner only.
  std::unique_ptr<TSftpFile> Open(const std::string& path, TOpen how, uint32_t mode = 0600);

 private:
  friend class TSftpFile;
  struct TReply {
    uint8_t Type = 0;
    std::string Body;  // after the id
  };
  uint32_t Send(uint8_t type, const std::string& body);
  TReply Await(uint32_t id);
  TReply Call(uint8_t type, const std::string& body) { return Await(Send(type, body)); }
  // A STATUS reply of OK passes; any other answer raises for `path`.
  void ExpectOk(const TReply& r, const std::string& doing, const std::string& path);
  [[noreturn]] void RaiseStatus(const TReply& r, const std::string& doing, const std::string& path);
  void ReadExactly(char* data, size_t n);
  bool Supports(const std::string& extension) const { return extensions_.count(extension) != 0; }

  TSshSession& session_;
  uint32_t nextId_ = 1;
  std::map<uint32_t, TReply> early_;  // replies that came before they were awaited
  std::map<std::string, std::string> extensions_;
};

}  // namespace kolvane::remote
