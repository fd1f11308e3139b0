// Parses the command line into Options.
#include "args.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "option_table.h"
#include "ruvo/ruvo.h"

namespace ruvo {
namespace cli {
namespace {

// Compares exactly and case-sensitively, so "Encode" or "encoded" yields kNone, which Operand
// reports as an unknown command.
Command CommandFromName(const char* name) {
  if (std::strcmp(name, "encode") == 0) return Command::kEncode;
  if (std::strcmp(name, "decode") == 0) return Command::kDecode;
  if (std::strcmp(name, "record") == 0) return Command::kRecord;
  if (std::strcmp(name, "info") == 0) return Command::kInfo;
  if (std::strcmp(name, "test") == 0) return Command::kTest;
  if (std::strcmp(name, "tag") == 0) return Command::kTag;
  return Command::kNone;
}

// Ends every usage error: before a command is known it points to the general help, otherwise to
// that command's help, e.g. kEncode gives " (see 'ruvo encode --help')".
std::string HelpHint(Command command) {
  if (command == Command::kNone) return " (see 'ruvo --help')";
  return std::string(" (see 'ruvo ") + CommandName(command) + " --help')";
}

// A whole number from 1 to `most`, digits only.
bool ParseCount(const std::string& text, long most, long* count) {
  // The first-character test rejects what strtol alone would accept, such as " 4", "+4" or "-1";
  // errno catches values beyond long, the end test rejects trailing text like "4x", and "0" passes
  // the digits but fails the range.
  if (text.empty() || text[0] < '0' || text[0] > '9') return false;
  errno = 0;
  char* end = nullptr;
  const long value = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0') return false;
  if (value < 1 || value > most) return false;
  *count = value;
  return true;
}

// -o names a folder when it ends in '/' or is one.
bool IsFolder(const std::string& path) {
  struct stat status;
  // path.back() needs a non-empty path, which Apply guarantees before calling; stat follows
  // symbolic links, so a link to a folder counts, while a name that does not exist and lacks a
  // trailing '/' is a file.
  return path.back() == '/' || (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode));
}

// The rules between the files and the outputs named.
bool CheckFiles(const Options& options, std::string* error) {
  // Runs after the whole line is read, since options may come in any order relative to the files;
  // it reports only the first rule broken.
  const Command command = options.command;
  const size_t count = options.files.size();
  // Counts operands spelled exactly "-"; Parse sends them to the file list because an argument
  // shorter than two characters is never an option.
  const size_t stdin_count =
      static_cast<size_t>(std::count(options.files.begin(), options.files.end(), "-"));
  if (command == Command::kRecord && stdin_count > 0) {
    *error = "record writes a file; name it" + HelpHint(command);
    return false;
  }
  if (stdin_count > 1) {
    *error = "standard input ('-') can be read only once" + HelpHint(command);
    return false;
  }
  if (options.to_stdout && (!options.output.empty() || !options.output_dir.empty())) {
    *error = "-c/--stdout and -o/--output name two outputs" + HelpHint(command);
    return false;
  }
  if (!options.output_dir.empty() && stdin_count > 0) {
    *error = "standard input has no name to make an output name of; use -o FILE" +
             HelpHint(command);
    return false;
  }
  if (options.force && options.skip_existing) {
    *error = "--force and --skip-existing exclude each other" + HelpHint(command);
    return false;
  }
  // A rate or channel count of 0 means not given, since ParseCount stores only values from 1
  // upward.
  if (command == Command::kEncode && options.raw && (options.rate == 0 || options.channels == 0)) {
    *error = "--raw input needs --rate and --channels" + HelpHint(command);
    return false;
  }
  if (command == Command::kEncode && !options.raw && (options.rate != 0 || options.channels != 0)) {
    *error = "--rate and --channels describe --raw input; a WAV file states its own" +
             HelpHint(command);
    return false;
  }
  if (options.through_errors && options.keep_partial) {
    *error = "-F/--decode-through-errors and --keep-partial exclude each other" +
             HelpHint(command);
    return false;
  }
  // An output folder is exempt; e.g. "ruvo decode a b -o out.wav" fails with "-o/--output takes
  // one output, but 2 inputs were given".
  if ((options.to_stdout || !options.output.empty()) && count > 1) {
    *error = std::string(options.to_stdout ? "standard output" : "-o/--output") +
             " takes one output, but " + std::to_string(count) + " inputs were given" +
             HelpHint(command);
    return false;
  }
  return true;
}

// The name in lower case (ASCII), as tag keys compare.
std::string LowerAscii(std::string name) {
  // Only A to Z change; every other byte is kept, so the comparison with the reserved keys ignores
  // ASCII case alone.
  for (char& c : name) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return name;
}

// A tag name the library lets a caller write (ruvo_stream_rewrite_tags).
bool IsTagName(const std::string& name) {
  const std::string lower = LowerAscii(name);
  // Lowering both sides refuses the two reserved keys in any case; the length is counted in bytes,
  // and every byte must then be printable ASCII from 0x20 to 0x7E.
  if (name.size() < 2 || name.size() > 255 || lower == LowerAscii(RUVO_TRAILER_MARK_KEY) ||
      lower == LowerAscii(RUVO_WAV_CHUNKS_KEY)) {
    return false;
  }
  return std::all_of(name.begin(), name.end(), [](char c) { return c >= 0x20 && c <= 0x7E; });
}

// Reads the arguments one by one into the options.
class Parser {
 public:
  // Writes into the caller's Options as arguments arrive; it does not own them.
  explicit Parser(Options* options) : options_(options) {}

  // False with *error set when the command line is not understood.
  bool Parse(int argc, const char* const* argv, std::string* error);
  ParseOutcome outcome() const {
    // --help wins over --version when both are given.
    return help_ ? ParseOutcome::kHelp : version_ ? ParseOutcome::kVersion : ParseOutcome::kRun;
  }

 private:
  bool Operand(const std::string& arg, std::string* error);
  // "--name" or "--name=value"; the value may be the next argument.
  bool LongOption(const std::string& arg, std::string* error);
  // "-x", or letters combined: each flag, then at most one letter that takes
  // the rest of the argument, or the next one, as its value.
  bool ShortOptions(const std::string& arg, std::string* error);
  bool NextValue(const std::string& spelled, std::string* value, std::string* error);
  bool Apply(const OptionDef* option, const std::string& spelled, const std::string& value,
             std::string* error);
  bool Fail(const std::string& text, std::string* error) const {
    *error = text + HelpHint(options_->command);
    return false;
  }

  Options* options_;
  // Kept as members so NextValue can take the following argument as a value by advancing index_,
  // which Parse's loop then steps past.
  int argc_ = 0;
  const char* const* argv_ = nullptr;
  int index_ = 0;
  // Only recorded here; any later parse error still fails the whole line, since ParseCommandLine
  // checks Parse's result before the outcome.
  bool help_ = false;
  bool version_ = false;
  // -o, --output-dir and --seconds keep their own once-only markers; rate, channels and device use
  // their nonzero or non-empty field instead.
  bool has_output_ = false;
  bool has_seconds_ = false;
};

bool Parser::Parse(int argc, const char* const* argv, std::string* error) {
  argc_ = argc;
  argv_ = argv;
  bool options_ended = false;
  for (index_ = 1; index_ < argc; ++index_) {
    const std::string arg = argv[index_];
    bool understood = true;
    // A lone "-" is an operand, meaning standard input; after "--" every argument is an operand,
    // even "-x".
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      understood = Operand(arg, error);
    } else if (arg == "--") {
      options_ended = true;
    } else if (arg[1] == '-') {
      understood = LongOption(arg, error);
    } else {
      understood = ShortOptions(arg, error);
    }
    if (!understood) return false;
  }
  return true;
}

// The subcommand is the first argument that is not an option; before it only
// --help and --version are understood.
bool Parser::Operand(const std::string& arg, std::string* error) {
  // Once a command is set, every operand is a file, even one spelled like a command.
  if (options_->command != Command::kNone) {
    options_->files.push_back(arg);
    return true;
  }
  options_->command = CommandFromName(arg.c_str());
  if (options_->command == Command::kNone) return Fail("unknown command '" + arg + "'", error);
  return true;
}

bool Parser::LongOption(const std::string& arg, std::string* error) {
  const size_t equals = arg.find('=');
  // The name ends at the first '=': "--jobs=4" looks up "jobs" with value "4", while "--jobs 4"
  // takes the next argument; an unknown name reaches Apply as null so it reports the error.
  const OptionDef* option = FindLongOption(arg.substr(2, equals == std::string::npos
                                                             ? std::string::npos
                                                             : equals - 2));
  const std::string spelled = arg.substr(0, equals);
  if (equals == std::string::npos) {
    std::string value;
    // An unknown option takes no value, so the next argument is still read on its own.
    if (option != nullptr && option->takes_value && !NextValue(spelled, &value, error)) {
      return false;
    }
    return Apply(option, spelled, value, error);
  }
  // E.g. "--force=yes" is refused, while "--jobs=" passes an empty value that the option's own
  // check rejects.
  if (option != nullptr && !option->takes_value) {
    return Fail("option '" + spelled + "' takes no value", error);
  }
  return Apply(option, spelled, arg.substr(equals + 1), error);
}

bool Parser::ShortOptions(const std::string& arg, std::string* error) {
  // E.g. "-fj4" applies -f, then -j with value "4"; a letter taking a value ends the argument, and
  // "-j" alone takes the next one.
  for (size_t at = 1; at < arg.size(); ++at) {
    const OptionDef* option = FindShortOption(arg[at]);
    const std::string spelled = std::string("-") + arg[at];
    if (option == nullptr || !option->takes_value) {
      // Apply fails on a null option; quoting the whole argument only shapes the message.
      if (!Apply(option, option == nullptr ? arg : spelled, "", error)) return false;
      continue;
    }
    std::string value = arg.substr(at + 1);
    if (value.empty() && !NextValue(spelled, &value, error)) return false;
    return Apply(option, spelled, value, error);
  }
  return true;
}

bool Parser::NextValue(const std::string& spelled, std::string* value, std::string* error) {
  // The value may itself begin with '-', so "-o -" reaches Apply as standard output.
  if (index_ + 1 >= argc_) return Fail("option '" + spelled + "' needs a value", error);
  *value = argv_[++index_];
  return true;
}

bool Parser::Apply(const OptionDef* option, const std::string& spelled, const std::string& value,
                   std::string* error) {
  const Command command = options_->command;
  // Options are checked against the command seen so far, so one allowed only after a command fails
  // if it comes before it, with the message saying so.
  if (option == nullptr || (option->commands & CommandBit(command)) == 0) {
    return Fail(command == Command::kNone && option != nullptr
                    ? "option '" + spelled + "' belongs after a command"
                    : "unknown option '" + spelled + "'",
                error);
  }
  switch (option->id) {
    case OptionId::kOutput:
    case OptionId::kOutputDir:
      // An empty value is refused so has_output_ always matches a stored output.
      if (has_output_ || value.empty()) {
        return Fail("-o/--output and --output-dir name one output, once", error);
      }
      has_output_ = true;
      // The folder test runs now, against the file system at parse time; --output-dir is taken as
      // a folder without looking.
      if (option->id == OptionId::kOutputDir || (value != "-" && IsFolder(value))) {
        options_->output_dir = value;
      } else if (value == "-") {
        options_->to_stdout = true;
      } else {
        options_->output = value;
      }
      break;
    case OptionId::kStdout: options_->to_stdout = true; break;
    case OptionId::kForce: options_->force = true; break;
    case OptionId::kSkipExisting: options_->skip_existing = true; break;
    case OptionId::kDeleteInput: options_->delete_input = true; break;
    case OptionId::kVerify: options_->verify = true; break;
    case OptionId::kBest: options_->best = true; break;
    case OptionId::kAllowTruncated: options_->allow_truncated = true; break;
    case OptionId::kNoTrailer: options_->no_trailer = true; break;
    case OptionId::kKeepForeign: options_->keep_foreign = true; break;
    case OptionId::kTag:
    case OptionId::kSet:
    case OptionId::kRemove: {
      TagArgument tag;
      tag.remove = option->id == OptionId::kRemove;
      // For --remove the whole value is the name; otherwise the first '=' splits it, so "--set
      // ARTIST=A=B" stores name ARTIST and value "A=B", and a missing '=' leaves npos, which fails
      // below.
      const size_t equals = tag.remove ? value.size() : value.find('=');
      tag.name = value.substr(0, equals);
      if (equals == std::string::npos || !IsTagName(tag.name)) {
        return Fail(spelled + (tag.remove ? " needs NAME" : " needs NAME=VALUE") +
                        ": a NAME of 2 to 255 printable ASCII characters without '=', "
                        "other than " RUVO_TRAILER_MARK_KEY " and " RUVO_WAV_CHUNKS_KEY,
                    error);
      }
      if (!tag.remove) tag.value = value.substr(equals + 1);
      options_->tags.push_back(tag);
      break;
    }
    case OptionId::kKeepPartial: options_->keep_partial = true; break;
    case OptionId::kNoTags: options_->no_tags = true; break;
    case OptionId::kQuiet:
    case OptionId::kVerbose: {
      const Verbosity wanted =
          option->id == OptionId::kQuiet ? Verbosity::kQuiet : Verbosity::kVerbose;
      // Repeating the same flag is allowed; once verbosity has left kNormal, the other flag fails
      // whichever came first.
      if (options_->verbosity != Verbosity::kNormal && options_->verbosity != wanted) {
        return Fail("-q/--quiet and -v/--verbose exclude each other", error);
      }
      options_->verbosity = wanted;
      break;
    }
    case OptionId::kJobs: {
      long jobs = 0;
      if (!ParseCount(value, kMaxJobs, &jobs)) {
        return Fail("-j/--jobs needs a whole number from 1 to " + std::to_string(kMaxJobs), error);
      }
      options_->jobs = static_cast<int>(jobs);
      break;
    }
    case OptionId::kSkip:
      // has_skip refuses a second --skip; the flag passed to ParsePosition is true only for
      // --until, whose message allows counting from the end.
      if (options_->has_skip || !ParsePosition(value, false, &options_->skip)) {
        return Fail("--skip needs one position: samples per channel, or [[hh:]mm:]ss[.sss]",
                    error);
      }
      options_->has_skip = true;
      break;
    case OptionId::kUntil:
      if (options_->has_until || !ParsePosition(value, true, &options_->until)) {
        return Fail("--until needs one position: samples per channel, or [[hh:]mm:]ss[.sss], "
                    "either counted from the end after a '-'",
                    error);
      }
      options_->has_until = true;
      break;
    case OptionId::kSeconds:
      // The value goes straight into options_->seconds, so has_seconds_ alone marks a repeat.
      if (has_seconds_ || !ParseCount(value, kMaxRecordSeconds, &options_->seconds)) {
        return Fail("--seconds needs one whole number from 1 to " +
                        std::to_string(kMaxRecordSeconds),
                    error);
      }
      has_seconds_ = true;
      break;
    case OptionId::kRaw: options_->raw = true; break;
    case OptionId::kDecodeThroughErrors: options_->through_errors = true; break;
    case OptionId::kRate:
      // A nonzero rate marks a repeat, which holds because ParseCount never stores 0.
      if (options_->rate != 0 || !ParseCount(value, kMaxRate, &options_->rate)) {
        return Fail("--rate needs one whole number from 1 to " + std::to_string(kMaxRate), error);
      }
      break;
    case OptionId::kChannels:
      if (options_->channels != 0 || !ParseCount(value, kMaxChannels, &options_->channels)) {
        return Fail("--channels needs one whole number from 1 to " + std::to_string(kMaxChannels),
                    error);
      }
      break;
    case OptionId::kDevice:
      // An empty value is refused so that an empty device keeps meaning none given.
      if (!options_->device.empty() || value.empty()) {
        return Fail("--device needs one capture device name", error);
      }
      options_->device = value;
      break;
    case OptionId::kHelp: help_ = true; break;
    case OptionId::kVersion: version_ = true; break;
  }
  return true;
}

}  // namespace

// The inverse of CommandFromName; kNone falls through to the empty string.
const char* CommandName(Command command) {
  switch (command) {
    case Command::kEncode: return "encode";
    case Command::kDecode: return "decode";
    case Command::kRecord: return "record";
    case Command::kInfo: return "info";
    case Command::kTest: return "test";
    case Command::kTag: return "tag";
    case Command::kNone: break;
  }
  return "";
}

ParseOutcome ParseCommandLine(int argc, const char* const* argv, Options* options,
                              std::string* error) {
  *options = Options();
  Parser parser(options);
  if (!parser.Parse(argc, argv, error)) return ParseOutcome::kUsageError;
  // Help and version return before a command or files are required, so "ruvo --help" alone
  // succeeds.
  if (parser.outcome() != ParseOutcome::kRun) return parser.outcome();
  const Command command = options->command;
  if (command == Command::kNone) {
    *error = "no command given" + HelpHint(command);
    return ParseOutcome::kUsageError;
  }
  // For record the only operand is the WAV file to write, hence its own message.
  if (options->files.empty()) {
    *error = command == Command::kRecord ? "record needs the name of the WAV file to write" +
                                               HelpHint(command)
                                         : std::string("no input files") + HelpHint(command);
    return ParseOutcome::kUsageError;
  }
  if (command == Command::kRecord && options->files.size() > 1) {
    *error = "record writes one file; " + std::to_string(options->files.size()) +
             " were named" + HelpHint(command);
    return ParseOutcome::kUsageError;
  }
  return CheckFiles(*options, error) ? ParseOutcome::kRun : ParseOutcome::kUsageError;
}

}  // namespace cli
}  // namespace ruvo
