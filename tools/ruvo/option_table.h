// The options of the command line: their names, whether they take a value,
// and which subcommands accept them.
#ifndef RUVO_TOOLS_RUVO_OPTION_TABLE_H_
#define RUVO_TOOLS_RUVO_OPTION_TABLE_H_

#include <cstddef>
#include <string>

#include "args.h"

namespace ruvo {
namespace cli {

enum class OptionId {
  kOutput,
  kOutputDir,
  kStdout,
  kForce,
  kSkipExisting,
  kDeleteInput,
  kVerify,
  kBest,
  kAllowTruncated,
  kNoTrailer,
  kTag,
  kKeepForeign,
  kSet,
  kRemove,
  kKeepPartial,
  kNoTags,
  kSkip,
  kUntil,
  kQuiet,
  kVerbose,
  kJobs,
  kSeconds,
  kHelp,
  kVersion,
  kRaw,
  kRate,
  kChannels,
  kDecodeThroughErrors,
  kDevice,
};

struct OptionDef {
  OptionId id;
  const char* long_name;  // without the leading "--"
  char short_name;        // 0 when there is none
  bool takes_value;
  unsigned commands;      // bit mask of the subcommands that accept it
};

constexpr unsigned CommandBit(Command command) { return 1u << static_cast<unsigned>(command); }

// The option called --`name`, or the one whose letter is `letter`; null when
// there is none.
const OptionDef* FindLongOption(const std::string& name);
const OptionDef* FindShortOption(char letter);

// Every option, for the checks that keep the man page and the shell
// completion in step with the command.
struct OptionList {
  const OptionDef* begin() const { return first; }
  const OptionDef* end() const { return first + count; }
  const OptionDef* first;
  size_t count;
};
OptionList AllOptions();

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_OPTION_TABLE_H_
