#include "platform/program_folder.h"

#include <cstdlib>
#include <filesystem>
#include <system_error>

namespace kolvane::platform {
namespace {

namespace fs = std::filesystem;

constexpr const char* kHelpName = "kolvane.HLP";

// The user's data folder for the program, "" when neither variable gives one.
std::string UserDataFolder() {
  if (const char* x = std::getenv("XDG_DATA_HOME"); x && *x == '/') return std::string(x) + "/kolvane";
  if (const char* h = std::getenv("HOME"); h && *h == '/') return std::string(h) + "/.local/share/kolvane";
  return "";
}

}  // namespace

std::string ProgramHostFolder(const std::string& exeFolder, bool create) {
  std::error_code ec;
  const fs::path exe(exeFolder);
  const fs::path installedHelp = exe.parent_path() / "share" / "kolvane" / kHelpName;
  const bool installed =
      exe.filename() == "bin" && !fs::exists(exe / kHelpName, ec) && fs::is_regular_file(installedHelp, ec);
  if (!installed) return exeFolder;

  const std::string data = UserDataFolder();
  if (data.empty()) return exeFolder;
  if (!create) return data;
  fs::create_directories(data, ec);
  if (!fs::is_directory(data, ec)) return exeFolder;
  // A newer installed help file replaces the copy; a failed copy only costs the help.
  const fs::path help = fs::path(data) / kHelpName;
  std::error_code timeError;
  if (!fs::exists(help, ec) || fs::last_write_time(help, timeError) < fs::last_write_time(installedHelp, timeError))
    fs::copy_file(installedHelp, help, fs::copy_options::overwrite_existing, ec);
  return data;
}

}  // namespace kolvane::platform
