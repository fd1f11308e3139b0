// Files one after the other, or on worker threads, printed in their order.
#include "batch.h"

#include <sched.h>

#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <mutex>
#include <thread>
#include <vector>

#include "args.h"
#include "interrupt.h"

namespace ruvo {
namespace cli {
namespace {

static_assert(kMaxJobs <= kMaxTempSlots, "each job may hold a temporary output");

// The processors this process may run on.
int ProcessorCount() {
  cpu_set_t set;
  if (::sched_getaffinity(0, sizeof(set), &set) == 0 && CPU_COUNT(&set) > 0) {
    return CPU_COUNT(&set);
  }
  const unsigned count = std::thread::hardware_concurrency();
  return count > 0 ? static_cast<int>(count) : 1;
}

class Printer {
 public:
  Printer(size_t count, ProgressDisplay* progress) : count_(count), progress_(progress) {}

  void Print(const FileOutcome& outcome) {
    if (!outcome.out.empty()) {
      if (printed_out_) std::fputc('\n', stdout);
      std::fputs(outcome.out.c_str(), stdout);
      std::fflush(stdout);
      printed_out_ = true;
    }
    progress_->WriteOver(outcome.err);
    if (!outcome.ok) ++failed_;
  }

  int Finish() const {
    if (failed_ == 0) return kExitOk;
    if (count_ > 1) {
      progress_->WriteOver("ruvo: " + std::to_string(failed_) + " of " + std::to_string(count_) +
                           " files failed\n");
    }
    return kExitFailed;
  }

 private:
  const size_t count_;
  ProgressDisplay* progress_;
  bool printed_out_ = false;
  size_t failed_ = 0;
};

// Workers take the next file as they come free; the calling thread prints
// the outcomes in order as they become ready.
void RunOnWorkers(size_t count, int workers, const FileJob& job, Printer* printer) {
  std::vector<FileOutcome> outcomes(count);
  std::vector<bool> ready(count, false);
  std::mutex mutex;
  std::condition_variable finished;
  std::atomic<size_t> next(0);
  std::vector<std::thread> threads;
  for (int worker = 0; worker < workers; ++worker) {
    threads.emplace_back([&] {
      for (size_t index; (index = next++) < count;) {
        FileOutcome outcome = job(index);
        std::lock_guard<std::mutex> lock(mutex);
        outcomes[index] = std::move(outcome);
        ready[index] = true;
        finished.notify_all();
      }
    });
  }
  for (size_t index = 0; index < count; ++index) {
    FileOutcome outcome;
    {
      std::unique_lock<std::mutex> lock(mutex);
      finished.wait(lock, [&] { return ready[index]; });
      outcome = std::move(outcomes[index]);
    }
    printer->Print(outcome);
  }
  for (std::thread& thread : threads) thread.join();
}

}  // namespace

int WorkerCount(int jobs, size_t count) {
  size_t workers = jobs > 0 ? static_cast<size_t>(jobs) : static_cast<size_t>(ProcessorCount());
  if (workers > static_cast<size_t>(kMaxJobs)) workers = kMaxJobs;
  if (workers > count) workers = count;
  return workers > 0 ? static_cast<int>(workers) : 1;
}

int ThreadsPerFile(int jobs, int workers) {
  int total = jobs > 0 ? jobs : ProcessorCount();
  if (total > kMaxJobs) total = kMaxJobs;
  const int threads = workers > 0 ? total / workers : total;
  return threads > 1 ? threads : 1;
}

int RunBatch(size_t count, int workers, ProgressDisplay* progress, const FileJob& job) {
  Printer printer(count, progress);
  if (workers <= 1) {
    for (size_t index = 0; index < count; ++index) printer.Print(job(index));
  } else {
    RunOnWorkers(count, workers, job, &printer);
  }
  return printer.Finish();
}

}  // namespace cli
}  // namespace ruvo
