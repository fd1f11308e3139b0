// What the encoder's and the decoder's batches of frames share: the team of
// threads a batch runs on, and how many frames each thread's share holds.
#ifndef RUVO_DRIVER_BATCH_TEAM_H_
#define RUVO_DRIVER_BATCH_TEAM_H_

#include <cstddef>

#include "platform/worker_threads.h"

namespace ruvo {

// Most threads a batch runs on: the calling thread and every helper.
constexpr unsigned kMaxBatchThreads = kMaxTeamHelpers + 1;

// Starts the helpers of a batch on `threads` threads (at most
// kMaxBatchThreads) into *team and sets *team_threads to the threads it has,
// the calling thread included: fewer when the system refuses some. False
// only when the team's own memory is refused. One thread starts no team.
bool StartBatchTeam(unsigned threads, OwnedWorkerTeam* team, unsigned* team_threads);

// Frames one thread's share of a batch takes when each takes frame_bytes:
// enough that a batch costs few rounds of the team, few enough that many
// channels do not take much memory. At least 1.
size_t FramesPerThread(size_t frame_bytes);

}  // namespace ruvo

#endif  // RUVO_DRIVER_BATCH_TEAM_H_
