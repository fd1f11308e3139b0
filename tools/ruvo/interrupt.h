// Ctrl-C and termination signals. The library's encode and decode calls run to
// their end and cannot be stopped cleanly from outside, so the tool does not
// wait for them. Every thread runs with the handled signals blocked; one
// watcher thread takes them with sigwait, and, being an ordinary thread, may
// take locks: it stops new temporary files from being made or renamed into
// place, unlinks those registered here, lets the files that were already
// being finished end, prints the lines of every file that completed, writes
// each unfinished file's line and ends the process with 128 + the signal
// number (130 for Ctrl-C). The library's open files die with the process.
//
// A signal that was ignored when the process started (nohup) stays ignored.
//
// A recording is the exception: there Ctrl-C is the way to end it, so the
// watcher only raises a flag that the recording loop watches.
#ifndef RUVO_TOOLS_RUVO_INTERRUPT_H_
#define RUVO_TOOLS_RUVO_INTERRUPT_H_

#include <signal.h>

#include <functional>
#include <mutex>
#include <string>

namespace ruvo {
namespace cli {

// At most this many temporary files exist at once: one per parallel job.
constexpr int kMaxTempSlots = 64;

// Blocks SIGINT, SIGTERM and SIGHUP (those not ignored at start-up) on the
// calling thread, which every later thread inherits, and starts the watcher.
// Call it before any other thread starts.
void InstallInterruptHandlers();

// Held while a temporary file is made and registered, and while one is
// renamed into place and released: the watcher takes it before it removes
// anything, so a file is either registered (and removed) or not yet made.
std::unique_lock<std::mutex> LockTemporaries();

// Registers a temporary file, `name` inside the folder `folder_fd` (AT_FDCWD
// for a path), for removal by the watcher, with the line it then writes
// (usually "ruvo: FILE: interrupted, nothing written\n"). The caller holds
// LockTemporaries() and makes the file only after this succeeds. Returns its
// slot, or -1 when no slot is free, the name is too long to keep, or a signal
// came already (Interrupted()).
int RegisterTemporary(int folder_fd, const std::string& name, const std::string& line);
// Releases a slot; the caller holds LockTemporaries() or passes locked=false.
void ReleaseTempSlot(int slot, bool locked = false);

// A file that put its output in place calls this (holding LockTemporaries());
// the watcher then waits, briefly, for EndFinishing on the same thread, which
// comes once the file's line is handed on, so that the line is printed.
void BeginFinishing();
void EndFinishing();

// Prints the lines of the files that completed; the watcher calls it before
// the lines of the unfinished files. Set by the batch that prints them.
void SetCompletedLinesPrinter(std::function<void()> printer);

// In stop mode a signal only sets the flag that StopRequested() reads.
void SetStopMode(bool stop_mode);
bool StopRequested();
// A signal came outside stop mode: the run is ending.
bool Interrupted();

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_INTERRUPT_H_
