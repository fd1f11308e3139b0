// A refused write or a failed read ends an encode or a decode at once: the
// input is read at most about one frame (one batch on several threads) past
// the failure, nothing is written after it, and the failure is the result of
// that call and of every later one. Measured with counting callbacks over a
// long input made on the fly.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <vector>

#include "ruvo/ruvo.h"
#include "test_support.h"

namespace {

using Bytes = std::vector<uint8_t>;

constexpr int kChannels = 2;
constexpr int kRate = 44100;
constexpr uint64_t kFrameInputBytes = 2048 * kChannels * 2;  // one frame of WAV samples
constexpr uint64_t kReadAhead = 64 * 1024;                   // a source's buffer
constexpr uint64_t kNever = UINT64_MAX;

// Noise of about 10 bits, the same for every run: samples that compress to
// about half, so that long inputs fill many sink pieces.
int16_t SampleAt(uint64_t index) {
  const uint32_t mixed = static_cast<uint32_t>(index * 2654435761u) ^ static_cast<uint32_t>(index >> 7);
  return static_cast<int16_t>(static_cast<int32_t>((mixed >> 13) & 0x3FF) - 512);
}

std::vector<int16_t> Samples(uint64_t instants) {
  std::vector<int16_t> samples(instants * kChannels);
  for (size_t i = 0; i < samples.size(); ++i) samples[i] = SampleAt(i);
  return samples;
}

// What a counting source and sink saw, shared by the two callbacks.
struct Counts {
  // The source.
  uint64_t read = 0;              // bytes handed out
  uint64_t fail_read_at = kNever;  // the read that reaches this byte fails
  bool read_failed = false;
  int reads_after_failure = 0;
  // The sink.
  int writes = 0;
  int refused_write = 0;  // the index (1 = first) of the write refused; 0 none
  int writes_at_read_failure = -1;
  // Snapshots when the sink refused.
  uint64_t read_at_refusal = 0;
  uint32_t frames_at_refusal = 0;
  // Frames the encoder object reported.
  uint32_t frames = 0;
};

// A source over a long WAV file made as it is read: the 44-byte header of
// `instants` stereo instants, then the samples of SampleAt.
struct SyntheticWav {
  Counts* counts;
  Bytes header;
  uint64_t size;
};

// A source over bytes in memory.
struct CountedBytes {
  Counts* counts;
  const Bytes* bytes;
};

// Hands out up to `size` bytes, or fails for good at the failing byte.
template <typename Fill>
size_t CountedRead(Counts* counts, uint64_t total, void* buffer, size_t size, Fill fill) {
  if (counts->read_failed) {
    ++counts->reads_after_failure;
    return RUVO_READ_ERROR;
  }
  if (counts->read >= counts->fail_read_at) {
    counts->read_failed = true;
    counts->writes_at_read_failure = counts->writes;
    return RUVO_READ_ERROR;
  }
  const uint64_t end = std::min(total, counts->fail_read_at);
  const size_t n = static_cast<size_t>(std::min<uint64_t>(size, end - counts->read));
  fill(static_cast<uint8_t*>(buffer), counts->read, n);
  counts->read += n;
  return n;
}

size_t ReadSyntheticWav(void* user, void* buffer, size_t size) {
  SyntheticWav* wav = static_cast<SyntheticWav*>(user);
  return CountedRead(wav->counts, wav->size, buffer, size, [wav](uint8_t* out, uint64_t at, size_t n) {
    for (size_t i = 0; i < n; ++i, ++at) {
      if (at < wav->header.size()) {
        out[i] = wav->header[at];
      } else {
        const uint64_t byte = at - wav->header.size();
        const uint16_t sample = static_cast<uint16_t>(SampleAt(byte / 2));
        out[i] = static_cast<uint8_t>(byte % 2 == 0 ? sample : sample >> 8);
      }
    }
  });
}

size_t ReadCountedBytes(void* user, void* buffer, size_t size) {
  CountedBytes* source = static_cast<CountedBytes*>(user);
  return CountedRead(source->counts, source->bytes->size(), buffer, size,
                     [source](uint8_t* out, uint64_t at, size_t n) {
                       std::memcpy(out, source->bytes->data() + at, n);
                     });
}

int CountedWrite(void* user, const void*, size_t) {
  Counts* counts = static_cast<Counts*>(user);
  ++counts->writes;
  if (counts->writes != counts->refused_write) return 0;
  counts->read_at_refusal = counts->read;
  counts->frames_at_refusal = counts->frames;
  return -1;
}

void CountFrames(void* user, uint32_t frames_done, uint32_t) {
  static_cast<Counts*>(user)->frames = frames_done;
}

enum class Operation { kEncodeWav, kEncoderObject, kDecodeWav, kDecoderObject };

struct FailureCase {
  const char* name;
  Operation operation;
  unsigned threads;
  int refused_write;      // 0: the sink takes everything
  uint64_t fail_read_at;  // kNever: the source never fails
  ruvo_result expected;
};

// Frames coded at once: one, or a batch on several threads (stereo: 8 each).
uint64_t FramesAtOnce(unsigned threads) { return threads == 1 ? 1 : 8 * threads; }

class StopOnFailureTest : public testing::Test {
 protected:
  // Five minutes of stereo at 44.1 kHz for ruvo_encode_wav, a minute as
  // samples for the encoder object, and that minute's stream to decode.
  static void SetUpTestSuite() {
    minute_ = new std::vector<int16_t>(Samples(60 * kRate));
    ruvo_sink* sink = ruvo_sink_memory();
    ruvo_encoder* encoder = nullptr;
    ASSERT_EQ(ruvo_encoder_create(sink, kRate, kChannels, minute_->size() / kChannels, &encoder),
              RUVO_RESULT_OK);
    ASSERT_EQ(ruvo_encoder_write(encoder, minute_->data(), minute_->size() / kChannels),
              RUVO_RESULT_OK);
    ASSERT_EQ(ruvo_encoder_finish(encoder), RUVO_RESULT_OK);
    ruvo_encoder_destroy(encoder);
    size_t size = 0;
    const uint8_t* data = static_cast<const uint8_t*>(ruvo_sink_memory_data(sink, &size));
    stream_ = new Bytes(data, data + size);
    ruvo_sink_destroy(sink);
  }
  static void TearDownTestSuite() {
    delete minute_;
    delete stream_;
  }

  static SyntheticWav LongWav(Counts* counts) {
    const uint64_t data_bytes = uint64_t{300} * kRate * kChannels * 2;
    Bytes header = ruvo_test::MakeWav({}, kChannels, kRate);
    const uint32_t riff_size = static_cast<uint32_t>(36 + data_bytes);
    const uint32_t data_size = static_cast<uint32_t>(data_bytes);
    std::memcpy(&header[4], &riff_size, 4);
    std::memcpy(&header[40], &data_size, 4);
    return {counts, header, header.size() + data_bytes};
  }

  // Runs the operation over counting callbacks; the input's length in the
  // unit `counts` measures it in (bytes read, or frames for the encoder
  // object) goes to *input_size.
  static ruvo_result Run(const FailureCase& c, Counts* counts, uint64_t* input_size) {
    ruvo_sink* sink = ruvo_sink_callback(CountedWrite, counts);
    ruvo_result result = RUVO_ERROR_INVALID_ARGUMENT;
    switch (c.operation) {
      case Operation::kEncodeWav: {
        SyntheticWav wav = LongWav(counts);
        *input_size = wav.size;
        ruvo_source* source = ruvo_source_callback(ReadSyntheticWav, &wav);
        ruvo_encode_options options = ruvo_test::Sized<ruvo_encode_options>();
        options.threads = c.threads;
        result = ruvo_encode_wav(source, sink, &options, nullptr);
        ruvo_source_destroy(source);
        break;
      }
      case Operation::kEncoderObject: {
        const size_t instants = minute_->size() / kChannels;
        *input_size = instants / 2048;
        ruvo_encoder* encoder = nullptr;
        result = ruvo_encoder_create(sink, kRate, kChannels, instants, &encoder);
        if (result != RUVO_RESULT_OK) break;
        ruvo_encoder_set_progress(encoder, CountFrames, counts);
        result = ruvo_encoder_set_threads(encoder, c.threads);
        if (result == RUVO_RESULT_OK) result = ruvo_encoder_write(encoder, minute_->data(), instants);
        if (result == RUVO_RESULT_OK) result = ruvo_encoder_finish(encoder);
        // Later calls repeat the failure and write nothing.
        const int writes = counts->writes;
        EXPECT_EQ(ruvo_encoder_write(encoder, minute_->data(), 4096), result);
        EXPECT_EQ(ruvo_encoder_finish(encoder), result);
        EXPECT_EQ(counts->writes, writes);
        ruvo_encoder_destroy(encoder);
        break;
      }
      case Operation::kDecodeWav: {
        CountedBytes bytes{counts, stream_};
        *input_size = stream_->size();
        ruvo_source* source = ruvo_source_callback(ReadCountedBytes, &bytes);
        result = ruvo_decode_wav(source, sink, nullptr, nullptr);
        ruvo_source_destroy(source);
        break;
      }
      case Operation::kDecoderObject: {
        CountedBytes bytes{counts, stream_};
        *input_size = stream_->size();
        ruvo_source* source = ruvo_source_callback(ReadCountedBytes, &bytes);
        ruvo_decoder* decoder = nullptr;
        result = ruvo_decoder_create(source, &decoder);
        std::vector<int16_t> piece(4096 * kChannels);
        size_t got = 0;
        while (result == RUVO_RESULT_OK) {
          result = ruvo_decoder_read(decoder, piece.data(), 4096, &got);
        }
        EXPECT_EQ(ruvo_decoder_read(decoder, piece.data(), 4096, &got), result);
        ruvo_decoder_destroy(decoder);
        ruvo_source_destroy(source);
        break;
      }
    }
    ruvo_sink_destroy(sink);
    return result;
  }

  static std::vector<int16_t>* minute_;
  static Bytes* stream_;
};

std::vector<int16_t>* StopOnFailureTest::minute_ = nullptr;
Bytes* StopOnFailureTest::stream_ = nullptr;

TEST_F(StopOnFailureTest, FirstFailureEndsTheWorkAndStays) {
  const FailureCase cases[] = {
      {"encode_wav, first write refused", Operation::kEncodeWav, 1, 1, kNever, RUVO_ERROR_WRITE},
      {"encode_wav, third write refused", Operation::kEncodeWav, 1, 3, kNever, RUVO_ERROR_WRITE},
      {"encode_wav, 40th write refused", Operation::kEncodeWav, 1, 40, kNever, RUVO_ERROR_WRITE},
      {"encode_wav, 4 threads, first write refused", Operation::kEncodeWav, 4, 1, kNever,
       RUVO_ERROR_WRITE},
      {"encode_wav, 4 threads, 40th write refused", Operation::kEncodeWav, 4, 40, kNever,
       RUVO_ERROR_WRITE},
      {"encode_wav, read fails", Operation::kEncodeWav, 1, 0, 3000000, RUVO_ERROR_READ},
      {"encode_wav, 4 threads, read fails", Operation::kEncodeWav, 4, 0, 3000000,
       RUVO_ERROR_READ},
      {"encoder object, first write refused", Operation::kEncoderObject, 1, 1, kNever,
       RUVO_ERROR_WRITE},
      {"encoder object, third write refused", Operation::kEncoderObject, 1, 3, kNever,
       RUVO_ERROR_WRITE},
      {"encoder object, 4 threads, third write refused", Operation::kEncoderObject, 4, 3, kNever,
       RUVO_ERROR_WRITE},
      {"decode_wav, first write refused", Operation::kDecodeWav, 1, 1, kNever, RUVO_ERROR_WRITE},
      {"decode_wav, third write refused", Operation::kDecodeWav, 1, 3, kNever, RUVO_ERROR_WRITE},
      {"decode_wav, 40th write refused", Operation::kDecodeWav, 1, 40, kNever, RUVO_ERROR_WRITE},
      {"decode_wav, read fails", Operation::kDecodeWav, 1, 0, 1000000, RUVO_ERROR_READ},
      {"decoder object, read fails", Operation::kDecoderObject, 1, 0, 1000000, RUVO_ERROR_READ},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.name);
    Counts counts;
    counts.refused_write = c.refused_write;
    counts.fail_read_at = c.fail_read_at;
    uint64_t input_size = 0;
    EXPECT_EQ(Run(c, &counts, &input_size), c.expected);
    EXPECT_EQ(counts.reads_after_failure, 0);
    if (c.refused_write > 0) {
      // The refusal came, nothing was offered to the sink after it, and the
      // input was hardly read past it.
      ASSERT_EQ(counts.writes, c.refused_write);
      if (c.operation == Operation::kEncoderObject) {
        EXPECT_LE(counts.frames, counts.frames_at_refusal + FramesAtOnce(c.threads));
        EXPECT_LT(counts.frames, input_size / 2);
      } else {
        const uint64_t frame = c.operation == Operation::kEncodeWav ? kFrameInputBytes
                                                                    : 2 * kFrameInputBytes;
        EXPECT_LE(counts.read, counts.read_at_refusal + kReadAhead + FramesAtOnce(c.threads) * frame);
        EXPECT_LT(counts.read, input_size / 2);
      }
    } else {
      // Nothing was written after the failed read.
      ASSERT_TRUE(counts.read_failed);
      EXPECT_EQ(counts.writes, counts.writes_at_read_failure);
    }
  }
}

}  // namespace
