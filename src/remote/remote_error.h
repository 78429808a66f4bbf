// What can go wrong with a remote destination, as a code a caller can act on and a message a
// user can read. Every failure of this layer is an ERemote; nothing else escapes it.
#pragma once

#include <stdexcept>
#include <string>

namespace kolvane::remote {

enum class TRemoteCode {
  BadLocation,    // the sftp:// text cannot be a location
  Unreachable,    // no connection (name not found, refused, timed out)
  HostUnknown,    // the server's key is in no known_hosts file
  HostChanged,    // the server's key differs from the one known for it
  AuthFailed,     // no way of logging in was accepted
  Lost,           // the connection broke or stalled during the work
  NotFound,       // no such remote file or folder
  Denied,         // the server refused the operation on that path
  DiskFull,       // the remote file system has no room
  Failed,         // anything else the server answered with a failure
};

class ERemote : public std::runtime_error {
 public:
  ERemote(TRemoteCode code, const std::string& message) : std::runtime_error(message), code_(code) {}
  TRemoteCode Code() const { return code_; }

 private:
  TRemoteCode code_;
};

}  // namespace kolvane::remote
