// A Ruvo stream being read: its head (rate, channels, tag items) and its
// samples, decoded straight into numpy arrays with the GIL released.
#ifndef RUVO_PYTHON_DECODER_OBJECT_H_
#define RUVO_PYTHON_DECODER_OBJECT_H_

#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <vector>

#include "byte_input.h"
#include "ruvo/ruvo.h"

class DecoderObject {
 public:
  explicit DecoderObject(std::unique_ptr<ByteInput> input);
  ~DecoderObject();

  uint32_t sample_rate() const { return info_.sample_rate; }
  unsigned channels() const { return info_.channels; }
  uint32_t estimated_frames() const { return info_.estimated_frames; }
  // (key, value, flags) as stored, the trailer's mark left out.
  pybind11::list Tags();
  bool TrailerExpected();
  // (status, trailer_expected, stated_frames) as ruvo_decoder_integrity says.
  pybind11::tuple Integrity();
  // The exact length, or None on a forward-only source before the end.
  pybind11::object Length();
  uint64_t Tell();
  void Seek(uint64_t frame);
  // Fills a C-contiguous array of int16, int32, float32 or float64 holding
  // whole sample frames; returns the frames decoded (fewer only at the end).
  size_t ReadInto(pybind11::array out);
  // Decodes to the end without keeping samples; returns the integrity status.
  int Drain();
  // The xxHash64 of the samples given out since the start (0 after a seek),
  // as the WAV conversions report it.
  uint64_t SamplesDigest();
  void Close();
  bool closed() const { return decoder_ == nullptr; }

 private:
  void CheckOpen() const;
  // Raises the file object's exception, else the stream's error for result.
  [[noreturn]] void RaiseFor(ruvo_result result, const char* context);
  // At the stream's end, makes the end-of-frames checks run (see .cc).
  ruvo_result CheckEndReached();
  template <class T>
  ruvo_result ReadConverted(T* out, size_t frames, size_t* done);

  std::unique_ptr<ByteInput> input_;
  ruvo_decoder* decoder_ = nullptr;
  ruvo_stream_info info_{};
  std::vector<int16_t> piece_;
  std::atomic<bool> busy_{false};
};

#endif  // RUVO_PYTHON_DECODER_OBJECT_H_
