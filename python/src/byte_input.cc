#include "byte_input.h"

#include <cstring>
#include <string>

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
  // readinto is used when the object has it; read() is the fallback.
  if (py::hasattr(file, "readinto")) {
    input->readinto_ = file.attr("readinto");
  } else if (py::hasattr(file, "read")) {
    input->read_ = file.attr("read");
  } else {
    throw py::type_error("file must be a path or an object with read() or readinto()");
  }
  if (seekable) {
    // An object that says it seeks must at least say where it is.
    const int64_t start = Tell(input.get());
    input->RaisePending();
    input->source_ = ruvo_source_seekable_callback(&Read, &Seek, &Tell, input.get());
    // A failed seek while the source measures the input makes it forward
    // only, which is no error of the caller's as long as the object is still
    // where the stream starts; else its seek() is broken, and says so.
    if (input->pending_) {
      std::exception_ptr failed = input->pending_;
      input->pending_ = nullptr;
      if (Tell(input.get()) != start) {
        input->pending_ = failed;
        input->RaisePending();
      }
      input->pending_ = nullptr;
    }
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
    if (self->readinto_) return self->ReadInto(buffer, size);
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

size_t ByteInput::ReadInto(void* buffer, size_t size) {
  // readinto fills a bytearray of the package's own, copied out afterwards:
  // a view of the library's buffer would outlive the call in any slice the
  // object kept, and writing through it later would reach freed memory. A
  // bytearray that someone still holds after the call is left to them.
  if (!scratch_ || Py_REFCNT(scratch_.ptr()) > 1 ||
      static_cast<size_t>(PyByteArray_GET_SIZE(scratch_.ptr())) < size) {
    scratch_ = py::reinterpret_steal<py::object>(
        PyByteArray_FromStringAndSize(nullptr, static_cast<Py_ssize_t>(size)));
    if (!scratch_) throw py::error_already_set();
  }
  py::object view = py::reinterpret_steal<py::object>(PyMemoryView_FromObject(scratch_.ptr()));
  if (!view) throw py::error_already_set();
  if (static_cast<size_t>(PyByteArray_GET_SIZE(scratch_.ptr())) > size)
    view = view[py::slice(0, static_cast<py::ssize_t>(size), 1)];
  py::object count = readinto_(view);
  // A view the object exported further cannot be released; the bytearray
  // then stays with whoever holds it.
  py::object released = py::reinterpret_steal<py::object>(
      PyObject_CallMethod(view.ptr(), "release", nullptr));
  if (!released) PyErr_Clear();
  if (count.is_none()) throw py::value_error("the file object has no bytes ready (non-blocking)");
  const auto got = count.cast<long long>();
  if (got < 0 || static_cast<unsigned long long>(got) > size)
    throw py::value_error("the file object's readinto() returned an impossible count");
  if (got > 0) std::memcpy(buffer, PyByteArray_AS_STRING(scratch_.ptr()), static_cast<size_t>(got));
  return static_cast<size_t>(got);
}

int ByteInput::Seek(void* user, int64_t offset, int origin) {
  auto* self = static_cast<ByteInput*>(user);
  py::gil_scoped_acquire gil;
  if (self->pending_) return -1;
  try {
    self->object_.attr("seek")(offset, origin == RUVO_SEEK_END ? 2 : 0);
    return 0;
  } catch (...) {
    self->pending_ = FileObjectError("seek", "raised");
    return -1;
  }
}

int64_t ByteInput::Tell(void* user) {
  auto* self = static_cast<ByteInput*>(user);
  py::gil_scoped_acquire gil;
  if (self->pending_) return -1;
  try {
    py::object position = self->object_.attr("tell")();
    if (!PyLong_Check(position.ptr()))
      throw py::type_error(std::string(py::repr(position)) + " is not an int");
    int overflow = 0;
    const long long at = PyLong_AsLongLongAndOverflow(position.ptr(), &overflow);
    if (overflow != 0 || at < 0)
      throw py::value_error(std::string(py::repr(position)) + " is not a position");
    return static_cast<int64_t>(at);
  } catch (...) {
    self->pending_ = FileObjectError("tell", "gave no position");
    return -1;
  }
}
