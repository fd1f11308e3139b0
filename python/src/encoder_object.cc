/*
 * Exposes a library encoder writing to a ByteOutput. The constructor creates the encoder and
 * applies the tags, trailer, effort and threads from the settings. Write feeds whole int16 frames
 * with the GIL released, and Finish completes the stream and closes the output. Each library
 * failure raises the output's stored exception first, else the library's error.
 */
#include "encoder_object.h"

#include "busy_guard.h"
#include "errors.h"

namespace py = pybind11;

EncoderObject::EncoderObject(std::unique_ptr<ByteOutput> output, const EncoderSettings& settings)
    : output_(std::move(output)), channels_(settings.channels) {
  ruvo_result result = ruvo_encoder_create(output_->sink(), settings.sample_rate,
                                           settings.channels, settings.total_frames, &encoder_);
  if (result != RUVO_RESULT_OK) {
    encoder_ = nullptr;
    RaiseFor(result, "creating the encoder");
  }
  for (const auto& tag : settings.tags) {
    result = ruvo_encoder_set_tag(encoder_, static_cast<ruvo_tag_field>(tag.first),
                                  tag.second.data(), tag.second.size());
    // A failed tag raises at once, so the later settings are never tried.
    if (result != RUVO_RESULT_OK) RaiseFor(result, "setting a tag");
  }
  if (result == RUVO_RESULT_OK) result = ruvo_encoder_set_trailer(encoder_, settings.trailer ? 1 : 0);
  if (result == RUVO_RESULT_OK) result = ruvo_encoder_set_effort(encoder_, settings.effort);
  // Threads are set only above one; a value of one or zero leaves the library's own setting.
  if (result == RUVO_RESULT_OK && settings.threads > 1)
    result = ruvo_encoder_set_threads(encoder_, settings.threads);
  if (result != RUVO_RESULT_OK) RaiseFor(result, "configuring the encoder");
}

EncoderObject::~EncoderObject() {
  if (encoder_ != nullptr) ruvo_encoder_destroy(encoder_);
}

void EncoderObject::CheckOpen() const {
  if (encoder_ == nullptr) throw py::value_error("I/O operation on a closed Ruvo file");
}

void EncoderObject::RaiseFor(ruvo_result result, const char* context) {
  output_->RaisePending();
  ThrowResult(result, context);
}

void EncoderObject::Write(py::array_t<int16_t, py::array::c_style> samples) {
  BusyGuard guard(busy_);
  CheckOpen();
  const auto size = static_cast<size_t>(samples.size());
  // For example, 1001 samples on two channels are refused before anything is encoded.
  if (size % channels_ != 0) throw py::value_error("the data must hold whole sample frames");
  const int16_t* data = samples.data();
  ruvo_result result;
  {
    py::gil_scoped_release nogil;
    result = ruvo_encoder_write(encoder_, data, size / channels_);
  }
  if (result != RUVO_RESULT_OK) RaiseFor(result, "encoding");
  output_->RaisePending();
}

void EncoderObject::Finish() {
  BusyGuard guard(busy_);
  CheckOpen();
  ruvo_result result;
  {
    py::gil_scoped_release nogil;
    result = ruvo_encoder_finish(encoder_);
  }
  // The encoder is destroyed whether or not finishing worked, so the object counts as closed even
  // when this raises.
  ruvo_encoder_destroy(encoder_);
  encoder_ = nullptr;
  if (result != RUVO_RESULT_OK) RaiseFor(result, "finishing the stream");
  output_->RaisePending();
  // Closing the output flushes stdio, where a full disk shows up as OSError.
  output_->Close();
}

void EncoderObject::Close() {
  BusyGuard guard(busy_);
  if (encoder_ != nullptr) {
    ruvo_encoder_destroy(encoder_);
    encoder_ = nullptr;
  }
  if (output_) {
    // output_ is emptied before Close, so a raise from it leaves nothing to close a second time.
    std::unique_ptr<ByteOutput> output = std::move(output_);
    output->Close();
  }
}
