// Runs the `ruvo` command as a child process in a given folder and collects
// its exit status and output, for the end-to-end tests of the command.
#ifndef RUVO_TESTS_CLI_CLI_RUNNER_H_
#define RUVO_TESTS_CLI_CLI_RUNNER_H_

#include <sys/types.h>

#include <string>
#include <vector>

namespace ruvo_test {

struct ToolResult {
  int exit_code = -1;  // the exit status, or -1 when a signal ended the process
  int signal = 0;      // the signal that ended it, or 0
  std::string out;     // standard output
  std::string err;     // standard error
};

// The command under test: $RUVO_CLI when set (an installed copy), else the
// `ruvo` of this build.
std::string CliPath();
// The build of the command with test hooks (never installed).
std::string HookedCliPath();

// A started child; Wait() collects it. The child's standard input is
// /dev/null, so a prompt could never hang a test.
class ToolProcess {
 public:
  // `env` holds extra NAME=VALUE entries added to this process's environment.
  ToolProcess(const std::string& program, const std::vector<std::string>& args,
              const std::string& folder, const std::vector<std::string>& env = {});
  ~ToolProcess();
  ToolProcess(const ToolProcess&) = delete;
  ToolProcess& operator=(const ToolProcess&) = delete;

  pid_t pid() const { return pid_; }
  // Waits at most timeout_seconds, then kills the child.
  ToolResult Wait(int timeout_seconds = 600);

 private:
  pid_t pid_ = -1;
  std::string capture_dir_;
};

// Runs the program to its end.
ToolResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& folder, const std::vector<std::string>& env = {});
// Runs CliPath().
ToolResult RunCli(const std::vector<std::string>& args, const std::string& folder,
                  const std::vector<std::string>& env = {});

// The names in a folder, sorted, without "." and "..".
std::vector<std::string> ListFolder(const std::string& folder);

// Each entry of a folder and its subfolders with what it is: a file's bytes,
// a link's target, or the kind of anything else. Equal snapshots mean that
// nothing was added, removed or changed.
std::vector<std::string> FolderSnapshot(const std::string& folder);

}  // namespace ruvo_test

#endif  // RUVO_TESTS_CLI_CLI_RUNNER_H_
