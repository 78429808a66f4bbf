#include "support/sandbox.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace kolvane::testing {

void Sandbox::SetUp() {
  std::string tmpl = (fs::temp_directory_path() / "kolvane-test-XXXXXX").string();
  char* made = ::mkdtemp(tmpl.data());
  ASSERT_NE(made, nullptr);
  Root = made;
  for (const char* d : {"C", "A", "config", "C/Kolvane", "C/Temp"}) fs::create_directories(fs::path(Root) / d);
  ::setenv("KOLVANE_CONFIG", (Root + "/config").c_str(), 1);
  ::setenv("KOLVANE_HOME", (Root + "/C/Kolvane").c_str(), 1);
  ::setenv("TMPDIR", (Root + "/C/Temp").c_str(), 1);
  ::setenv("XDG_RUNTIME_DIR", (Root + "/config").c_str(), 1);
  std::ofstream(Root + "/config/drives.ini")
      << "[C]\npath=" << Root << "/C\ntype=fixed\n[A]\npath=" << Root << "/A\ntype=removable\n";
  platform::ReloadDriveMap();
  platform::SetCurrentDir("C:\\");
}

void Sandbox::TearDown() {
  std::error_code ec;
  // Read-only files and folders must not stop the clean-up.
  for (auto it = fs::recursive_directory_iterator(Root, ec); it != fs::recursive_directory_iterator(); it.increment(ec))
    fs::permissions(it->path(), fs::perms::owner_all, fs::perm_options::add, ec);
  fs::remove_all(Root, ec);
}

std::string Sandbox::HostPath(const std::string& relative) const { return Root + "/" + relative; }

void Sandbox::MapDrive(char letter, const std::string& relative, platform::DriveType type, int64_t capacity) {
  fs::create_directories(HostPath(relative));
  platform::DriveInfo d;
  d.Letter = letter;
  d.HostPath = HostPath(relative);
  d.Type = type;
  d.Capacity = capacity;
  platform::SetDrive(d);
}

void Sandbox::WriteHostFile(const std::string& relative, const std::string& content) {
  fs::path p = HostPath(relative);
  fs::create_directories(p.parent_path());
  std::ofstream(p, std::ios::binary) << content;
}

std::string Sandbox::ReadHostFile(const std::string& relative) const { return ReadWholeHostFile(HostPath(relative)); }

bool Sandbox::HostExists(const std::string& relative) const { return fs::exists(HostPath(relative)); }

std::string TestDataPath(const std::string& relative) { return std::string(KOLVANE_TESTDATA_DIR) + "/" + relative; }

std::string ReadWholeHostFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace kolvane::testing
