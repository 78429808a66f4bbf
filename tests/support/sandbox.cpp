/*
 * Gives each test a throwaway root folder and points the process at it: SetUp saves the
 * environment, replaces it, writes the drive map and has the platform layer load it, and TearDown
 * puts the variables back and deletes the tree. The host file helpers go through the standard
 * library, resolving sandbox paths with HostPath. The two process helpers work as a pair: the
 * first leaves a stopped child that has not been reaped, and the second signals, resumes and reaps
 * it.
 */
#include "support/sandbox.h"

#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <csignal>
#include <cstdio>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;

namespace kolvane::testing {

void Sandbox::SetUp() {
  // mkdtemp replaces the X characters in this buffer, so it has to be a writable string; Root then
  // takes a copy.
  std::string tmpl = (fs::temp_directory_path() / "kolvane-test-XXXXXX").string();
  char* made = ::mkdtemp(tmpl.data());
  ASSERT_NE(made, nullptr);
  Root = made;
  for (const char* d : {"C", "A", "config", "C/Kolvane", "C/Temp", "C/Users/tester"})
    fs::create_directories(fs::path(Root) / d);
  // It doubles as XDG_RUNTIME_DIR, which must be private to the user.
  fs::permissions(fs::path(Root) / "config", fs::perms::owner_all, fs::perm_options::replace);
  // A value of nullopt means the variable is removed for the test, not set to an empty text.
  const std::pair<const char*, std::optional<std::string>> env[] = {
      {"KOLVANE_CONFIG", Root + "/config"},  {"KOLVANE_HOME", Root + "/C/Kolvane"},
      {"TMPDIR", Root + "/C/Temp"},          {"XDG_RUNTIME_DIR", Root + "/config"},
      {"HOME", Root + "/C/Users/tester"},    {"XDG_CONFIG_HOME", std::nullopt},
      {"XDG_DATA_HOME", std::nullopt},
  };
  savedEnv_.clear();
  // The old value is read before it is overwritten, and a variable that was not set is kept as
  // nullopt, so TearDown can unset it again instead of leaving it empty.
  for (const auto& [name, value] : env) {
    const char* old = std::getenv(name);
    savedEnv_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) ::setenv(name, value->c_str(), 1);
    else ::unsetenv(name);
  }
  // The stream is a temporary that closes at the end of this statement, so the whole map is on
  // disk before ReloadDriveMap runs. KOLVANE_CONFIG must already name this folder by then.
  std::ofstream(Root + "/config/drives.ini")
      << "[C]\npath=" << Root << "/C\ntype=fixed\n[A]\npath=" << Root << "/A\ntype=removable\n";
  platform::ReloadDriveMap();
  platform::SetCurrentDir("C:\\");
}

void Sandbox::TearDown() {
  for (const auto& [name, value] : savedEnv_) {
    if (value) ::setenv(name.c_str(), value->c_str(), 1);
    else ::unsetenv(name.c_str());
  }
  savedEnv_.clear();
  // Errors go into ec instead of being thrown. Rights are added to a folder before the iterator
  // moves on and has to open it.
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
  // Binary mode keeps line ends and zero bytes as given; an existing file is replaced.
  std::ofstream(p, std::ios::binary) << content;
}

// The file must exist before the attribute can be set, and the temporary folder's file system must
// support user attributes, or the assertion fails.
void Sandbox::WriteHiddenHostFile(const std::string& relative, const std::string& content) {
  WriteHostFile(relative, content);
  // The layer's stored flags: "H" is hidden, nothing else stored.
  ASSERT_EQ(::setxattr(HostPath(relative).c_str(), "user.kolvane.dos", "H", 1, 0), 0) << relative;
}

std::string Sandbox::ReadHostFile(const std::string& relative) const { return ReadWholeHostFile(HostPath(relative)); }

bool Sandbox::HostExists(const std::string& relative) const { return fs::exists(HostPath(relative)); }

int StartStoppedCli(const std::vector<std::string>& args, const std::string& cwd, const std::string& output,
                    const char* variable, const std::string& value) {
  const std::string cli = std::string(KOLVANE_BIN_DIR) + "/kolvane-cli";
  // The argument array is built before the fork and borrows its pointers from cli and args, which
  // outlive the call to execv. The closing null pointer marks its end.
  std::vector<char*> argv{const_cast<char*>(cli.c_str())};
  for (const std::string& a : args) argv.push_back(const_cast<char*>(a.c_str()));
  argv.push_back(nullptr);
  const pid_t pid = ::fork();
  if (pid == 0) {
    ::setenv(variable, value.c_str(), 1);
    // Exit codes 120 (no such folder) and 127 (program not started) end the child without a stop,
    // so the parent's WIFSTOPPED check reports them.
    if (::chdir(cwd.c_str()) != 0) ::_exit(120);
    std::FILE* in = std::freopen("/dev/null", "r", stdin);
    std::FILE* o = std::freopen(output.c_str(), "w", stdout);
    // Append mode, because opening with "w" again would empty the file standard output has just
    // created.
    std::FILE* e = std::freopen(output.c_str(), "a", stderr);
    (void)in, (void)o, (void)e;
    ::execv(cli.c_str(), argv.data());
    ::_exit(127);
  }
  int status = 0;
  // WUNTRACED makes waitpid return when the child stops, not only when it ends.
  EXPECT_EQ(::waitpid(pid, &status, WUNTRACED), pid);
  EXPECT_TRUE(WIFSTOPPED(status)) << "the run ended before its stop: " << ReadWholeHostFile(output);
  return pid;
}

// The signal goes out first: one that can be held back stays pending while the process is stopped,
// and is there as soon as SIGCONT wakes it. The run therefore cannot get ahead of it.
int SignalStoppedCli(int pid, int sig) {
  ::kill(pid, sig);
  ::kill(pid, SIGCONT);
  int status = 0;
  EXPECT_EQ(::waitpid(pid, &status, 0), pid);
  return status;
}

std::string TestDataPath(const std::string& relative) { return std::string(KOLVANE_TESTDATA_DIR) + "/" + relative; }

std::string ReadmeShellBlock(const std::string& heading) {
  std::ifstream readme(std::string(KOLVANE_SOURCE_DIR) + "/README.md");
  std::string line, script;
  bool inSection = false, inBlock = false;
  while (std::getline(readme, line)) {
    // Both heading and fence are matched by prefix. The section flag stays set at later headings,
    // so the first sh block further down is taken even if it belongs to another section.
    if (line.rfind(heading, 0) == 0) inSection = true;
    else if (inSection && !inBlock && line.rfind("```sh", 0) == 0) inBlock = true;
    else if (inBlock && line == "```") break;
    else if (inBlock) script += line + "\n";
  }
  return script;
}

std::string ReadWholeHostFile(const std::string& hostPath) {
  std::ifstream in(hostPath, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

}  // namespace kolvane::testing
