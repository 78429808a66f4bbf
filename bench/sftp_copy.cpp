// Copies one file to or from an SFTP server through Kolvane's remote layer, for
// bench/sftp_bench.sh to time beside OpenSSH's sftp and scp:
//   bench_sftp_copy put LOCAL sftp://HOST:PORT/PATH
//   bench_sftp_copy get sftp://HOST:PORT/PATH LOCAL
#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "remote/sftp_client.h"

using namespace kolvane::remote;

// Parses the URL before connecting, then moves the file in pieces of up to 1 MiB through one
// reused buffer. Bad usage, a URL that does not parse and a caught ERemote all exit with 2.
int main(int argc, char** argv) {
  if (argc != 4) {
    std::fprintf(stderr, "usage: bench_sftp_copy put LOCAL URL | get URL LOCAL\n");
    return 2;
  }
  const std::string how = argv[1];
  const std::string url = how == "put" ? argv[3] : argv[2];
  const std::string local = how == "put" ? argv[2] : argv[3];
  std::string error;
  auto where = ParseSftpUrl(url, error);
  if (!where) {
    std::fprintf(stderr, "%s\n", error.c_str());
    return 2;
  }
  try {
    TSshSession session(*where, {});
    // Declared after the session it is built on, so it is destroyed first.
    TSftpClient client(session);
    std::vector<char> buf(1 << 20);
    if (how == "put") {
      std::ifstream in(local, std::ios::binary);
      auto f = client.Open(where->Path, TSftpClient::TOpen::Truncate);
      // The last, short read fails the stream but still leaves bytes to send, hence the gcount
      // test: 2.5 MiB goes as two full pieces and one of 524288 bytes, then a count of 0 ends the
      // loop.
      while (in.read(buf.data(), static_cast<std::streamsize>(buf.size())) || in.gcount() > 0)
        f->Write(buf.data(), static_cast<size_t>(in.gcount()));
      f->Sync();
      f->Close();
    } else {
      std::ofstream out(local, std::ios::binary | std::ios::trunc);
      auto f = client.Open(where->Path, TSftpClient::TOpen::Read);
      uint64_t at = 0;
      // A count of 0 ends the copy. The offset advances by what arrived, so a short read leaves no
      // gap.
      while (size_t n = f->ReadAt(at, buf.data(), buf.size())) {
        out.write(buf.data(), static_cast<std::streamsize>(n));
        at += n;
      }
    }
  } catch (const ERemote& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 2;
  }
  return 0;
}
