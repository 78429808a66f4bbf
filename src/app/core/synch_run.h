// Synchronizing: each entry of a set written from its archive into the folder of its
// secondary location (its synch set line). Shared by the window's "Synch" and kolvane-cli synch.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "zip/write/zip_writer.h"

namespace kolvane {

// Why a folder entry with its sub-folders is not synchronized: its whole tree would pour into
// one secondary folder, where files of one name from two sub-folders would meet.
inline constexpr const char* kFolderEntryNotSynchronized =
    "a folder entry with its sub-folders is not synchronized (name a pattern of one folder instead)";

// Why an entry whose secondary location is still its own folder is not synchronized: the
// archive's copy would be written over the file it was made from (a newer edit lost). A
// synch set made as a copy of the set file starts so, until "New" names the other place.
inline constexpr const char* kOwnFolderNotSynchronized =
    "its secondary location is still the folder it came from; choose the second computer's folder with \"New\"";

struct TSynchRequest {
  std::string Archive;
  std::string Password;  // the set's password, "" for a set not encrypted
  std::vector<std::string> Primary;    // the set's entries
  std::vector<std::string> Secondary;  // their secondary locations, in the same order
  TUZOverwriteMode Overwrite = Prompt;
};

// An entry that was not synchronized, and why.
struct TSynchLeftOut {
  std::string Entry;  // as the set holds it
  std::string Reason;
};

struct TSynchRun {
  int32_t Count = 0;  // files written
  std::vector<TSynchLeftOut> LeftOut;
};

// One pass per entry and its location: the entries matching the primary entry are written
// straight into the location's folder, under their stored names. A folder entry with its
// sub-folders is left out, and so is an entry whose secondary folder is its own folder; each
// is told to `onLeftOut` as it is met (and kept in LeftOut). The
// engine's questions and per-entry failures reach the caller through its events; an engine
// error ends the run and is raised (files already written stay). The password lives in the
// engine for the run only, and the overwrite mode is Prompt again afterwards.
TSynchRun RunSynch(TZipWriter& zip, const TSynchRequest& request,
                   const std::function<void(const TSynchLeftOut&)>& onLeftOut = {});

}  // namespace kolvane
