/*
 * Shortens a path one step per pass of a loop, measuring the rebuilt drive, folder and name after
 * each cut. The name is never cut, so the loop ends at the latest when drive and folder are both
 * empty.
 */
#include "app/core/fit_path.h"

namespace kolvane {

std::string FitPath(const std::string& path, int width, const TTextMeasure& measure) {
  std::string drive = path.size() >= 2 && path[1] == ':' ? path.substr(0, 2) : std::string();
  std::string rest = path.substr(drive.size());
  size_t lastSep = rest.rfind('\\');
  std::string folder = lastSep == std::string::npos ? std::string() : rest.substr(0, lastSep + 1);
  const std::string name = rest.substr(folder.size());
  std::string result = drive + folder + name;
  while (measure(result) > width && (!drive.empty() || !folder.empty())) {
    if (folder == "\\...\\") {
      drive.clear();
      folder = "...\\";
    } else if (folder.empty()) {
      drive.clear();
    } else if (folder == "\\") {
      folder.clear();
    } else {
      std::string lead;
      if (folder[0] == '\\') {
        lead = "\\";
        folder.erase(0, 1);
      }
      if (!folder.empty() && folder[0] == '.') folder.erase(0, 4);  // the "...\" of an earlier cut
      size_t next = folder.find('\\');
      folder = next == std::string::npos ? std::string() : "...\\" + folder.substr(next + 1);
      folder = lead + folder;
    }
    result = drive + folder + name;
  }
  return result;
}

int ScaledScrollWidth(int widestEntry, int screenWidth) {
  // Multiplying before dividing keeps the fraction until the end: 100 gives 125.
  return screenWidth == 640 ? widestEntry : widestEntry * 800 / 640;
}

}  // namespace kolvane
