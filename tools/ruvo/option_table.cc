/*
 * A fixed table lists each option's long name, optional letter, whether it takes a value, and a
 * bit mask of the subcommands that accept it. Lookups scan the table in order by long name or by
 * letter and return the first matching row. AllOptions exposes the whole table for iteration by
 * range-for.
 */
#include "option_table.h"

namespace ruvo {
namespace cli {
namespace {

constexpr unsigned kEncode = CommandBit(Command::kEncode);
constexpr unsigned kDecode = CommandBit(Command::kDecode);
// Each mask ORs CommandBit values, one bit per Command enumerator. A parser accepts an option when
// the current subcommand's bit is set in the option's mask.
constexpr unsigned kCodec = kEncode | kDecode;
constexpr unsigned kReaders = CommandBit(Command::kInfo) | CommandBit(Command::kTest);
constexpr unsigned kTagCommand = CommandBit(Command::kTag);
// It includes kNone, the state before a subcommand has been named, so --help and --version are
// accepted there.
constexpr unsigned kAll = CommandBit(Command::kNone) | kCodec | kReaders |
                          CommandBit(Command::kRecord) | kTagCommand;

// Lookups return the first match, so long names and letters must each be unique here. Letters
// compare case-sensitively, so 'v' and 'V' stay distinct.
constexpr OptionDef kOptionDefs[] = {
    {OptionId::kOutput, "output", 'o', true, kCodec},
    {OptionId::kOutputDir, "output-dir", 0, true, kCodec},
    {OptionId::kStdout, "stdout", 'c', false, kCodec},
    {OptionId::kForce, "force", 'f', false,
     kCodec | CommandBit(Command::kRecord) | kTagCommand},
    {OptionId::kSkipExisting, "skip-existing", 0, false, kCodec},
    {OptionId::kDeleteInput, "delete-input", 0, false, kCodec},
    {OptionId::kVerify, "verify", 'V', false, kEncode},
    {OptionId::kBest, "best", 0, false, kEncode},
    {OptionId::kAllowTruncated, "allow-truncated", 0, false, kEncode},
    {OptionId::kNoTrailer, "no-trailer", 0, false, kEncode},
    {OptionId::kTag, "tag", 'T', true, kEncode},
    {OptionId::kKeepForeign, "keep-foreign-metadata", 0, false, kEncode},
    {OptionId::kSet, "set", 0, true, kTagCommand},
    {OptionId::kRemove, "remove", 0, true, kTagCommand},
    {OptionId::kKeepPartial, "keep-partial", 0, false, kDecode},
    {OptionId::kNoTags, "no-tags", 0, false, kDecode},
    {OptionId::kSkip, "skip", 0, true, kDecode},
    {OptionId::kUntil, "until", 0, true, kDecode},
    {OptionId::kQuiet, "quiet", 'q', false, kCodec | kReaders | kTagCommand},
    {OptionId::kVerbose, "verbose", 'v', false, kCodec | CommandBit(Command::kTest)},
    {OptionId::kJobs, "jobs", 'j', true, kCodec | kReaders},
    {OptionId::kSeconds, "seconds", 0, true, CommandBit(Command::kRecord)},
    {OptionId::kHelp, "help", 'h', false, kAll},
    {OptionId::kVersion, "version", 0, false, kAll},
    {OptionId::kRaw, "raw", 0, false, kCodec},
    {OptionId::kRate, "rate", 0, true, kEncode | CommandBit(Command::kRecord)},
    {OptionId::kChannels, "channels", 0, true, kEncode | CommandBit(Command::kRecord)},
    {OptionId::kDecodeThroughErrors, "decode-through-errors", 'F', false, kDecode},
    {OptionId::kDevice, "device", 0, true, CommandBit(Command::kRecord)},
};

}  // namespace

const OptionDef* FindLongOption(const std::string& name) {
  for (const OptionDef& option : kOptionDefs) {
    if (name == option.long_name) return &option;
  }
  return nullptr;
}

// The count is derived from the array's size, so adding a row needs no other change.
OptionList AllOptions() { return {kOptionDefs, sizeof(kOptionDefs) / sizeof(kOptionDefs[0])}; }

const OptionDef* FindShortOption(char letter) {
  for (const OptionDef& option : kOptionDefs) {
    // The nonzero check keeps a NUL letter from matching the many rows that have no letter.
    if (option.short_name != 0 && option.short_name == letter) return &option;
  }
  return nullptr;
}

}  // namespace cli
}  // namespace ruvo
