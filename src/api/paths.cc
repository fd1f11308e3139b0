// Wide paths to narrow names, and the opening of an encode's or decode's files.
#include "api/paths.h"

#include <sys/stat.h>

#include <cstring>
#include <new>
#include <string>

#include "api/console.h"
#include "platform/wide_path.h"

namespace ruvo {
namespace {

// True when the open input and the named output are the same existing file:
// opening the output for writing would then destroy the input.
bool IsSameFile(FILE* input, const char* output_name) {
  struct stat input_stat;
  struct stat output_stat;
  if (::fstat(fileno(input), &input_stat) != 0) return false;
  if (::stat(output_name, &output_stat) != 0) return false;
  return input_stat.st_dev == output_stat.st_dev && input_stat.st_ino == output_stat.st_ino;
}

}  // namespace

std::unique_ptr<char[]> ConvertPathToAnsi(const wchar_t* path) {
  if (path == nullptr) return nullptr;
  std::string narrow;
  // A failed conversion leaves an empty name, which then fails to open.
  WidePathToNarrow(path, &narrow);
  // Without memory the name is null, which fails to open like a null path.
  std::unique_ptr<char[]> name(new (std::nothrow) char[narrow.size() + 1]);
  if (name != nullptr) std::memcpy(name.get(), narrow.c_str(), narrow.size() + 1);
  return name;
}

bool OpenFilePair(const wchar_t* input_path, const wchar_t* output_path, FilePair* files) {
  files->input = nullptr;
  files->output = nullptr;
  const std::unique_ptr<char[]> input_name = ConvertPathToAnsi(input_path);
  const std::unique_ptr<char[]> output_name = ConvertPathToAnsi(output_path);
  if (input_name != nullptr && input_name[0] != '\0') {
    files->input = std::fopen(input_name.get(), "rb");
  }
  const bool same_file = files->input != nullptr && output_name != nullptr &&
                         IsSameFile(files->input, output_name.get());
  // The output is created (or emptied) even when the input failed to open.
  if (!same_file && output_name != nullptr && output_name[0] != '\0') {
    files->output = std::fopen(output_name.get(), "wb");
  }
  if (files->input == nullptr || files->output == nullptr) {
    PrintMessage(Message::kOpenFailed);
    CloseFilePair(files);
    return false;
  }
  return true;
}

void CloseFilePair(FilePair* files) {
  if (files->input != nullptr) std::fclose(files->input);
  if (files->output != nullptr) std::fclose(files->output);
  files->input = nullptr;
  files->output = nullptr;
}

}  // namespace ruvo
