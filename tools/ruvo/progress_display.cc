#include "progress_display.h"

#include <sys/ioctl.h>
#include <unistd.h>

#include <cstdio>

namespace ruvo {
namespace cli {
namespace {

constexpr std::chrono::milliseconds kRedrawInterval(100);

// Columns of the terminal; the line stays shorter, since a wrapped line could
// not be drawn over.
size_t TerminalWidth() {
  struct winsize size;
  if (::ioctl(STDERR_FILENO, TIOCGWINSZ, &size) == 0 && size.ws_col > 0) return size.ws_col;
  return 80;
}

}  // namespace

ProgressDisplay::ProgressDisplay(bool wanted) : enabled_(wanted && ::isatty(STDERR_FILENO)) {}

void ProgressDisplay::OnProgress(void* user, uint32_t frames_done, uint32_t estimated_frames) {
  const Client* client = static_cast<const Client*>(user);
  if (client->display->enabled_)
    client->display->Draw(client->label, frames_done, estimated_frames);
}

void ProgressDisplay::Draw(const std::string& label, uint32_t frames_done,
                           uint32_t estimated_frames) {
  std::lock_guard<std::mutex> lock(mutex_);
  const auto now = std::chrono::steady_clock::now();
  if (shown_ && now - last_draw_ < kRedrawInterval) return;
  last_draw_ = now;
  // Without an estimate (a stream written from a pipe) only the count is known.
  std::string status;
  if (estimated_frames > 0 && frames_done <= estimated_frames) {
    status = std::to_string(100ull * frames_done / estimated_frames) + "%";
  } else {
    status = std::to_string(frames_done) + " frames";
  }
  std::string line = "ruvo: " + label + ": " + status;
  const size_t width = TerminalWidth();
  if (line.size() >= width && width > 20) {
    // The end of the name stays; the cut never splits a UTF-8 character.
    size_t cut = line.size() - (width - 10);
    while (cut < line.size() && (static_cast<unsigned char>(line[cut]) & 0xC0) == 0x80) ++cut;
    line = "ruvo: ..." + line.substr(cut);
  }
  std::fprintf(stderr, "\r%s\033[K", line.c_str());
  std::fflush(stderr);
  shown_ = true;
}

void ProgressDisplay::WriteOver(const std::string& text) {
  std::lock_guard<std::mutex> lock(mutex_);
  if (shown_) std::fputs("\r\033[K", stderr);
  shown_ = false;
  std::fputs(text.c_str(), stderr);
}

}  // namespace cli
}  // namespace ruvo
