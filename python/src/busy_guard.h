// One native object serves one thread at a time. The GIL is released while it
// codes, so a second thread could otherwise enter the same decoder or encoder;
// the guard turns that into a RuntimeError instead of a data race.
#ifndef RUVO_PYTHON_BUSY_GUARD_H_
#define RUVO_PYTHON_BUSY_GUARD_H_

#include <atomic>

class BusyGuard {
 public:
  explicit BusyGuard(std::atomic<bool>& busy);
  ~BusyGuard();
  BusyGuard(const BusyGuard&) = delete;
  BusyGuard& operator=(const BusyGuard&) = delete;

 private:
  std::atomic<bool>& busy_;
};

#endif  // RUVO_PYTHON_BUSY_GUARD_H_
