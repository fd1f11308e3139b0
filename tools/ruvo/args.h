// The command line: a subcommand, its options and its files. Options may stand
// before, between or after the files; short ones may be combined ("-qf",
// "-fo out.ruvo", "-j4"); "--" ends them.
#ifndef RUVO_TOOLS_RUVO_ARGS_H_
#define RUVO_TOOLS_RUVO_ARGS_H_

#include <cstdio>
#include <string>
#include <vector>

#include "position.h"

namespace ruvo {
namespace cli {

enum class Command { kNone, kEncode, kDecode, kRecord, kInfo, kTest, kTag, kScan };

enum class Verbosity {
  kQuiet,    // -q: only failures
  kNormal,   // one line per file
  kVerbose,  // -v: the library's whole report, then the line
};

// Most files that -j/--jobs runs at once; each holds a temporary output.
constexpr int kMaxJobs = 64;

// Longest recording that --seconds accepts: 72 hours (a WAV output stops
// earlier where its 32-bit sizes end).
constexpr long kMaxRecordSeconds = 72L * 3600;

// One tag given on the command line: encode --tag/-T NAME=VALUE, tag
// --set=NAME=VALUE or --remove=NAME.
struct TagArgument {
  std::string name;
  std::string value;
  bool remove = false;
};
// Limits of --rate and --channels: what a stream header holds.
constexpr long kMaxRate = 2147483647L;
constexpr long kMaxChannels = 255;

struct Options {
  Command command = Command::kNone;
  std::vector<std::string> files;
  std::string output;        // -o/--output naming a file, empty when not given
  std::string output_dir;    // --output-dir, or -o naming a folder (ending in '/' or existing)
  bool to_stdout = false;    // -c/--stdout or -o -: the output goes to standard output
  Verbosity verbosity = Verbosity::kNormal;
  bool force = false;        // -f/--force: replace existing outputs
  bool skip_existing = false;  // --skip-existing: leave inputs whose output exists
  bool delete_input = false;   // --delete-input: remove each input once its output is in place
  bool verify = false;       // encode --verify
  bool best = false;         // encode --best: the encoder's smallest-stream search
  bool allow_truncated = false;  // encode --allow-truncated: a cut data chunk is no failure
  bool no_trailer = false;   // encode --no-trailer: a stream without the integrity trailer
  bool keep_foreign = false;  // encode --keep-foreign-metadata: every chunk besides the samples
  std::vector<TagArgument> tags;  // encode --tag, tag --set and --remove, in order
  bool keep_partial = false;  // decode --keep-partial
  bool no_tags = false;      // decode --no-tags: no LIST/INFO chunk in the WAV file
  bool has_skip = false;     // decode --skip: the first sample written
  Position skip;
  bool has_until = false;    // decode --until: the sample the output stops in front of
  Position until;
  int jobs = 0;              // -j/--jobs: files at once; 0 for one per processor
  long seconds = 0;          // record --seconds; 0 records until Ctrl-C
  bool raw = false;          // --raw: 16-bit little-endian interleaved PCM in place of WAV
  long rate = 0;             // --rate: samples per second per channel; 0 when not given
  long channels = 0;         // --channels; 0 when not given
  bool through_errors = false;  // decode -F: damaged frames become silence, the rest goes on
  std::string device;        // record --device: the capture device's name; empty for the default
  bool album = false;        // scan/encode --album: the album's gain over every file too
  bool write = false;        // scan --write: store the ReplayGain tag items
  bool replay_gain = false;  // encode --replay-gain: measure each output and store its gain
};

enum class ParseOutcome {
  kRun,         // *options holds a command to run
  kHelp,        // print the help of options->command (kNone: the overview)
  kVersion,     // print the version
  kUsageError,  // *error says what is wrong
};

ParseOutcome ParseCommandLine(int argc, const char* const* argv, Options* options,
                              std::string* error);

// The help of one subcommand, or the overview for kNone.
void PrintHelp(Command command, FILE* out);
void PrintVersion(FILE* out);
// The subcommand's name as typed ("encode"), or "" for kNone.
const char* CommandName(Command command);

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_ARGS_H_
