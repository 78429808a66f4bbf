// Private to the platform layer: the drive map as loaded, and the process's current folders.
#pragma once

#include <array>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "platform/host.h"
#include "platform/paths.h"

namespace kolvane::platform::detail {

// A mapped network share ("\\server\share").
struct Share {
  std::string prefix;
  std::string host;
  DriveType type = DriveType::Remote;
  int64_t capacity = -1;
};

// One snapshot of drives.ini; never changed once published, only replaced.
struct DriveMap {
  std::array<std::optional<DriveInfo>, 26> drives;
  std::vector<Share> shares;
  std::string problem;  // the first line of drives.ini that says nothing usable, or ""
};

struct PathState {
  std::mutex mu;
  std::shared_ptr<const DriveMap> map;
  std::array<std::shared_ptr<DriveUsage>, 26> usage;
  bool cwdKnown = false;
  char curDrive = 'C';
  std::array<std::string, 26> driveDir;  // per drive: path below its root, "" = root
};

PathState& St();
// The map now in force, loaded on first use.
std::shared_ptr<const DriveMap> Map();

// $HOME, else the password database's home folder, else "/".
std::string HomeFolder();

// The Windows path of a host path through the drive or share whose folder is its longest
// prefix.
std::optional<std::string> HostToWin(const DriveMap& map, const std::string& hostPath);

// Sets up the current folders on first use (`s.mu` held).
void EnsureCurrent(PathState& s, const DriveMap& map);

}  // namespace kolvane::platform::detail
