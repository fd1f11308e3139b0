// Ctrl-C and termination signals. The library's encode and decode calls run to
// their end and cannot be stopped cleanly from outside, so the handler does not
// wait for them: it unlinks the temporary outputs registered here, writes each
// one's line and ends the process at once with 128 + the signal number (130
// for Ctrl-C). The library's open files die with the process; nothing that the
// handler removed can reappear, because the library writes only through the
// file it already opened, whose name is gone.
//
// A recording is the exception: there Ctrl-C is the way to end it, so the
// handler only raises a flag that the recording loop watches.
#ifndef RUVO_TOOLS_RUVO_INTERRUPT_H_
#define RUVO_TOOLS_RUVO_INTERRUPT_H_

#include <signal.h>

#include <string>

namespace ruvo {
namespace cli {

// At most this many temporary files exist at once: one per parallel job.
constexpr int kMaxTempSlots = 64;

// Installs the handler for SIGINT, SIGTERM and SIGHUP.
void InstallInterruptHandlers();

// Registers a temporary file for removal by the handler, with the line the
// handler then writes (usually "ruvo: FILE: interrupted, nothing written\n").
// Returns its slot, or -1 when no slot is free or the name is too long to keep
// (the caller then refuses to create the file). Any thread may call it.
int RegisterTempPath(const std::string& path, const std::string& line);
void ReleaseTempSlot(int slot);

// In stop mode a signal only sets the flag that Interrupted() reads.
void SetStopMode(bool stop_mode);
bool Interrupted();

// Blocks the handled signals on this thread while a finished output is put in
// place and its slot released, so that a signal cannot remove a name that has
// just become the final output.
class SignalBlock {
 public:
  SignalBlock();
  ~SignalBlock();
  SignalBlock(const SignalBlock&) = delete;
  SignalBlock& operator=(const SignalBlock&) = delete;

 private:
  sigset_t previous_;
};

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_INTERRUPT_H_
