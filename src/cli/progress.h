// The total percentage of a long run on one self-overwriting line of standard output,
// shown only when it is a terminal (and neither -q nor --json asked for silence): as a bare percentage (list/test/unzip) or as a bar (the
// set commands).
#pragma once

#include <cstdint>
#include <cstdio>
#include <string>

#include "cli/output.h"
#include "platform/terminal.h"

namespace kolvane::cli {

class TTerminalProgress {
 public:
  enum class TStyle { Percent, Bar };
  // With minimumBytes, nothing shows until Start names a run at least that large.
  explicit TTerminalProgress(TStyle style, int64_t minimumBytes = 0)
      : style_(style),
        minimum_(minimumBytes),
        enabled_(platform::IsTerminal(platform::StdStream::Out) && !Output().Quiet && !Output().Json),
        active_(enabled_ && minimumBytes == 0) {}
  ~TTerminalProgress() { Clear(); }
  TTerminalProgress(const TTerminalProgress&) = delete;
  TTerminalProgress& operator=(const TTerminalProgress&) = delete;

  void Start(int64_t totalBytes) { active_ = enabled_ && totalBytes >= minimum_; }
  void Show(int percent) {
    if (!active_ || percent == last_) return;
    percent = percent < 0 ? 0 : percent > 100 ? 100 : percent;
    last_ = percent;
    if (style_ == TStyle::Bar) {
      const int filled = percent * kBarWidth / 100;
      std::string bar(static_cast<size_t>(filled), '#');
      bar.append(static_cast<size_t>(kBarWidth - filled), '.');
      std::fprintf(stdout, "\r[%s] %3d%%", bar.c_str(), percent);
    } else {
      std::fprintf(stdout, "\r%3d%%", percent);
    }
    std::fflush(stdout);
    shown_ = true;
  }
  // Removes the line before other output.
  void Clear() {
    if (!shown_) return;
    std::fprintf(stdout, "\r%*s\r", style_ == TStyle::Bar ? kBarWidth + 7 : 4, "");
    std::fflush(stdout);
    shown_ = false;
    last_ = -1;
  }

 private:
  static constexpr int kBarWidth = 30;
  TStyle style_;
  int64_t minimum_;
  bool enabled_;
  bool active_;
  bool shown_ = false;
  int last_ = -1;
};

}  // namespace kolvane::cli
