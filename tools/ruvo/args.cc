// Parses the command line into Options.
#include "args.h"

#include <sys/stat.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>

namespace ruvo {
namespace cli {
namespace {

enum class OptionId {
  kOutput,
  kOutputDir,
  kStdout,
  kForce,
  kSkipExisting,
  kDeleteInput,
  kVerify,
  kKeepPartial,
  kQuiet,
  kVerbose,
  kJobs,
  kSeconds,
  kHelp,
  kVersion,
};

struct OptionDef {
  OptionId id;
  const char* long_name;  // without the leading "--"
  char short_name;        // 0 when there is none
  bool takes_value;
  unsigned commands;      // bit mask of the subcommands that accept it
};

constexpr unsigned Bit(Command command) { return 1u << static_cast<unsigned>(command); }
constexpr unsigned kAllCommands =
    Bit(Command::kNone) | Bit(Command::kEncode) | Bit(Command::kDecode) |
    Bit(Command::kRecord) | Bit(Command::kInfo) | Bit(Command::kTest);

constexpr OptionDef kOptionDefs[] = {
    {OptionId::kOutput, "output", 'o', true, Bit(Command::kEncode) | Bit(Command::kDecode)},
    {OptionId::kOutputDir, "output-dir", 0, true, Bit(Command::kEncode) | Bit(Command::kDecode)},
    {OptionId::kStdout, "stdout", 'c', false, Bit(Command::kEncode) | Bit(Command::kDecode)},
    {OptionId::kForce, "force", 'f', false,
     Bit(Command::kEncode) | Bit(Command::kDecode) | Bit(Command::kRecord)},
    {OptionId::kSkipExisting, "skip-existing", 0, false,
     Bit(Command::kEncode) | Bit(Command::kDecode)},
    {OptionId::kDeleteInput, "delete-input", 0, false,
     Bit(Command::kEncode) | Bit(Command::kDecode)},
    {OptionId::kVerify, "verify", 0, false, Bit(Command::kEncode)},
    {OptionId::kKeepPartial, "keep-partial", 0, false, Bit(Command::kDecode)},
    {OptionId::kQuiet, "quiet", 'q', false,
     Bit(Command::kEncode) | Bit(Command::kDecode) | Bit(Command::kInfo) | Bit(Command::kTest)},
    {OptionId::kVerbose, "verbose", 'v', false,
     Bit(Command::kEncode) | Bit(Command::kDecode) | Bit(Command::kTest)},
    {OptionId::kJobs, "jobs", 'j', true,
     Bit(Command::kEncode) | Bit(Command::kDecode) | Bit(Command::kInfo) | Bit(Command::kTest)},
    {OptionId::kSeconds, "seconds", 0, true, Bit(Command::kRecord)},
    {OptionId::kHelp, "help", 'h', false, kAllCommands},
    {OptionId::kVersion, "version", 0, false, kAllCommands},
};

Command CommandFromName(const char* name) {
  if (std::strcmp(name, "encode") == 0) return Command::kEncode;
  if (std::strcmp(name, "decode") == 0) return Command::kDecode;
  if (std::strcmp(name, "record") == 0) return Command::kRecord;
  if (std::strcmp(name, "info") == 0) return Command::kInfo;
  if (std::strcmp(name, "test") == 0) return Command::kTest;
  return Command::kNone;
}

std::string HelpHint(Command command) {
  if (command == Command::kNone) return " (see 'ruvo --help')";
  return std::string(" (see 'ruvo ") + CommandName(command) + " --help')";
}

// Finds the option that `arg` names: "--name", "--name=value", "-x" or "-xvalue".
// *inline_value receives the text after "=" or after the short letter.
const OptionDef* FindOption(const std::string& arg, std::string* inline_value,
                             bool* has_inline_value) {
  *has_inline_value = false;
  if (arg.compare(0, 2, "--") == 0) {
    const size_t equals = arg.find('=');
    const std::string name = arg.substr(2, equals == std::string::npos ? std::string::npos
                                                                        : equals - 2);
    for (const OptionDef& option : kOptionDefs) {
      if (name != option.long_name) continue;
      if (equals != std::string::npos) {
        *inline_value = arg.substr(equals + 1);
        *has_inline_value = true;
      }
      return &option;
    }
    return nullptr;
  }
  for (const OptionDef& option : kOptionDefs) {
    if (option.short_name == 0 || arg[1] != option.short_name) continue;
    if (arg.size() > 2) {
      if (!option.takes_value) return nullptr;  // "-fx": letters are not bundled
      *inline_value = arg.substr(2);
      *has_inline_value = true;
    }
    return &option;
  }
  return nullptr;
}

// A whole number from 1 to `most`, digits only.
bool ParseCount(const std::string& text, long most, long* count) {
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
  return path.back() == '/' || (::stat(path.c_str(), &status) == 0 && S_ISDIR(status.st_mode));
}

// The rules between the files and the outputs named.
bool CheckFiles(const Options& options, std::string* error) {
  const Command command = options.command;
  const size_t count = options.files.size();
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
  if ((options.to_stdout || !options.output.empty()) && count > 1) {
    *error = std::string(options.to_stdout ? "standard output" : "-o/--output") +
             " takes one output, but " + std::to_string(count) + " inputs were given" +
             HelpHint(command);
    return false;
  }
  return true;
}

}  // namespace

const char* CommandName(Command command) {
  switch (command) {
    case Command::kEncode: return "encode";
    case Command::kDecode: return "decode";
    case Command::kRecord: return "record";
    case Command::kInfo: return "info";
    case Command::kTest: return "test";
    case Command::kNone: break;
  }
  return "";
}

ParseOutcome ParseCommandLine(int argc, const char* const* argv, Options* options,
                              std::string* error) {
  *options = Options();
  // The subcommand is the first argument that is not an option; before it only
  // --help and --version are understood.
  Command& command = options->command;
  bool help = false;
  bool version = false;
  bool has_output = false;
  bool has_seconds = false;
  bool options_ended = false;
  for (int index = 1; index < argc; ++index) {
    const std::string arg = argv[index];
    if (options_ended || arg.size() < 2 || arg[0] != '-') {
      if (command == Command::kNone) {
        command = CommandFromName(arg.c_str());
        if (command == Command::kNone) {
          *error = "unknown command '" + arg + "'" + HelpHint(command);
          return ParseOutcome::kUsageError;
        }
        continue;
      }
      options->files.push_back(arg);
      continue;
    }
    if (arg == "--") {
      options_ended = true;
      continue;
    }
    std::string value;
    bool has_value = false;
    const OptionDef* option = FindOption(arg, &value, &has_value);
    if (option == nullptr || (option->commands & Bit(command)) == 0) {
      *error = command == Command::kNone && option != nullptr
                   ? "option '" + arg + "' belongs after a command" + HelpHint(command)
                   : "unknown option '" + arg + "'" + HelpHint(command);
      return ParseOutcome::kUsageError;
    }
    if (option->takes_value && !has_value) {
      if (index + 1 >= argc) {
        *error = "option '" + arg + "' needs a value" + HelpHint(command);
        return ParseOutcome::kUsageError;
      }
      value = argv[++index];
    } else if (!option->takes_value && has_value) {
      *error = "option '--" + std::string(option->long_name) + "' takes no value" +
               HelpHint(command);
      return ParseOutcome::kUsageError;
    }
    switch (option->id) {
      case OptionId::kOutput:
        if (has_output) {
          *error = "-o/--output given twice" + HelpHint(command);
          return ParseOutcome::kUsageError;
        }
        if (value.empty()) {
          *error = "-o/--output needs a file name" + HelpHint(command);
          return ParseOutcome::kUsageError;
        }
        has_output = true;
        if (value == "-") {
          options->to_stdout = true;
        } else if (IsFolder(value)) {
          options->output_dir = value;
        } else {
          options->output = value;
        }
        break;
      case OptionId::kOutputDir:
        if (has_output || value.empty()) {
          *error = "--output-dir needs one folder, and no other -o/--output" + HelpHint(command);
          return ParseOutcome::kUsageError;
        }
        has_output = true;
        options->output_dir = value;
        break;
      case OptionId::kStdout: options->to_stdout = true; break;
      case OptionId::kSkipExisting: options->skip_existing = true; break;
      case OptionId::kDeleteInput: options->delete_input = true; break;
      case OptionId::kForce: options->force = true; break;
      case OptionId::kVerify: options->verify = true; break;
      case OptionId::kKeepPartial: options->keep_partial = true; break;
      case OptionId::kQuiet:
      case OptionId::kVerbose: {
        const Verbosity wanted =
            option->id == OptionId::kQuiet ? Verbosity::kQuiet : Verbosity::kVerbose;
        if (options->verbosity != Verbosity::kNormal && options->verbosity != wanted) {
          *error = "-q/--quiet and -v/--verbose exclude each other" + HelpHint(command);
          return ParseOutcome::kUsageError;
        }
        options->verbosity = wanted;
        break;
      }
      case OptionId::kSeconds:
        if (has_seconds || !ParseCount(value, kMaxRecordSeconds, &options->seconds)) {
          *error = "--seconds needs one whole number from 1 to " +
                   std::to_string(kMaxRecordSeconds) + HelpHint(command);
          return ParseOutcome::kUsageError;
        }
        has_seconds = true;
        break;
      case OptionId::kJobs: {
        long jobs = 0;
        if (!ParseCount(value, kMaxJobs, &jobs)) {
          *error = "-j/--jobs needs a whole number from 1 to " + std::to_string(kMaxJobs) +
                   HelpHint(command);
          return ParseOutcome::kUsageError;
        }
        options->jobs = static_cast<int>(jobs);
        break;
      }
      case OptionId::kHelp: help = true; break;
      case OptionId::kVersion: version = true; break;
    }
  }
  if (help) return ParseOutcome::kHelp;
  if (version) return ParseOutcome::kVersion;
  if (command == Command::kNone) {
    *error = "no command given" + HelpHint(command);
    return ParseOutcome::kUsageError;
  }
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
