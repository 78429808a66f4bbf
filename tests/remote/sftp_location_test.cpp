// sftp:// locations: what is taken, what is refused with a reason, and the canonical form.
#include "remote/sftp_location.h"

#include <gtest/gtest.h>

namespace kolvane::remote {
namespace {

// Each row is parsed, compared part by part, then turned back into text. Url is the canonical
// form, which differs from Text where the input had a trailing slash.
TEST(SftpLocationTest, ParsesWhatUsersWrite) {
  struct Row {
    const char* Text;
    const char* User;
    const char* Host;
    int Port;
    const char* Path;
    const char* Url;
  };
  // Port 0 means that none was written, and ToUrl then leaves it out, while an explicit 22 is
  // kept. "/srv/kolvane/" loses its last slash but the root "/" stays. Path and User hold decoded
  // text: "My%20Backups" becomes "My Backups" and is escaped again in the URL, whereas the UTF-8
  // bytes of "café" pass through unescaped.
  const Row rows[] = {
      {"sftp://nas/backups", "", "nas", 0, "/backups", "sftp://nas/backups"},
      {"sftp://alice@nas.local:2222/srv/kolvane/", "alice", "nas.local", 2222, "/srv/kolvane",
       "sftp://alice@nas.local:2222/srv/kolvane"},
      {"sftp://[::1]:22/x", "", "::1", 22, "/x", "sftp://[::1]:22/x"},
      {"sftp://bob@10.0.0.2/", "bob", "10.0.0.2", 0, "/", "sftp://bob@10.0.0.2/"},
      {"sftp://nas/My%20Backups/caf\xC3\xA9", "", "nas", 0, "/My Backups/caf\xC3\xA9", "sftp://nas/My%20Backups/caf\xC3\xA9"},
      {"sftp://first.last%40corp@nas/b", "first.last@corp", "nas", 0, "/b", "sftp://first.last%40corp@nas/b"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Text);
    std::string error;
    auto loc = ParseSftpUrl(r.Text, error);
    ASSERT_TRUE(loc) << error;
    EXPECT_EQ(loc->User, r.User);
    EXPECT_EQ(loc->Host, r.Host);
    EXPECT_EQ(loc->Port, r.Port);
    EXPECT_EQ(loc->Path, r.Path);
    EXPECT_EQ(loc->ToUrl(), r.Url);
    // The canonical text must itself parse, and to the same path, so a location can be stored as a
    // URL and read back.
    auto again = ParseSftpUrl(loc->ToUrl(), error);
    ASSERT_TRUE(again);
    EXPECT_EQ(again->Path, loc->Path);
  }
}

TEST(SftpLocationTest, RefusesWithAReason) {
  struct Row {
    const char* Text;
    const char* Says;
  };
  // 65536 is one above the largest TCP port, "%0A" decodes to a newline, and "%2" lacks its second
  // hex digit.
  const Row rows[] = {
      {"ftp://nas/x", "starts with sftp://"},
      {"sftp://nas", "no folder"},
      {"sftp://nas:0/x", "port"},
      {"sftp://nas:65536/x", "port"},
      {"sftp://nas:22a/x", "port"},
      {"sftp://nas:/x", "port"},
      {"sftp://-oProxyCommand=x/y", "not a host name"},
      {"sftp://na s/x", "not a host name"},
      {"sftp://@nas/x", "user name"},
      {"sftp://nas/x%0Ay", "control character"},
      {"sftp://nas/x%2", "%-escape"},
      {"sftp://[zz]/x", "IPv6"},
  };
  for (const Row& r : rows) {
    SCOPED_TRACE(r.Text);
    std::string error;
    EXPECT_FALSE(ParseSftpUrl(r.Text, error));
    // Says is only a fragment of the message, so the wording around it may change freely.
    EXPECT_NE(error.find(r.Says), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace kolvane::remote
