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

  // Prints one outcome; any thread, one at a time.
  void Print(const FileOutcome& outcome) {
    std::lock_guard<std::mutex> lock(mutex_);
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
  std::mutex mutex_;
  bool printed_out_ = false;
  size_t failed_ = 0;
};

// The outcomes of files run on workers, and which of them are printed.
struct Outcomes {
  explicit Outcomes(size_t count) : done(count), ready(count, false), printed(count, false) {}
  std::mutex mutex;
  std::condition_variable finished;
  std::vector<FileOutcome> done;
  std::vector<bool> ready;
  std::vector<bool> printed;
};

// Takes the outcome of file `index` for printing once it is ready; false
// when it was printed already (by the signal watcher).
bool TakeOutcome(Outcomes* outcomes, size_t index, FileOutcome* outcome) {
  std::unique_lock<std::mutex> lock(outcomes->mutex);
  outcomes->finished.wait(lock, [&] { return outcomes->ready[index]; });
  if (outcomes->printed[index]) return false;
  outcomes->printed[index] = true;
  *outcome = std::move(outcomes->done[index]);
  return true;
}

// Workers take the next file as they come free; the calling thread prints
// the outcomes in order as they become ready. A signal has every outcome that
// is ready but not yet printed printed at once.
void RunOnWorkers(size_t count, int workers, const FileJob& job, Printer* printer) {
  Outcomes outcomes(count);
  std::atomic<size_t> next(0);
  SetCompletedLinesPrinter([&] {
    for (size_t index = 0; index < count; ++index) {
      FileOutcome outcome;
      {
        std::lock_guard<std::mutex> lock(outcomes.mutex);
        if (!outcomes.ready[index] || outcomes.printed[index]) continue;
        outcomes.printed[index] = true;
        outcome = std::move(outcomes.done[index]);
      }
      printer->Print(outcome);
    }
  });
  std::vector<std::thread> threads;
  for (int worker = 0; worker < workers; ++worker) {
    threads.emplace_back([&] {
      for (size_t index; (index = next++) < count;) {
        FileOutcome outcome = job(index);
        std::lock_guard<std::mutex> lock(outcomes.mutex);
        outcomes.done[index] = std::move(outcome);
        outcomes.ready[index] = true;
        outcomes.finished.notify_all();
        EndFinishing();
      }
    });
  }
  for (size_t index = 0; index < count; ++index) {
    FileOutcome outcome;
    if (TakeOutcome(&outcomes, index, &outcome)) printer->Print(outcome);
  }
  for (std::thread& thread : threads) thread.join();
  SetCompletedLinesPrinter(nullptr);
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
    for (size_t index = 0; index < count; ++index) {
      printer.Print(job(index));
      EndFinishing();
    }
  } else {
    RunOnWorkers(count, workers, job, &printer);
  }
  return printer.Finish();
}

}  // namespace cli
}  // namespace ruvo
