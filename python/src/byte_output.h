// Where an encoder's (or the WAV writer's) bytes go: a file created by path
// through stdio, or a Python file object written through a callback that
// takes the GIL and keeps any exception for the caller.
#ifndef RUVO_PYTHON_BYTE_OUTPUT_H_
#define RUVO_PYTHON_BYTE_OUTPUT_H_

#include <pybind11/pybind11.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "ruvo/ruvo.h"

class ByteOutput {
 public:
  // exclusive: fail when the file exists (mode 'x').
  static std::unique_ptr<ByteOutput> FromPath(const std::string& path, bool exclusive);
  static std::unique_ptr<ByteOutput> FromObject(pybind11::object file);
  ~ByteOutput();
  ByteOutput(const ByteOutput&) = delete;
  ByteOutput& operator=(const ByteOutput&) = delete;

  ruvo_sink* sink() const { return sink_; }
  void RaisePending();
  // Flushes and closes a file opened by path; raises OSError when the bytes
  // did not all reach it (a full disk shows here).
  void Close();

 private:
  ByteOutput() = default;
  static int Write(void* user, const void* data, size_t size);

  FILE* file_ = nullptr;
  std::string path_;
  ruvo_sink* sink_ = nullptr;
  pybind11::object write_;
  std::exception_ptr pending_;
};

#endif  // RUVO_PYTHON_BYTE_OUTPUT_H_
