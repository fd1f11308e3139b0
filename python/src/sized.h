// Every struct handed to the C API is made here, so that a field the header
// asks callers to fill before the call (a size, a version) is set in one place.
#ifndef RUVO_PYTHON_SIZED_H_
#define RUVO_PYTHON_SIZED_H_

template <class T>
T Sized() {
  T value{};
  return value;
}

#endif  // RUVO_PYTHON_SIZED_H_
