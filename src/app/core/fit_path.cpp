/*
 * Splits a path into drive, folder and name, then drops leading folders until the caller's measure
 * accepts the rejoined text; a separate helper scales list widths.
 */
#include "app/core/fit_path.h"

namespace kolvane {

std::string FitPath(const std::string& path, int width, const TTextMeasure& measure) {
  // A host path ("/home/alice/x.txt") is cut the same way at its "/".
  const char sep = !path.empty() && path[0] == '/' ? '/' : '\\';
  const std::string cut = sep == '/' ? ".../" : "...\\";
  const std::string lone(1, sep);
  std::string drive = path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
  std::string rest = path.substr(drive.size());
  size_t lastSep = rest.rfind(sep);
  std::string folder = lastSep == std::string::npos ? std::string() : rest.substr(0, lastSep + 1);
  const std::string name = rest.substr(folder.size());
  std::string result = drive + folder + name;
  // Each pass shortens the drive or folder, so the loop ends even when the name alone is too wide.
  while (measure(result) > width && (!drive.empty() || !folder.empty())) {
    // Tested before the general branch, which would reduce "\...\" to "\" and keep the drive; here
    // C:\...\c.txt becomes ...\c.txt.
    if (folder == lone + cut) {
      drive.clear();
      folder = cut;
    } else if (folder.empty()) {
      drive.clear();
    } else if (folder == lone) {
      folder.clear();
    } else {
      std::string lead;
      if (folder[0] == sep) {
        lead = lone;
        folder.erase(0, 1);
      }
      if (!folder.empty() && folder[0] == '.') folder.erase(0, 4);  // the "...\" of an earlier cut
      size_t next = folder.find(sep);
      folder = next == std::string::npos ? std::string() : cut + folder.substr(next + 1);
      folder = lead + folder;
    }
    result = drive + folder + name;
  }
  return result;
}

int ScaledScrollWidth(int widestEntry, int screenWidth) {
  // Multiplying first matters in integer arithmetic: 320 gives 400, while 800 / 640 alone would
  // truncate to 1.
  return screenWidth == 640 ? widestEntry : widestEntry * 800 / 640;
}

}  // namespace kolvane
