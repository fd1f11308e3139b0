// The team and the share of frames of a batch.
#include "driver/batch_team.h"

namespace ruvo {
namespace {

constexpr size_t kBatchBytesPerThread = size_t{1} << 20;
// Four frames (186 ms of 44.1 kHz audio) keep a round of the team long
// against its start and end, and the two windows of a stereo decode to about
// 300 KiB of samples and words; eight had put the command's peak memory above
// flac's.
constexpr size_t kMaxFramesPerThread = 4;

}  // namespace

bool StartBatchTeam(unsigned threads, OwnedWorkerTeam* team, unsigned* team_threads) {
  if (threads > kMaxBatchThreads) threads = kMaxBatchThreads;
  *team_threads = 1;
  if (threads <= 1) return true;
  team->reset(StartWorkerTeam(threads - 1));
  if (*team == nullptr) return false;
  *team_threads = WorkerTeamHelpers(team->get()) + 1;
  return true;
}

size_t FramesPerThread(size_t frame_bytes) {
  const size_t frames = frame_bytes > 0 ? kBatchBytesPerThread / frame_bytes : kMaxFramesPerThread;
  if (frames < 1) return 1;
  return frames > kMaxFramesPerThread ? kMaxFramesPerThread : frames;
}

}  // namespace ruvo
