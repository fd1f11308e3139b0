// The team and the share of frames of a batch.
#include "driver/batch_team.h"

namespace ruvo {
namespace {

constexpr size_t kBatchBytesPerThread = size_t{1} << 20;
constexpr size_t kMaxFramesPerThread = 8;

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
