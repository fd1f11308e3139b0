/*
 * Raises the package's Python exceptions from native code. Each function has a factory in
 * ruvo._errors build the exception object, sets it as the current Python error and throws
 * pybind11's error_already_set, which carries that object out to the caller. FileObjectError
 * instead returns the exception as an exception_ptr, and works only inside a catch block.
 */
#include "errors.h"

#include <pybind11/pybind11.h>

#include <cerrno>

namespace py = pybind11;

void ThrowResult(ruvo_result result, const std::string& context, const DamagePlace* damage) {
  py::object make = py::module_::import("ruvo._errors").attr("_error_for");
  py::object frame = py::none(), offset = py::none(), delivered = py::none();
  py::object what = py::none();
  if (damage != nullptr) {
    frame = py::int_(damage->frame);
    offset = py::int_(damage->offset);
    delivered = py::int_(damage->frames_delivered);
    if (damage->what != nullptr) what = py::str(damage->what);
  }
  py::object error = make(static_cast<int>(result), py::str(ruvo_result_string(result)),
                          py::str(context), frame, offset, delivered, what);
  // The type is read from the object itself, so Python sees whichever class ruvo._errors chose for
  // this result.
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

void ThrowOsError(const std::string& path) {
  const int number = errno;
  py::object name = py::reinterpret_steal<py::object>(
      PyUnicode_DecodeFSDefaultAndSize(path.data(), static_cast<Py_ssize_t>(path.size())));
  // A path that the file system encoding cannot decode leaves a Python error set; it is cleared,
  // and the OSError then names no file.
  if (!name) {
    PyErr_Clear();
    name = py::none();
  }
  py::object error = py::module_::import("ruvo._errors").attr("_os_error")(number, name);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(error.ptr())), error.ptr());
  throw py::error_already_set();
}

std::exception_ptr FileObjectError(const char* method, const char* what) {
  py::object cause = py::none();
  try {
    // Rethrows the exception being handled. A Python exception from the file object becomes the
    // cause; any other kind leaves the cause None.
    throw;
  } catch (py::error_already_set& error) {
    cause = error.value();
  } catch (...) {
  }
  py::object made = py::module_::import("ruvo._errors")
                        .attr("_file_object_error")(py::str(method), py::str(what), cause);
  PyErr_SetObject(reinterpret_cast<PyObject*>(Py_TYPE(made.ptr())), made.ptr());
  return std::make_exception_ptr(py::error_already_set());
}
