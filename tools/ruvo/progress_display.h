// A live status line on a terminal: which file is being worked on and how far
// it got. It is drawn only when standard error is a terminal, and at most ten
// times a second, so that a log or a pipe never fills with progress.
#ifndef RUVO_TOOLS_RUVO_PROGRESS_DISPLAY_H_
#define RUVO_TOOLS_RUVO_PROGRESS_DISPLAY_H_

#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>

namespace ruvo {
namespace cli {

class ProgressDisplay {
 public:
  // Draws only when `wanted` and standard error is a terminal.
  explicit ProgressDisplay(bool wanted);

  // What a library progress callback is given for one file.
  struct Client {
    ProgressDisplay* display;
    std::string label;
  };
  // A ruvo_progress_fn; `user` is a Client. Any thread may call it.
  static void OnProgress(void* user, uint32_t frames_done, uint32_t estimated_frames);

  // Writes `text` to standard error in place of the status line, which comes
  // back with the next progress.
  void WriteOver(const std::string& text);
  bool enabled() const { return enabled_; }

 private:
  void Draw(const std::string& label, uint32_t frames_done, uint32_t estimated_frames);

  const bool enabled_;
  std::mutex mutex_;
  bool shown_ = false;
  std::chrono::steady_clock::time_point last_draw_;
};

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_PROGRESS_DISPLAY_H_
