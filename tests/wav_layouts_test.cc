// WAV files as recorders and converters lay them out (chunks before "fmt ",
// the extensible format, RF64) against the plain WAV file of the same samples
// and text fields: the reader's verdict, properties, samples and fields, and
// the stream ruvo_encode_wav writes (through the fuzz checks' conversion in
// memory), which must be the plain file's byte for byte.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "../fuzz/fuzz_checks.h"
#include "format/byte_source.h"
#include "format/wav_reader.h"
#include "ruvo/ruvo.h"
#include "signals.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

using Bytes = std::vector<uint8_t>;
using ruvo::WavFormat;
using ruvo::WavData;
using ruvo::WavHeaderResult;
using ruvo::WavNoRiff;
using ruvo::WavNotPcm;
using ruvo::WavPcm;
using ruvo::WavPcmWithInfo;

Bytes Text(const std::string& text) { return Bytes(text.begin(), text.end()); }

Bytes SampleBytes(const std::vector<int16_t>& samples) {
  Bytes bytes;
  for (int16_t s : samples) PutU16(&bytes, static_cast<uint16_t>(s));
  return bytes;
}

constexpr uint32_t kRate = 48000;
const std::string kTitle("Layouts\0", 8);
const std::string kArtist("Field Recorder\0", 15);

// The text fields of the cases that carry them.
Bytes InfoChunk() {
  return Chunk("LIST", Cat({Text("INFO"), Chunk("INAM", Text(kTitle)), Chunk("IART", Text(kArtist))}));
}

// The 16 bytes every fmt body begins with.
Bytes FormatFields(uint16_t tag, uint16_t channels, uint16_t bits) {
  Bytes body;
  PutU16(&body, tag);
  PutU16(&body, channels);
  PutU32(&body, kRate);
  PutU32(&body, kRate * channels * (bits / 8));
  PutU16(&body, static_cast<uint16_t>(channels * (bits / 8)));
  PutU16(&body, bits);
  return body;
}

Bytes PcmFormat(uint16_t channels) { return Chunk("fmt ", FormatFields(1, channels, 16)); }

// WAVE_FORMAT_EXTENSIBLE: 22 bytes of extension after the fields, holding the
// valid bits, the speaker mask and the sub-format GUID, whose first byte is
// the format code (1 PCM, 3 float) and whose rest is fixed.
Bytes ExtensibleFormat(uint16_t channels, uint16_t bits, uint16_t valid_bits, uint8_t code) {
  Bytes body = FormatFields(0xFFFE, channels, bits);
  PutU16(&body, 22);
  PutU16(&body, valid_bits);
  PutU32(&body, (1u << channels) - 1);
  body.insert(body.end(), {code, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80, 0x00, 0x00, 0xAA,
                           0x00, 0x38, 0x9B, 0x71});
  return Chunk("fmt ", body);
}

Bytes Riff(const Bytes& chunks) {
  Bytes out = Text("RIFF");
  PutU32(&out, static_cast<uint32_t>(chunks.size() + 4));
  PutText(&out, "WAVE");
  return Cat({out, chunks});
}

// RF64: both 32-bit sizes 0xFFFFFFFF, the real ones in the ds64 chunk that
// leads (RIFF size, data size, sample count, an empty table).
Bytes Rf64(const Bytes* ds64_body, const Bytes& chunks) {
  Bytes out = Text("RF64");
  PutU32(&out, 0xFFFFFFFFu);
  PutText(&out, "WAVE");
  return Cat({out, ds64_body != nullptr ? Chunk("ds64", *ds64_body) : Bytes(), chunks});
}

Bytes Ds64Body(uint64_t riff_size, uint64_t data_size, uint64_t sample_count) {
  Bytes body;
  for (uint64_t v : {riff_size, data_size, sample_count}) {
    PutU32(&body, static_cast<uint32_t>(v));
    PutU32(&body, static_cast<uint32_t>(v >> 32));
  }
  PutU32(&body, 0);
  return body;
}

// A data chunk whose declared size is given, not measured.
Bytes DataWithSize(uint32_t size, const Bytes& samples) {
  Bytes out = Text("data");
  PutU32(&out, size);
  return Cat({out, samples});
}

struct LayoutCase {
  const char* name;
  Bytes file;
  WavHeaderResult verdict;
  ruvo_result encoded;          // what ruvo_encode_wav returns
  std::vector<int16_t> samples;  // accepted: the samples to be read
  bool has_text;                 // accepted: the title and artist are read
  Bytes plain;                   // accepted: the plain WAV file it must read as
};

std::vector<LayoutCase> LayoutCases() {
  const std::vector<int16_t> stereo = MakeSignal(Signal::kMixedSines, 2, 3000, kRate, 31);
  const std::vector<int16_t> six = MakeSignal(Signal::kSpeechBursts, 6, 2500, kRate, 32);
  const Bytes stereo_data = Chunk("data", SampleBytes(stereo));
  const Bytes six_data = Chunk("data", SampleBytes(six));
  const Bytes plain_stereo = Riff(Cat({PcmFormat(2), stereo_data}));
  const Bytes plain_stereo_text = Riff(Cat({PcmFormat(2), InfoChunk(), stereo_data}));
  const Bytes junk = Chunk("JUNK", Bytes(28, 0));
  const Bytes bext = Chunk("bext", Bytes(603, 0x20));  // odd: a pad byte follows

  // RF64: the data chunk's size is in ds64, whose RIFF size counts "WAVE"
  // and the 36 bytes of ds64 itself.
  const uint64_t stereo_bytes = stereo.size() * 2;
  const Bytes rf64_data = DataWithSize(0xFFFFFFFFu, SampleBytes(stereo));
  const Bytes rf64_chunks = Cat({PcmFormat(2), InfoChunk(), rf64_data});
  const Bytes ds64 = Ds64Body(40 + rf64_chunks.size(), stereo_bytes, stereo.size() / 2);
  // One that claims 5 GiB of samples: they run to the end of the file, as in
  // a plain WAV file whose data size is the largest 32 bits can say.
  const uint64_t claimed = uint64_t{5} << 30;
  const Bytes claiming_chunks = Cat({junk, PcmFormat(2), rf64_data});
  const Bytes ds64_claiming =
      Ds64Body(40 + claiming_chunks.size() - stereo_bytes + claimed, claimed, claimed / 4);
  const Bytes plain_open_ended = Riff(Cat({PcmFormat(2), rf64_data}));

  const auto refused = [](const char* name, Bytes file, WavHeaderResult verdict,
                          ruvo_result encoded) {
    return LayoutCase{name, std::move(file), verdict, encoded, {}, false, {}};
  };
  return {
      {"JUNK before fmt", Riff(Cat({junk, PcmFormat(2), InfoChunk(), stereo_data})),
       WavPcmWithInfo, RUVO_RESULT_OK, stereo, true, plain_stereo_text},
      {"bext and JUNK before fmt", Riff(Cat({bext, junk, PcmFormat(2), stereo_data})), WavPcm,
       RUVO_RESULT_OK, stereo, false, plain_stereo},
      {"LIST/INFO before fmt", Riff(Cat({InfoChunk(), PcmFormat(2), stereo_data})), WavPcmWithInfo,
       RUVO_RESULT_OK, stereo, true, plain_stereo_text},
      {"extensible PCM, stereo", Riff(Cat({ExtensibleFormat(2, 16, 16, 1), stereo_data})), WavPcm,
       RUVO_RESULT_OK, stereo, false, plain_stereo},
      {"extensible PCM, 6 channels",
       Riff(Cat({ExtensibleFormat(6, 16, 16, 1), Chunk("fact", Bytes(4, 0)), InfoChunk(), six_data})),
       WavPcmWithInfo, RUVO_RESULT_OK, six, true,
       Riff(Cat({PcmFormat(6), InfoChunk(), six_data}))},
      {"RF64 with ds64", Rf64(&ds64, rf64_chunks), WavPcmWithInfo, RUVO_RESULT_OK, stereo, true,
       plain_stereo_text},
      {"RF64 whose ds64 claims 5 GiB", Rf64(&ds64_claiming, claiming_chunks), WavPcm,
       RUVO_RESULT_OK, stereo, false, plain_open_ended},
      refused("extensible float", Riff(Cat({ExtensibleFormat(2, 32, 32, 3), stereo_data})),
              WavNotPcm, RUVO_ERROR_NOT_PCM),
      refused("extensible PCM, 24 valid bits",
              Riff(Cat({ExtensibleFormat(2, 24, 24, 1), stereo_data})), WavNotPcm,
              RUVO_ERROR_NOT_PCM),
      refused("extensible PCM, 16-bit container with 12 valid bits",
              Riff(Cat({ExtensibleFormat(2, 16, 12, 1), stereo_data})), WavNotPcm,
              RUVO_ERROR_NOT_PCM),
      refused("RF64 without ds64", Rf64(nullptr, Cat({PcmFormat(2), rf64_data})), WavNoRiff,
              RUVO_ERROR_NOT_RIFF),
  };
}

struct Parsed {
  int code = -1;
  WavFormat format{};
  WavData data{};
  Bytes samples;  // the bytes read after the header, up to data_bytes
  std::string title, artist;
  bool title_present = false, artist_present = false;
};

Parsed Parse(const Bytes& file) {
  Parsed parsed;
  ruvo::Owned<ruvo::ByteSource> source = ruvo::NewMemorySource(file.data(), file.size());
  if (source == nullptr) {
    ADD_FAILURE() << "no memory source";
    return parsed;
  }
  ruvo::InfoMetadata metadata;
  ruvo::ClearInfoMetadata(&metadata);
  parsed.code = ruvo::ParseWavHeader(source.get(), &parsed.format, &parsed.data, &metadata);
  const auto text = [](const ruvo::InfoField& field) {
    return field.present ? std::string(reinterpret_cast<const char*>(field.value), field.length)
                         : std::string();
  };
  parsed.title_present = metadata.title.present != 0;
  parsed.artist_present = metadata.artist.present != 0;
  parsed.title = text(metadata.title);
  parsed.artist = text(metadata.artist);
  ruvo::ReleaseInfoMetadata(&metadata);
  if (parsed.data.data_found) {
    parsed.samples.resize(static_cast<size_t>(parsed.data.data_bytes));
    parsed.samples.resize(source->Read(parsed.samples.data(), parsed.samples.size()));
  }
  return parsed;
}

TEST(WavLayoutsTest, ReadAsThePlainFileOfTheSameSamplesAndText) {
  for (const LayoutCase& c : LayoutCases()) {
    SCOPED_TRACE(c.name);
    const Parsed parsed = Parse(c.file);
    EXPECT_EQ(parsed.code, c.verdict);
    if (c.verdict < WavPcm) {
      EXPECT_FALSE(parsed.title_present || parsed.artist_present);
      continue;
    }
    const Parsed plain = Parse(c.plain);
    EXPECT_EQ(plain.code, c.verdict);
    EXPECT_EQ(parsed.format.sample_rate, static_cast<int32_t>(kRate));
    EXPECT_EQ(parsed.format.channel_count, plain.format.channel_count);
    EXPECT_EQ(parsed.format.bits_per_sample, 16);
    ASSERT_TRUE(parsed.data.data_found);
    EXPECT_EQ(parsed.data.data_size, plain.data.data_size);
    EXPECT_EQ(parsed.data.data_bytes, plain.data.data_bytes);
    EXPECT_TRUE(parsed.samples == SampleBytes(c.samples));
    EXPECT_EQ(parsed.title_present, c.has_text);
    EXPECT_EQ(parsed.artist_present, c.has_text);
    if (c.has_text) {
      EXPECT_EQ(parsed.title, kTitle);
      EXPECT_EQ(parsed.artist, kArtist);
    }
  }
}

TEST(WavLayoutsTest, EncodeToThePlainFilesStream) {
  for (const LayoutCase& c : LayoutCases()) {
    SCOPED_TRACE(c.name);
    Bytes stream;
    EXPECT_EQ(ruvo_fuzz::Convert(ruvo_fuzz::EncodeWav, c.file.data(), c.file.size(), &stream),
              c.encoded);
    if (c.encoded != RUVO_RESULT_OK) {
      EXPECT_TRUE(stream.empty());
      continue;
    }
    Bytes plain_stream;
    ASSERT_EQ(ruvo_fuzz::Convert(ruvo_fuzz::EncodeWav, c.plain.data(), c.plain.size(), &plain_stream),
              RUVO_RESULT_OK);
    EXPECT_GT(stream.size(), 15u);
    EXPECT_TRUE(stream == plain_stream);
  }
}

}  // namespace
}  // namespace ruvo_test
