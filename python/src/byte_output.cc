/*
 * Gives the library a sink that writes either to a stdio stream over a duplicated descriptor or to
 * a Python file object. With glibc, a seekable object is wrapped by fopencookie, so the library's
 * file sink can seek back through the object's seek(); otherwise a forward-only callback sink
 * calls write(). Callbacks store any exception in pending_ and report failure to the library.
 * RaisePending and Close raise that exception after the library call returns.
 */
#include "byte_output.h"

#include <unistd.h>

#include <cstdio>

#include "errors.h"

namespace py = pybind11;

std::unique_ptr<ByteOutput> ByteOutput::FromDescriptor(int descriptor) {
  std::unique_ptr<ByteOutput> output(new ByteOutput());
  // Duplicated so that closing the stream closes only this copy and the caller's descriptor stays
  // open.
  const int own = dup(descriptor);
  if (own < 0) ThrowOsError(output->path_);
  output->file_ = fdopen(own, "wb");
  if (output->file_ == nullptr) {
    // fdopen did not take ownership of the copy, so it is closed here rather than leaked.
    close(own);
    ThrowOsError(output->path_);
  }
  output->sink_ = ruvo_sink_file(output->file_);
  if (output->sink_ == nullptr) throw std::bad_alloc();
  return output;
}

std::unique_ptr<ByteOutput> ByteOutput::FromObject(py::object file, bool seekable) {
  if (!py::hasattr(file, "write"))
    throw py::type_error("file must be a path or an object with write()");
  std::unique_ptr<ByteOutput> output(new ByteOutput());
  output->object_ = file;
  output->write_ = file.attr("write");
#if defined(__GLIBC__)
  if (seekable) {
    // A stdio stream over the object's write() and seek(): the library's
    // file sink then completes what it wrote, as on a file opened by path.
    cookie_io_functions_t functions{};
    functions.write = &CookieWrite;
    functions.seek = &CookieSeek;
    output->file_ = fopencookie(output.get(), "wb", functions);
    if (output->file_ == nullptr) throw std::bad_alloc();
    output->sink_ = ruvo_sink_file(output->file_);
    // Any exception the cookie callbacks stored while the sink was being made is raised before the
    // allocation check.
    output->RaisePending();
    if (output->sink_ == nullptr) throw std::bad_alloc();
    return output;
  }
#else
  (void)seekable;
#endif
  output->sink_ = ruvo_sink_callback(&Write, output.get());
  if (output->sink_ == nullptr) throw std::bad_alloc();
  return output;
}

ssize_t ByteOutput::CookieWrite(void* user, const char* data, size_t size) {
  // fopencookie expects the byte count or -1, and Write returns 0 only once every byte went out.
  return Write(user, data, size) == 0 ? static_cast<ssize_t>(size) : -1;
}

int ByteOutput::CookieSeek(void* user, int64_t* offset, int whence) {
  auto* self = static_cast<ByteOutput*>(user);
  py::gil_scoped_acquire gil;
  if (self->pending_) return -1;
  try {
    py::object moved = self->object_.attr("seek")(*offset, whence);
    // seek() may return None; tell() then supplies the new position that stdio needs back in
    // *offset.
    if (moved.is_none()) moved = self->object_.attr("tell")();
    *offset = moved.cast<int64_t>();
    return 0;
  } catch (...) {
    self->pending_ = FileObjectError("seek", "failed");
    return -1;
  }
}

ByteOutput::~ByteOutput() {
  if (sink_ != nullptr) ruvo_sink_destroy(sink_);
  if (file_ != nullptr) std::fclose(file_);
}

void ByteOutput::RaisePending() {
  if (pending_) {
    std::exception_ptr pending = pending_;
    pending_ = nullptr;
    std::rethrow_exception(pending);
  }
}

void ByteOutput::Close() {
  if (sink_ != nullptr) {
    ruvo_sink_destroy(sink_);
    sink_ = nullptr;
  }
  if (file_ != nullptr) {
    // The flush is checked before fclose, and the stream is closed even if the flush failed. A
    // stored file object exception takes precedence over the OSError.
    const bool flushed = std::fflush(file_) == 0 && !std::ferror(file_);
    const bool closed = std::fclose(file_) == 0;
    file_ = nullptr;
    RaisePending();
    if (!flushed || !closed) ThrowOsError(path_);
  }
}

int ByteOutput::Write(void* user, const void* data, size_t size) {
  auto* self = static_cast<ByteOutput*>(user);
  py::gil_scoped_acquire gil;
  if (self->pending_) return -1;
  try {
    // A copy, so that the file object never holds a view of the library's buffer.
    py::bytes piece(static_cast<const char*>(data), size);
    size_t done = 0;
    // Raw writers may take only part: for 10 bytes, if write() returns 4, the remaining 6 are
    // offered next.
    while (done < size) {
      py::object part = done == 0 ? py::object(piece)
                                  : py::object(py::bytes(static_cast<const char*>(data) + done,
                                                         size - done));
      py::object count = self->write_(part);
      // Buffered writers take everything (and may say None); raw ones may take less.
      if (count.is_none()) break;
      const auto wrote = count.cast<long long>();
      // A count of zero would loop forever, and one above what was offered would underflow size -
      // done, so both are errors.
      if (wrote <= 0 || static_cast<unsigned long long>(wrote) > size - done)
        throw py::value_error("the file object's write() took no bytes");
      done += static_cast<size_t>(wrote);
    }
    return 0;
  } catch (...) {
    self->pending_ = std::current_exception();
    return -1;
  }
}
