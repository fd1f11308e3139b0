// Engine events to console text.
#include "api/console_listener.h"

#include "driver/statistics.h"

namespace ruvo {

// Each listener method forwards one engine event to the console printer, using the listener's
// side_ and out_ stream, so all the text depends on the side set for this listener.
void ConsoleListener::OnWavAccepted() { PrintMessage(Message::kWavDetected, out_); }

void ConsoleListener::OnStreamProperties(int32_t sample_rate, int16_t bits_per_sample,
                                         int channel_count) {
  PrintStreamInformation(side_, sample_rate, bits_per_sample, channel_count, out_);
}

void ConsoleListener::OnWavMetadata(const InfoMetadata& metadata, bool has_info_chunk) {
  PrintMetadata(metadata, has_info_chunk, out_);
}

void ConsoleListener::OnTagLine(TagLine line, const uint8_t* text, uint32_t length) {
  PrintTagLine(line, text, length, out_);
}

void ConsoleListener::OnNoMetadata() { PrintNoMetadata(out_); }

// Every call redraws the whole bar after a carriage return on one line. That line is ended only by
// OnFramesEnd.
void ConsoleListener::OnProgress(int32_t frames_done, uint32_t estimated_frame_count) {
  DrawProgressBar(frames_done, estimated_frame_count, out_);
}

void ConsoleListener::OnFramesEnd() { PrintProgressEnd(out_); }

void ConsoleListener::OnEncodeStatistics(int32_t frames, int32_t sample_rate,
                                         uint64_t input_bytes, uint64_t output_bytes) {
  // These seconds feed only the bitrate. The printed duration is computed again inside
  // PrintStatistics from frames times 2048 over the rate.
  const int32_t seconds = DurationSeconds(frames, sample_rate);
  // The unsigned byte counts are passed on as signed 64-bit values.
  const int64_t output_size = static_cast<int64_t>(output_bytes);
  PrintStatistics(side_, frames, sample_rate,
                  CompressionRatio(static_cast<int64_t>(input_bytes), output_size),
                  BitrateKbps(output_size, seconds), out_);
}

void ConsoleListener::OnDecodeStatistics(int32_t frames, int32_t sample_rate) {
  // The decoder has no ratio or bitrate, so zeros are passed; on the decoder side PrintStatistics
  // prints neither.
  PrintStatistics(side_, frames, sample_rate, 0.0, 0, out_);
}

// Maps a failed engine result to its fixed message. Any result with no message here, for example
// kStreamCutShort, prints nothing.
void PrintFailure(EngineResult result, FILE* out) {
  switch (result) {
    case EngineResult::kNoRiff: PrintMessage(Message::kNoRiff, out); break;
    case EngineResult::kNoWave: PrintMessage(Message::kNoWave, out); break;
    case EngineResult::kNoFormat: PrintMessage(Message::kNoFormat, out); break;
    case EngineResult::kNotPcm: PrintMessage(Message::kNotPcm, out); break;
    // The engine's kNot16Bits prints the text named kOnly16Bits.
    case EngineResult::kNot16Bits: PrintMessage(Message::kOnly16Bits, out); break;
    case EngineResult::kBadChannelCount: PrintMessage(Message::kBadChannelCount, out); break;
    case EngineResult::kBadSampleRate: PrintMessage(Message::kBadSampleRate, out); break;
    case EngineResult::kNoDataChunk: PrintMessage(Message::kNoDataChunk, out); break;
    case EngineResult::kNotRuvo: PrintMessage(Message::kNotRuvo, out); break;
    case EngineResult::kCorruptStream: PrintMessage(Message::kCorruptStream, out); break;
    case EngineResult::kOutOfMemory: PrintMessage(Message::kOutOfMemory, out); break;
    case EngineResult::kWriteFailed: PrintMessage(Message::kWriteFailed, out); break;
    // Damage found after the frames ended adds nothing to the file
    // functions' text: by the format's rules the decode was whole.
    case EngineResult::kStreamCutShort:
    case EngineResult::kIntegrityFailed:
    case EngineResult::kOk:
    case EngineResult::kEndOfStream:
    // Read failures and invalid arguments also print nothing from this function.
    case EngineResult::kReadFailed:
    case EngineResult::kInvalidArgument:
    // Results of random access, which the file functions never use.
    case EngineResult::kNotSeekable:
    case EngineResult::kOutOfRange:
    case EngineResult::kLengthUnknown:
    case EngineResult::kWavIncomplete: break;
    // A fed decoder's, which the file functions never make.
    case EngineResult::kNeedInput: break;
  }
}

}  // namespace ruvo
