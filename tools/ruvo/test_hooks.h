// Faults that the end-to-end tests inject into a running tool. Only the test
// build of the tool (ruvo_hooked, never installed) reads RUVO_CLI_TEST_HOOK;
// in the installed `ruvo` ActiveTestHook() is always kNone.
#ifndef RUVO_TOOLS_RUVO_TEST_HOOKS_H_
#define RUVO_TOOLS_RUVO_TEST_HOOKS_H_

#include <cstdio>

namespace ruvo {
namespace cli {

enum class TestHook {
  kNone,
  kFlipStreamBit,   // "flip-stream-bit": flips one bit of the stream written, at
                    // a place where the stream still decodes but to other
                    // samples, before --verify reads it back
  kTruncateStream,  // "truncate-stream": cuts the written stream inside its last
                    // frame, before --verify reads it back
  kHoldAfterCall,   // "hold": waits up to 30 seconds after the library call, with
                    // the temporary output in place, so a test can send a signal
  kSmallWavLimit,   // "small-wav-limit": a recording to WAV stops at one second
                    // in place of the 4 GiB of the format's 32-bit sizes
  kStopBeforeReplace,  // "stop-before-replace": a tag edit stops itself (SIGSTOP)
                       // with the edited file written, before it takes the
                       // original's place, so that a test can change the name
                       // meanwhile and let it go on (SIGCONT)
};

TestHook ActiveTestHook();

// Applies kFlipStreamBit or kTruncateStream to the stream in `file` (open for
// reading and writing). False when the stream offers no place for the fault.
bool CorruptStream(TestHook hook, FILE* file);

// kHoldAfterCall: sleeps until a signal ends the process or 30 s have passed.
void HoldForSignal();

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_TEST_HOOKS_H_
