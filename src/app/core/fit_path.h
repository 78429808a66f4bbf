// Shortening a path with "..." in place of leading folders until it fits a width, and the
// horizontal scroll extent of a list.
#pragma once

#include <functional>
#include <string>

namespace kolvane {

// The pixel width of a text; the windows measure with the toolkit's default font.
using TTextMeasure = std::function<int(const std::string&)>;

// The path shortened step by step, C:\A\B\c.txt, C:\...\B\c.txt, C:\...\c.txt, ...\c.txt,
// c.txt, as far as the width needs; the name alone may still be too wide. A host path is cut
// the same way at its "/" (/home/a/c.txt, /.../a/c.txt, .../c.txt).
std::string FitPath(const std::string& path, int width, const TTextMeasure& measure);

// A list's scroll extent from its widest entry: grown by 800/640 unless the screen is
// exactly 640 pixels wide.
int ScaledScrollWidth(int widestEntry, int screenWidth);

}  // namespace kolvane
