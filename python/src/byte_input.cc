#include "byte_input.h"

#include <cstring>

#include "errors.h"

namespace py = pybind11;

std::unique_ptr<ByteInput> ByteInput::FromPath(const std::string& path) {
  std::unique_ptr<ByteInput> input(new ByteInput());
  input->file_ = std::fopen(path.c_str(), "rb");
  if (input->file_ == nullptr) ThrowOsError(path);
  input->source_ = ruvo_source_file(input->file_);
  if (input->source_ == nullptr) throw std::bad_alloc();
  return input;
}

std::unique_ptr<ByteInput> ByteInput::FromObject(py::object file, bool seekable) {
  std::unique_ptr<ByteInput> input(new ByteInput());
  input->object_ = file;
  // readinto fills the library's buffer in place; read() is the fallback.
  if (py::hasattr(file, "readinto")) {
    input->readinto_ = file.attr("readinto");
  } else if (py::hasattr(file, "read")) {
    input->read_ = file.attr("read");
  } else {
    throw py::type_error("file must be a path or an object with read() or readinto()");
  }
  if (seekable) {
    input->source_ = ruvo_source_seekable_callback(&Read, &Seek, &Tell, input.get());
    // A failed seek while the source measures the input makes it forward only,
    // which is no error of the caller's.
    input->pending_ = nullptr;
  } else {
    input->source_ = ruvo_source_callback(&Read, input.get());
  }
  if (input->source_ == nullptr) throw std::bad_alloc();
  return input;
}

ByteInput::~ByteInput() {
  if (source_ != nullptr) ruvo_source_destroy(source_);
  if (file_ != nullptr) std::fclose(file_);
}

void ByteInput::RaisePending() {
  if (pending_) {
    std::exception_ptr pending = pending_;
    pending_ = nullptr;
    std::rethrow_exception(pending);
  }
}

size_t ByteInput::Read(void* user, void* buffer, size_t size) {
  auto* self = static_cast<ByteInput*>(user);
  py::gil_scoped_acquire gil;
  if (self->pending_) return RUVO_READ_ERROR;
  try {
    if (self->readinto_) {
      py::memoryview view = py::memoryview::from_memory(buffer, static_cast<py::ssize_t>(size));
      py::object count = self->readinto_(view);
      view.attr("release")();
      if (count.is_none()) throw py::value_error("the file object has no bytes ready (non-blocking)");
      const auto got = count.cast<long long>();
      if (got < 0 || static_cast<unsigned long long>(got) > size)
        throw py::value_error("the file object's readinto() returned an impossible count");
      return static_cast<size_t>(got);
    }
    py::object data = self->read_(size);
    if (!PyObject_CheckBuffer(data.ptr()))
      throw py::type_error("the file object must be opened in binary mode (read() gave no bytes)");
    // As bytes, so that any buffer (a strided memoryview too) is copied right.
    auto raw = py::reinterpret_steal<py::object>(PyBytes_FromObject(data.ptr()));
    if (!raw) throw py::error_already_set();
    const auto got = static_cast<size_t>(PyBytes_GET_SIZE(raw.ptr()));
    if (got > size) throw py::value_error("the file object's read() gave more bytes than asked");
    if (got > 0) std::memcpy(buffer, PyBytes_AS_STRING(raw.ptr()), got);
    return got;
  } catch (...) {
    self->pending_ = std::current_exception();
    return RUVO_READ_ERROR;
  }
}

int ByteInput::Seek(void* user, int64_t offset, int origin) {
  auto* self = static_cast<ByteInput*>(user);
  py::gil_scoped_acquire gil;
  if (self->pending_) return -1;
  try {
    self->object_.attr("seek")(offset, origin == RUVO_SEEK_END ? 2 : 0);
    return 0;
  } catch (...) {
    self->pending_ = std::current_exception();
    return -1;
  }
}

int64_t ByteInput::Tell(void* user) {
  auto* self = static_cast<ByteInput*>(user);
  py::gil_scoped_acquire gil;
  if (self->pending_) return -1;
  try {
    return self->object_.attr("tell")().cast<int64_t>();
  } catch (...) {
    self->pending_ = std::current_exception();
    return -1;
  }
}
