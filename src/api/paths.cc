// Wide paths to narrow names, and the opening of an encode's or decode's files.
#include "api/paths.h"

#if defined(_WIN32)
#include <io.h>
#include <windows.h>
#else
#include <sys/stat.h>
#endif


#include "api/console.h"
#include "platform/output_file.h"
#include "platform/wide_path.h"

namespace ruvo {
namespace {

// True when the open input and the named output are the same existing file:
// writing the output would then destroy the input as it is read.
#if defined(_WIN32)
// Windows has no inode numbers in stat; a file is known by its volume serial
// number and file index.
bool IsSameFile(FILE* input, const char* output_name) {
  const HANDLE input_handle = reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(input)));
  BY_HANDLE_FILE_INFORMATION input_info;
  if (input_handle == INVALID_HANDLE_VALUE ||
      !GetFileInformationByHandle(input_handle, &input_info)) {
    return false;
  }
  // No access rights are needed to read a file's identity; sharing everything
  // keeps the input (open for reading) undisturbed.
  const HANDLE output_handle =
      CreateFileA(output_name, 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                  nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
  if (output_handle == INVALID_HANDLE_VALUE) return false;
  BY_HANDLE_FILE_INFORMATION output_info;
  const bool known = GetFileInformationByHandle(output_handle, &output_info) != 0;
  CloseHandle(output_handle);
  return known && input_info.dwVolumeSerialNumber == output_info.dwVolumeSerialNumber &&
         input_info.nFileIndexHigh == output_info.nFileIndexHigh &&
         input_info.nFileIndexLow == output_info.nFileIndexLow;
}
#else
bool IsSameFile(FILE* input, const char* output_name) {
  struct stat input_stat;
  struct stat output_stat;
  if (::fstat(fileno(input), &input_stat) != 0) return false;
  if (::stat(output_name, &output_stat) != 0) return false;
  return input_stat.st_dev == output_stat.st_dev && input_stat.st_ino == output_stat.st_ino;
}
#endif

}  // namespace

OwnedArray<char> ConvertPathToAnsi(const wchar_t* path) {
  if (path == nullptr) return OwnedArray<char>();
  // A failed conversion leaves an empty name, which then fails to open; a
  // null name (no memory) fails to open like a null path.
  OwnedArray<char> name;
  WidePathToNarrow(path, &name);
  return name;
}

bool OpenFilePair(const wchar_t* input_path, const wchar_t* output_path, FilePair* files) {
  files->input = nullptr;
  files->output = nullptr;
  const OwnedArray<char> input_name = ConvertPathToAnsi(input_path);
  const OwnedArray<char> output_name = ConvertPathToAnsi(output_path);
  if (input_name != nullptr && input_name[0] != '\0') {
    files->input = std::fopen(input_name.get(), "rb");
  }
  const bool same_file = files->input != nullptr && output_name != nullptr &&
                         IsSameFile(files->input, output_name.get());
  // The output is opened (and created when missing) even when the input
  // failed to open, but not emptied: an existing file keeps its bytes until
  // the first byte of a result is written to it.
  if (!same_file && output_name != nullptr && output_name[0] != '\0') {
    files->output = OpenOutputKeepingContent(output_name.get());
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
