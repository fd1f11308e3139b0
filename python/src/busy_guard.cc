/*
 * Claims the shared busy flag for one scope, raising RuntimeError if it is already set, and clears
 * it when the scope ends.
 */
#include "busy_guard.h"

#include <pybind11/pybind11.h>

BusyGuard::BusyGuard(std::atomic<bool>& busy) : busy_(busy) {
  bool expected = false;
  if (!busy_.compare_exchange_strong(expected, true)) {
    PyErr_SetString(PyExc_RuntimeError,
                    "this Ruvo object is in use by another thread (or by a callback of its own "
                    "file object); use one object per thread");
    throw pybind11::error_already_set();
  }
}

BusyGuard::~BusyGuard() { busy_.store(false); }
