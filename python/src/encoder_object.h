// A Ruvo stream being written: int16 sample frames in, coded with the GIL
// released, bytes out to a file or a Python file object.
#ifndef RUVO_PYTHON_ENCODER_OBJECT_H_
#define RUVO_PYTHON_ENCODER_OBJECT_H_

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "byte_output.h"
#include "ruvo/ruvo.h"

struct EncoderSettings {
  uint32_t sample_rate = 0;
  unsigned channels = 0;
  uint64_t total_frames = 0;  // 0: not known
  std::vector<std::pair<int, std::string>> tags;  // (ruvo_tag_field, bytes)
  int effort = RUVO_EFFORT_DEFAULT;
  bool trailer = false;
  unsigned threads = 1;
};

class EncoderObject {
 public:
  EncoderObject(std::unique_ptr<ByteOutput> output, const EncoderSettings& settings);
  ~EncoderObject();

  // Adds a C-contiguous int16 array of whole sample frames.
  void Write(pybind11::array_t<int16_t, pybind11::array::c_style> samples);
  // Writes the last frame and closes the output; the stream is complete only
  // after this returns.
  void Finish();
  // Drops the encoder and closes the output, finished or not.
  void Close();
  bool closed() const { return encoder_ == nullptr; }

 private:
  void CheckOpen() const;
  [[noreturn]] void RaiseFor(ruvo_result result, const char* context);

  std::unique_ptr<ByteOutput> output_;
  ruvo_encoder* encoder_ = nullptr;
  unsigned channels_ = 0;
  std::atomic<bool> busy_{false};
};

#endif  // RUVO_PYTHON_ENCODER_OBJECT_H_
