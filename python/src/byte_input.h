// Where a decoder's bytes come from: a file opened by path (read through
// stdio, seekable when it is a regular file) or a Python file object read
// through callbacks. The callbacks run while the GIL is released, so each
// takes it; an exception raised by the file object becomes a read error for
// the library and is kept, to be raised again once the library call returns.
#ifndef RUVO_PYTHON_BYTE_INPUT_H_
#define RUVO_PYTHON_BYTE_INPUT_H_

#include <pybind11/pybind11.h>

#include <cstdio>
#include <exception>
#include <memory>
#include <string>

#include "ruvo/ruvo.h"

class ByteInput {
 public:
  static std::unique_ptr<ByteInput> FromPath(const std::string& path);
  // seekable: the object's seekable() said so; it is then read through
  // read, seek and tell, else forward only.
  static std::unique_ptr<ByteInput> FromObject(pybind11::object file, bool seekable);
  ~ByteInput();
  ByteInput(const ByteInput&) = delete;
  ByteInput& operator=(const ByteInput&) = delete;

  ruvo_source* source() const { return source_; }
  // Raises the file object's exception from the last call, if one is kept.
  void RaisePending();
  void ForgetPending() { pending_ = nullptr; }

 private:
  ByteInput() = default;
  static size_t Read(void* user, void* buffer, size_t size);
  static int Seek(void* user, int64_t offset, int origin);
  static int64_t Tell(void* user);
  size_t ReadInto(void* buffer, size_t size);

  FILE* file_ = nullptr;
  ruvo_source* source_ = nullptr;
  pybind11::object object_;
  pybind11::object readinto_;
  pybind11::object read_;
  pybind11::object scratch_;  // the bytearray readinto fills
  std::exception_ptr pending_;
};

#endif  // RUVO_PYTHON_BYTE_INPUT_H_
