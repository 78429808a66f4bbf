// An archive on an SFTP server, read in place: a stream the reader takes like a local file,
// that fetches only the parts a command reads (the directory at the end, then the entries it
// lists, tests or extracts), so testing one version of a large remote archive does not
// download the rest.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "base/streams.h"

namespace kolvane::cli {

// Connects (the key's passphrase and a password asked on the terminal without echo) and opens
// `url` for reading; raises remote::ERemote with the message to show. Under -v the stream says,
// when it goes, how many of the archive's bytes it read.
std::unique_ptr<TStream> OpenRemoteArchive(const std::string& url);

}  // namespace kolvane::cli
