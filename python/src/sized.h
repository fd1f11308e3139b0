// Every struct handed to the C API is made here: its struct_size says which
// layout this binding was built with, so that the library reads and writes
// only that much of it.
#ifndef RUVO_PYTHON_SIZED_H_
#define RUVO_PYTHON_SIZED_H_

template <class T>
T Sized() {
  T value{};
  value.struct_size = sizeof(T);
  return value;
}

#endif  // RUVO_PYTHON_SIZED_H_
