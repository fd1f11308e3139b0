// Turns a ruvo_result into the package's exception (ruvo._errors decides the
// class), with the damaged frame and its offset when the decoder names them.
#ifndef RUVO_PYTHON_ERRORS_H_
#define RUVO_PYTHON_ERRORS_H_

#include <cstdint>
#include <exception>
#include <string>

#include "ruvo/ruvo.h"

struct DamagePlace {
  uint32_t frame;
  uint64_t offset;
  uint64_t frames_delivered;
  const char* what;
};

[[noreturn]] void ThrowResult(ruvo_result result, const std::string& context,
                              const DamagePlace* damage = nullptr);
// Inside a catch block: the RuvoError for a file object whose seek() or
// tell() failed (`what` says how), its cause the object's own exception.
std::exception_ptr FileObjectError(const char* method, const char* what);
// Raises OSError from errno, naming the path.
[[noreturn]] void ThrowOsError(const std::string& path);

#endif  // RUVO_PYTHON_ERRORS_H_
