// Drives as volumes: type, free space, label.
#pragma once

#include <cstdint>
#include <string>

#include "platform/paths.h"

namespace kolvane::platform {

// The type of the drive of a root ("A:\", "c:") or any path on it.
DriveType GetDriveType(const std::string& root);
// Free bytes on the drive (1 = A:, 3 = C:, 0 = the current drive), capped by the drive's
// capacity less what its files already take; -1 when it cannot be found out.
int64_t DiskFree(int drive);
// Total bytes of the drive, -1 when unknown.
int64_t DiskSize(int drive);
// The volume label of a drive root; "" when it has none or cannot be read.
std::string GetVolumeLabel(const std::string& root);
// Sets (or with "" removes) the volume label of a drive root; false on failure
// (ERROR_LABEL_TOO_LONG beyond 11 characters on FAT, removable and CD drives, 32 on others).
bool SetVolumeLabel(const std::string& root, const std::string& label);

// The name of the file that keeps a folder drive's label; never listed by this layer.
constexpr const char* kLabelFileName = ".kolvane-label";

}  // namespace kolvane::platform
