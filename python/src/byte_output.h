// Where an encoder's (or the WAV writer's) bytes go: a file the package
// created (by descriptor, through stdio), or a Python file object written
// through callbacks that take the GIL and keep any exception for the caller.
#ifndef RUVO_PYTHON_BYTE_OUTPUT_H_
#define RUVO_PYTHON_BYTE_OUTPUT_H_

#include <pybind11/pybind11.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include <sys/types.h>

#include "ruvo/ruvo.h"

class ByteOutput {
 public:
  // A descriptor the package opened; it is duplicated, the caller keeps its own.
  static std::unique_ptr<ByteOutput> FromDescriptor(int descriptor);
  // seekable: written through the object's seek() too, so that a WAV
  // header can be completed once the sizes are known (where stdio can be
  // opened over the object); else forward only.
  static std::unique_ptr<ByteOutput> FromObject(pybind11::object file, bool seekable);
  ~ByteOutput();
  ByteOutput(const ByteOutput&) = delete;
  ByteOutput& operator=(const ByteOutput&) = delete;

  ruvo_sink* sink() const { return sink_; }
  void RaisePending();
  // Flushes and closes the stdio stream, if any; raises the file object's
  // exception, or OSError when the bytes did not all reach the file (a full
  // disk shows here).
  void Close();

 private:
  ByteOutput() = default;
  static int Write(void* user, const void* data, size_t size);
  static ssize_t CookieWrite(void* user, const char* data, size_t size);
  static int CookieSeek(void* user, int64_t* offset, int whence);

  FILE* file_ = nullptr;
  std::string path_;
  ruvo_sink* sink_ = nullptr;
  pybind11::object object_;
  pybind11::object write_;
  std::exception_ptr pending_;
};

#endif  // RUVO_PYTHON_BYTE_OUTPUT_H_
