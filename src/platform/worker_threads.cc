// The worker team on the system's threads: the helpers wait on one condition
// for a round to begin, the calling thread on the other for its end.
#include "platform/worker_threads.h"

#include "platform/allocation.h"
#include "platform/system_threads.h"

namespace ruvo {
namespace {

constexpr int kRoundStarted = 0;
constexpr int kRoundDone = 1;

struct Helper {
  WorkerTeam* team;
  unsigned index;
  SystemThread* thread;
};

}  // namespace

struct WorkerTeam {
  SystemMonitor* monitor = nullptr;
  TeamWork work = nullptr;
  void* context = nullptr;
  unsigned long round = 0;  // rounds begun; a helper works once per round
  unsigned busy = 0;        // helpers still in the current round
  bool stopping = false;
  unsigned helper_count = 0;
  Helper helpers[kMaxTeamHelpers] = {};
};

namespace {

void HelperMain(void* argument) {
  Helper* helper = static_cast<Helper*>(argument);
  WorkerTeam* team = helper->team;
  LockMonitor(team->monitor);
  // Every helper is started before the first round, and counted in each, even
  // when its thread first runs after a round has begun.
  unsigned long seen = 0;
  for (;;) {
    while (team->round == seen && !team->stopping) WaitMonitor(team->monitor, kRoundStarted);
    if (team->stopping) break;
    seen = team->round;
    const TeamWork work = team->work;
    void* context = team->context;
    UnlockMonitor(team->monitor);
    work(context, helper->index);
    LockMonitor(team->monitor);
    if (--team->busy == 0) WakeMonitor(team->monitor, kRoundDone);
  }
  UnlockMonitor(team->monitor);
}

}  // namespace

WorkerTeam* StartWorkerTeam(unsigned helpers) {
  WorkerTeam* team = New<WorkerTeam>();
  if (team == nullptr) return nullptr;
  team->monitor = NewSystemMonitor();
  if (team->monitor == nullptr) {
    Delete(team);
    return nullptr;
  }
  if (helpers > kMaxTeamHelpers) helpers = kMaxTeamHelpers;
  for (unsigned i = 0; i < helpers; ++i) {
    Helper* helper = &team->helpers[team->helper_count];
    helper->team = team;
    helper->index = team->helper_count + 1;
    helper->thread = StartSystemThread(HelperMain, helper);
    if (helper->thread == nullptr) break;
    ++team->helper_count;
  }
  return team;
}

unsigned WorkerTeamHelpers(const WorkerTeam* team) { return team->helper_count; }

void BeginWorkerTeamRound(WorkerTeam* team, TeamWork work, void* context) {
  LockMonitor(team->monitor);
  team->work = work;
  team->context = context;
  team->busy = team->helper_count;
  ++team->round;
  WakeMonitor(team->monitor, kRoundStarted);
  UnlockMonitor(team->monitor);
}

void EndWorkerTeamRound(WorkerTeam* team) {
  LockMonitor(team->monitor);
  while (team->busy > 0) WaitMonitor(team->monitor, kRoundDone);
  UnlockMonitor(team->monitor);
}

void RunOnWorkerTeam(WorkerTeam* team, TeamWork work, void* context) {
  BeginWorkerTeamRound(team, work, context);
  work(context, 0);
  EndWorkerTeamRound(team);
}

void StopWorkerTeam(WorkerTeam* team) {
  if (team == nullptr) return;
  LockMonitor(team->monitor);
  team->stopping = true;
  WakeMonitor(team->monitor, kRoundStarted);
  UnlockMonitor(team->monitor);
  for (unsigned i = 0; i < team->helper_count; ++i) JoinSystemThread(team->helpers[i].thread);
  DeleteSystemMonitor(team->monitor);
  Delete(team);
}

}  // namespace ruvo
