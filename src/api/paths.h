// Turns the exports' wide paths into open files.
#ifndef RUVO_API_PATHS_H_
#define RUVO_API_PATHS_H_

#include <cstdio>

#include "platform/allocation.h"

namespace ruvo {

// A narrow file name made from a wide path; null for a null path or when
// memory is short, empty when the conversion failed (an empty name fails to
// open, as a null one does).
OwnedArray<char> ConvertPathToAnsi(const wchar_t* path);

struct FilePair {
  FILE* input = nullptr;
  FILE* output = nullptr;
};

// Opens the input "rb" and the output for writing, creating it when missing
// but not emptying it: the sink that writes the result empties it at its
// first byte (FileSinkStart::kTruncateAtFirstWrite), so that a call that
// fails before then leaves an existing output as it was. When either fails,
// or both paths name the same existing file (which writing would destroy),
// prints the open-failure message, closes what opened and returns false.
bool OpenFilePair(const wchar_t* input_path, const wchar_t* output_path, FilePair* files);

// Closes both files if open.
void CloseFilePair(FilePair* files);

}  // namespace ruvo

#endif  // RUVO_API_PATHS_H_
