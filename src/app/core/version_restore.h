// A past version of a set, for the window's Restore page: its entries as the page lists them
// and their restore, each entry read from the archive that holds it (versions.h).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "app/core/operations.h"
#include "app/core/restore_run.h"
#include "app/core/versions.h"
#include "zip/write/zip_writer.h"

namespace kolvane {

// The entries of the state of version `id` of `archive` (names as the engine lists them,
// "home\alice\x.txt", and their sizes), in name order; `current` holds the current
// archive's directory. Raises Exception when there is no such version.
std::vector<TArchiveItem> VersionEntries(const std::string& archive, const std::string& id, TZipReader& current);

// Restores version `id`: the request's entries (every entry of that state when empty), each
// from the archive that holds it, as RunRestore does for the current archive. The number
// written. `zip` must hold the current archive's directory.
int32_t RunVersionRestore(TZipWriter& zip, const TRestoreRequest& request, const std::string& id);

}  // namespace kolvane
