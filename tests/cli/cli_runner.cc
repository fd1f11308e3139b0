// Child processes for the end-to-end tests of the command.
#include "cli_runner.h"

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <signal.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <stdexcept>

#include "test_support.h"

// The parent's environment, which the constructor copies for the child.
extern char** environ;

namespace ruvo_test {
namespace {

std::string ReadText(const std::string& path) {
  const std::vector<uint8_t> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

// mkdtemp rewrites the XXXXXX in place, so the pattern is copied into a writable, NUL-terminated
// buffer. An unset or empty TMPDIR falls back to /tmp. Throws if the folder cannot be made.
std::string MakeCaptureDir() {
  const char* base = std::getenv("TMPDIR");
  std::string pattern = std::string(base != nullptr && *base != '\0' ? base : "/tmp") +
                        "/ruvo_cli_capture_XXXXXX";
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (::mkdtemp(buffer.data()) == nullptr) throw std::runtime_error("mkdtemp failed");
  return buffer.data();
}

}  // namespace

std::string CliPath() {
  const char* installed = std::getenv("RUVO_CLI");
  // An empty RUVO_CLI counts as unset.
  if (installed != nullptr && *installed != '\0') return installed;
  return RUVO_CLI_PATH;
}

std::string HookedCliPath() { return RUVO_CLI_HOOKED_PATH; }

ToolProcess::ToolProcess(const std::string& program, const std::vector<std::string>& args,
                         const std::string& folder, const std::vector<std::string>& env) {
  capture_dir_ = MakeCaptureDir();
  const std::string out_path = capture_dir_ + "/out";
  const std::string err_path = capture_dir_ + "/err";
  // Everything the child needs is prepared before fork: after it, the child
  // calls only functions that are safe there.
  std::vector<char*> argv;
  argv.push_back(const_cast<char*>(program.c_str()));
  for (const std::string& arg : args) argv.push_back(const_cast<char*>(arg.c_str()));
  argv.push_back(nullptr);
  std::vector<std::string> environment;
  // An inherited entry is dropped when `env` holds the same name followed by '='. For example, an
  // extra "LANG=C" drops "LANG=en_US" but keeps "LANGUAGE=fr", because the '=' is part of the
  // comparison. The extras are then appended, so they win.
  for (char** entry = environ; *entry != nullptr; ++entry) {
    const std::string text = *entry;
    const std::string name = text.substr(0, text.find('='));
    const bool replaced = std::any_of(env.begin(), env.end(), [&](const std::string& extra) {
      return extra.compare(0, name.size() + 1, name + "=") == 0;
    });
    if (!replaced) environment.push_back(text);
  }
  environment.insert(environment.end(), env.begin(), env.end());
  std::vector<char*> envp;
  // envp points into the strings of `environment`, so that vector must not change between here and
  // execve.
  for (std::string& entry : environment) envp.push_back(&entry[0]);
  envp.push_back(nullptr);

  pid_ = ::fork();
  if (pid_ < 0) throw std::runtime_error("fork failed");
  if (pid_ == 0) {
    const int in = ::open("/dev/null", O_RDONLY);
    const int out = ::open(out_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    const int err = ::open(err_path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    // A failed open or chdir exits with 127, the same status as a failed execve, so the test sees
    // exit_code 127 either way.
    if (in < 0 || out < 0 || err < 0 || ::chdir(folder.c_str()) != 0) ::_exit(127);
    ::dup2(in, STDIN_FILENO);
    ::dup2(out, STDOUT_FILENO);
    ::dup2(err, STDERR_FILENO);
    ::execve(program.c_str(), argv.data(), envp.data());
    ::_exit(127);
  }
}

// This only kills and reaps a child that Wait() has not collected. It always removes the capture
// files and their folder.
ToolProcess::~ToolProcess() {
  if (pid_ > 0) {
    ::kill(pid_, SIGKILL);
    ::waitpid(pid_, nullptr, 0);
  }
  ::unlink((capture_dir_ + "/out").c_str());
  ::unlink((capture_dir_ + "/err").c_str());
  ::rmdir(capture_dir_.c_str());
}

// Polls every 10 ms, so the limit is counted in polls: the default of 600 s is 60000 polls. Time
// spent in waitpid adds to this. A child still running at the limit is killed and reaped with a
// blocking wait.
ToolResult ToolProcess::Wait(int timeout_seconds) {
  ToolResult result;
  int status = 0;
  const struct timespec step = {0, 10 * 1000 * 1000};
  for (long waited = 0;; ++waited) {
    const pid_t done = ::waitpid(pid_, &status, WNOHANG);
    if (done == pid_) break;
    if (waited >= timeout_seconds * 100L) {
      ::kill(pid_, SIGKILL);
      ::waitpid(pid_, &status, 0);
      break;
    }
    ::nanosleep(&step, nullptr);
  }
  // Marks the child as collected, so the destructor will not signal a pid that may since have been
  // reused.
  pid_ = -1;
  // Only one of the two fields is set. A signal leaves exit_code at -1.
  if (WIFEXITED(status)) result.exit_code = WEXITSTATUS(status);
  if (WIFSIGNALED(status)) result.signal = WTERMSIG(status);
  result.out = ReadText(capture_dir_ + "/out");
  result.err = ReadText(capture_dir_ + "/err");
  return result;
}

// The process goes out of scope after Wait() has read the captures, so its destructor deletes them
// only once they are in the result.
ToolResult RunProgram(const std::string& program, const std::vector<std::string>& args,
                      const std::string& folder, const std::vector<std::string>& env) {
  ToolProcess process(program, args, folder, env);
  return process.Wait();
}

ToolResult RunCli(const std::vector<std::string>& args, const std::string& folder,
                  const std::vector<std::string>& env) {
  return RunProgram(CliPath(), args, folder, env);
}

std::vector<std::string> ListFolder(const std::string& folder) {
  std::vector<std::string> names;
  DIR* dir = ::opendir(folder.c_str());
  if (dir == nullptr) return names;
  // readdir gives no fixed order, so the names are sorted below to make listings comparable.
  while (const struct dirent* entry = ::readdir(dir)) {
    const std::string name = entry->d_name;
    if (name != "." && name != "..") names.push_back(name);
  }
  ::closedir(dir);
  std::sort(names.begin(), names.end());
  return names;
}

// lstat keeps links from being followed. A folder yields "name folder" and then its own entries
// prefixed with "name/", for example "a folder" followed by "a/b file xyz".
std::vector<std::string> FolderSnapshot(const std::string& folder) {
  std::vector<std::string> entries;
  for (const std::string& name : ListFolder(folder)) {
    const std::string path = folder + "/" + name;
    struct stat st;
    std::string entry = name + " ";
    if (::lstat(path.c_str(), &st) != 0) {
      // The entry was removed between the listing and lstat.
      entry += "vanished";
    } else if (S_ISDIR(st.st_mode)) {
      entries.push_back(entry + "folder");
      for (const std::string& inner : FolderSnapshot(path)) entries.push_back(name + "/" + inner);
      continue;
    } else if (S_ISLNK(st.st_mode)) {
      char target[1024];
      // readlink adds no NUL, so only `length` bytes are used. A failure (-1) gives an empty
      // target, and a target longer than 1024 bytes is cut to 1024.
      const ssize_t length = ::readlink(path.c_str(), target, sizeof(target));
      entry += "link to " + std::string(target, length > 0 ? static_cast<size_t>(length) : 0);
    } else if (S_ISREG(st.st_mode)) {
      const std::vector<uint8_t> bytes = ReadFileBytes(path);
      entry += "file " + std::string(bytes.begin(), bytes.end());
    } else {
      entry += S_ISFIFO(st.st_mode) ? "fifo" : S_ISSOCK(st.st_mode) ? "socket" : "device";
    }
    entries.push_back(entry);
  }
  return entries;
}

}  // namespace ruvo_test
