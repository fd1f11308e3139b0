// A team of helper threads that run one piece of work together with the
// calling thread and return when every part is done. The helpers are started
// once and wait between rounds, so a round costs no thread start. Built on
// the system's threads (system_threads.h).
#ifndef RUVO_PLATFORM_WORKER_THREADS_H_
#define RUVO_PLATFORM_WORKER_THREADS_H_

#include <memory>

namespace ruvo {

// Most helpers a team has.
constexpr unsigned kMaxTeamHelpers = 63;

// One part of a round: `worker` is 0 on the calling thread and 1 to the
// number of helpers on the helpers.
using TeamWork = void (*)(void* context, unsigned worker);

struct WorkerTeam;

// Starts up to `helpers` threads (at most kMaxTeamHelpers). A helper whose
// memory or thread the system refuses is left out, so the team may have fewer,
// down to none. Null only when the team's own memory is refused.
WorkerTeam* StartWorkerTeam(unsigned helpers);

// The helpers the team has.
unsigned WorkerTeamHelpers(const WorkerTeam* team);

// Calls work(context, w) once for every w from 0 to the number of helpers, w
// = 0 on the calling thread, and returns when all calls have returned. What
// the calls wrote is then visible to the calling thread, and what it wrote
// before is visible to them.
void RunOnWorkerTeam(WorkerTeam* team, TeamWork work, void* context);

// RunOnWorkerTeam in two halves, so that the calling thread can do other
// work while the helpers run: Begin starts work(context, w) on every helper
// and returns; End waits until all of them have returned, with the same
// visibility as RunOnWorkerTeam. Every Begin is followed by one End before
// the next round or the team's end.
void BeginWorkerTeamRound(WorkerTeam* team, TeamWork work, void* context);
void EndWorkerTeamRound(WorkerTeam* team);

// Ends the helpers, waits for them and frees the team; null is allowed.
void StopWorkerTeam(WorkerTeam* team);

struct StopWorkerTeamDeleter {
  void operator()(WorkerTeam* team) const { StopWorkerTeam(team); }
};
using OwnedWorkerTeam = std::unique_ptr<WorkerTeam, StopWorkerTeamDeleter>;

}  // namespace ruvo

#endif  // RUVO_PLATFORM_WORKER_THREADS_H_
