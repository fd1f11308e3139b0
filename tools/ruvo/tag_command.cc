// `ruvo tag`: lists each stream's tag items as NAME=VALUE lines, or edits
// them. An edit writes the stream again under a temporary name beside it
// (created 0600 and exclusively) through the library's tag rewriter, gives it
// the original's owner, group, ACL and permission bits and swaps it with the
// original only while the name still leads to the file that was read: the
// frames and the integrity trailer's checks stay as they were.
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "batch.h"
#include "commands.h"
#include "file_modes.h"
#include "input_file.h"
#include "output_files.h"
#include "ruvo/ruvo.h"
#include "stream_check.h"
#include "temporary_names.h"
#include "test_hooks.h"

namespace ruvo {
namespace cli {
namespace {

using Decoder = std::unique_ptr<ruvo_decoder, decltype(&ruvo_decoder_destroy)>;

// Why a stream's head cannot be read, in the words `info` and `test` use.
std::string HeadFailure(ruvo_result result) {
  if (result == RUVO_ERROR_CORRUPT_STREAM) return "the stream's header or metadata block is damaged";
  return ruvo_result_string(result);
}

// One NAME=VALUE line per item, escaped as `info` escapes them.
std::string TagLines(const ruvo_decoder* decoder) {
  const bool terminal = ::isatty(STDOUT_FILENO) != 0;
  std::string text;
  for (const TagEntry& tag : ReadTags(decoder)) {
    AppendTagText(tag.key, tag.key_length, terminal, &text);
    text += "=";
    AppendTagValue(tag, terminal, &text);
    text += "\n";
  }
  return text;
}

FileOutcome ListTags(const std::string& name, bool with_name) {
  FileOutcome outcome;
  std::string problem;
  InputFile input;
  if (!input.Open(name, &problem)) {
    Failed(&outcome, name, problem);
    return outcome;
  }
  ruvo_decoder* opened = nullptr;
  const ruvo_result result = ruvo_decoder_create(input.NewSource(), &opened);
  Decoder decoder(opened, &ruvo_decoder_destroy);
  if (result != RUVO_RESULT_OK) {
    Failed(&outcome, name, HeadFailure(result));
    return outcome;
  }
  if (with_name) {
    outcome.out = "File: ";
    AppendTagText(name.data(), name.size(), ::isatty(STDOUT_FILENO) != 0, &outcome.out);
    outcome.out += "\n";
  }
  outcome.out += TagLines(decoder.get());
  return outcome;
}

// The file an edit replaces: a symbolic link's target, so that the link
// stays. The name is resolved once here; from then on the edit works on the
// folder and the file it opened, without following a link again.
std::string EditedPath(const std::string& name) {
  char resolved[PATH_MAX];
  return ::realpath(name.c_str(), resolved) != nullptr ? std::string(resolved) : name;
}

// Writes the input with the edits into temp, with the input's owner, group,
// ACL and permission bits at the end (0600 until then, so that nobody else
// reads it meanwhile). False with *why set.
bool WriteEdited(const std::vector<TagArgument>& tags, InputFile* input, TempFile* temp,
                 std::string* why) {
  const auto write_failure = [&](int error) {
    *why = "cannot write " + temp->path() + ": " + std::strerror(error);
    return false;
  };
  if (::fchmod(fileno(temp->file()), 0600) != 0) return write_failure(errno);
  std::vector<const char*> keys;
  std::vector<const char*> values;
  for (const TagArgument& tag : tags) {
    keys.push_back(tag.name.c_str());
    values.push_back(tag.remove ? nullptr : tag.value.c_str());
  }
  ruvo_sink* sink = ruvo_sink_file(temp->file());
  const ruvo_result result =
      sink == nullptr ? RUVO_ERROR_OUT_OF_MEMORY
                      : ruvo_stream_rewrite_tags(input->NewSource(), sink, keys.size(),
                                                 keys.data(), values.data());
  const int call_errno = errno;
  ruvo_sink_destroy(sink);
  switch (result) {
    case RUVO_RESULT_OK: break;
    case RUVO_ERROR_READ: *why = "cannot read the input: " + input->read_error(); return false;
    case RUVO_ERROR_WRITE: return write_failure(call_errno);
    case RUVO_ERROR_INTEGRITY:
      *why = "the stream's integrity trailer is missing or damaged";
      return false;
    case RUVO_ERROR_INVALID_ARGUMENT:
      *why = "the tag would exceed the 4 GiB a stream's metadata block holds";
      return false;
    default: *why = HeadFailure(result); return false;
  }
  if (std::fflush(temp->file()) != 0) return write_failure(errno);
  if (!KeepReplacedPermissions(fileno(temp->file()), input->descriptor(), input->status())) {
    *why = std::string("cannot give the edited file the original's rights: ") +
           std::strerror(errno);
    return false;
  }
  return true;
}

// Why a file is not edited before anything is written; "" when it may be.
std::string EditRefusal(const InputFile& input, bool force) {
  if (!input.is_regular()) return "tags are edited in a regular file only";
  if (input.status().st_nlink > 1 && !force) {
    return "refused: the file has " + std::to_string(input.status().st_nlink) +
           " names (hard links), which an edit would part; --force edits it under this "
           "name alone";
  }
  return "";
}

FileOutcome EditTags(const Options& options, const std::string& name) {
  FileOutcome outcome;
  if (name == kStandardStream) {
    Failed(&outcome, name, "tags are edited in a file; standard input cannot be");
    return outcome;
  }
  // One descriptor of the folder, one of the file, and every later step on
  // them: swapping a name meanwhile cannot make the edit replace another file.
  std::string problem;
  InputFile input;
  if (!input.Open(EditedPath(name), &problem, false)) {
    Failed(&outcome, name, problem);
    return outcome;
  }
  problem = EditRefusal(input, options.force);
  if (!problem.empty()) {
    Failed(&outcome, name, problem);
    return outcome;
  }
  RemoveStaleTemporaries(input.folder(), {input.leaf()});
  TempFile temp;
  if (!temp.CreateIn(input.folder(), input.leaf(), name,
                     "ruvo: " + name + ": interrupted, nothing changed\n", &problem)) {
    Failed(&outcome, name, problem);
    return outcome;
  }
  const bool written = WriteEdited(options.tags, &input, &temp, &problem);
  if (written && ActiveTestHook() == TestHook::kStopBeforeReplace) ::raise(SIGSTOP);
  if (!written ||
      !temp.CommitOver(input.leaf(), input.status(), name, &problem)) {
    Failed(&outcome, name, "tags not changed: " + problem);
    return outcome;
  }
  const size_t changes = options.tags.size();
  Succeeded(&outcome, name,
            "tags written (" + std::to_string(changes) + (changes == 1 ? " change)" : " changes)"),
            options.verbosity == Verbosity::kQuiet);
  return outcome;
}

}  // namespace

int RunTag(const Options& options) {
  ProgressDisplay progress(false);
  const bool edit = !options.tags.empty();
  // Edits go one file after the other; listings may run at once.
  const int workers = edit ? 1 : WorkerCount(options.jobs, options.files.size());
  const bool with_names = options.files.size() > 1;
  return RunBatch(options.files.size(), workers, &progress, [&](size_t index) {
    const std::string& name = options.files[index];
    return edit ? EditTags(options, name) : ListTags(name, with_names);
  });
}

}  // namespace cli
}  // namespace ruvo
