// The properties every hostile input must keep, one check per fuzz target. The
// libFuzzer entry points and the regression test that replays the corpora run
// the same checks: each returns an empty string when the input was handled as
// it must be, or says what went wrong. Memory errors are left to the
// sanitizers. Header-only so that both the clang fuzz build and the test suite
// compile it without a library of their own.
//
// The expected outcomes come from reference_models.h, which works them out
// independently of the library.
#ifndef RUVO_FUZZ_FUZZ_CHECKS_H_
#define RUVO_FUZZ_FUZZ_CHECKS_H_

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/limits.h"
#include "codec/predictor.h"
#include "codec/rice.h"
#include "driver/channel_decoder.h"
#include "driver/channel_encoder.h"
#include "driver/decoder.h"
#include "driver/encoder.h"
#include "format/ape_tag.h"
#include "format/byte_io.h"
#include "format/stream.h"
#include "reference_models.h"

namespace ruvo_fuzz {

using Bytes = std::vector<uint8_t>;

// ---------------------------------------------------------------------------
// Files: the encoder and decoder work on paths, so every check has a private
// folder under $TMPDIR (or /tmp), made once per process and removed at exit.

class WorkDir {
 public:
  WorkDir() {
    const char* base = std::getenv("TMPDIR");
    std::string pattern =
        std::string(base != nullptr && *base != '\0' ? base : "/tmp") + "/ruvo_fuzz_XXXXXX";
    std::vector<char> buffer(pattern.begin(), pattern.end());
    buffer.push_back('\0');
    if (::mkdtemp(buffer.data()) == nullptr) {
      std::fprintf(stderr, "ruvo_fuzz: cannot make a folder from %s\n", pattern.c_str());
      std::abort();
    }
    path_ = buffer.data();
  }
  ~WorkDir() {
    for (const char* name : kNames) std::remove(File(name).c_str());
    ::rmdir(path_.c_str());
  }
  WorkDir(const WorkDir&) = delete;
  WorkDir& operator=(const WorkDir&) = delete;

  // Only these names are used, so that the destructor knows what to remove.
  static constexpr const char* kNames[] = {"in.ruvo", "out.wav", "in.wav", "out.ruvo",
                                           "back.wav"};
  std::string File(const char* name) const { return path_ + "/" + name; }

 private:
  std::string path_;
};

inline const WorkDir& Work() {
  static WorkDir dir;
  return dir;
}

// A UTF-8 path as the wide path the entry points take, one wchar_t per code point.
inline std::wstring Wide(const std::string& utf8) {
  std::wstring out;
  for (size_t i = 0; i < utf8.size();) {
    const unsigned char c = static_cast<unsigned char>(utf8[i++]);
    uint32_t cp = c;
    int extra = 0;
    if (c >= 0xF0) { cp = c & 0x07u; extra = 3; }
    else if (c >= 0xE0) { cp = c & 0x0Fu; extra = 2; }
    else if (c >= 0xC0) { cp = c & 0x1Fu; extra = 1; }
    for (int k = 0; k < extra && i < utf8.size(); ++k, ++i) {
      cp = (cp << 6) | (static_cast<unsigned char>(utf8[i]) & 0x3Fu);
    }
    out.push_back(static_cast<wchar_t>(cp));
  }
  return out;
}

inline bool WriteFile(const std::string& path, const uint8_t* data, size_t size) {
  FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) return false;
  const bool ok = (size == 0 || std::fwrite(data, 1, size, file) == size);
  return std::fclose(file) == 0 && ok;
}

// False when the file does not exist.
inline bool ReadFile(const std::string& path, Bytes* out) {
  out->clear();
  FILE* file = std::fopen(path.c_str(), "rb");
  if (file == nullptr) return false;
  uint8_t chunk[65536];
  size_t got;
  while ((got = std::fread(chunk, 1, sizeof(chunk), file)) > 0) {
    out->insert(out->end(), chunk, chunk + got);
  }
  std::fclose(file);
  return true;
}

// ---------------------------------------------------------------------------
// Stream decoding.

// The decoder's WAV file: a canonical header for the stream's properties whose
// two size fields match the file's length, then exactly the expected samples.

inline std::string CheckDecodedWav(const Bytes& wav, const DecodeExpectation& e) {
  using ruvo::LoadU16Le;
  using ruvo::LoadU32Le;
  if (wav.size() < 44) return "WAV file shorter than its 44-byte header";
  const uint8_t* h = wav.data();
  const uint32_t length = static_cast<uint32_t>(wav.size());
  const uint32_t channels = e.channel_count;
  const uint32_t rate = static_cast<uint32_t>(e.sample_rate);
  const int32_t byte_rate = static_cast<int32_t>(channels * rate * 16u) / 8;
  if (std::memcmp(h, "RIFF", 4) != 0 || std::memcmp(h + 8, "WAVEfmt ", 8) != 0 ||
      std::memcmp(h + 36, "data", 4) != 0 || LoadU32Le(h + 16) != 16 || LoadU16Le(h + 20) != 1) {
    return "WAV header ids or format are wrong";
  }
  if (LoadU16Le(h + 22) != channels || LoadU32Le(h + 24) != rate ||
      LoadU32Le(h + 28) != static_cast<uint32_t>(byte_rate) || LoadU16Le(h + 32) != channels * 2 ||
      LoadU16Le(h + 34) != 16) {
    return "WAV header does not describe the stream";
  }
  if (LoadU32Le(h + 4) != length - 8 || LoadU32Le(h + 40) != length - 44) {
    return "WAV size fields do not match the file length " + std::to_string(length);
  }
  if (wav.size() - 44 != e.data_bytes) {
    return "WAV holds " + std::to_string(wav.size() - 44) + " sample bytes, expected " +
           std::to_string(e.data_bytes) + " (" + std::to_string(e.frames) + " complete frames)";
  }
  return "";
}

// Decodes `stream` from in.ruvo to `wav_name` and checks result and WAV file.
inline std::string DecodeAndCheck(const uint8_t* stream, size_t size, const char* wav_name,
                                  Bytes* wav) {
  const std::string in = Work().File("in.ruvo");
  const std::string out = Work().File(wav_name);
  if (!WriteFile(in, stream, size)) return "cannot write " + in;
  std::remove(out.c_str());
  const int result = ruvo::DecodeFile(Wide(in).c_str(), Wide(out).c_str());
  if (!ReadFile(out, wav)) return "decoder left no WAV file";
  const DecodeExpectation e = ExpectDecode(stream, size);
  if (result != e.result) {
    return "decoder returned " + std::to_string(result) + ", expected " + std::to_string(e.result);
  }
  if (e.empty_wav) return wav->empty() ? "" : "WAV file not empty for an unusable stream";
  return CheckDecodedWav(*wav, e);
}

inline std::string CheckDecodeStream(const uint8_t* data, size_t size) {
  Bytes wav;
  return DecodeAndCheck(data, size, "out.wav", &wav);
}

// ---------------------------------------------------------------------------
// WAV encoding.

// The metadata block the encoder wrote, if any: a tag that parses whole, its
// items filling the block exactly, each with a value and one of the six keys in
// the order Title, Artist, Album, Genre, Year, Comment.

inline std::string CheckWrittenTag(const Bytes& stream) {
  const size_t start = ruvo::kStreamHeaderSize;
  if (stream.size() < start + 8 || ruvo::LoadU32Le(stream.data() + start) != ruvo::kMetadataSyncWord) {
    return "";
  }
  const uint32_t block_size = ruvo::LoadU32Le(stream.data() + start + 4);
  if (block_size > stream.size() - start - 8) return "metadata block runs past the stream";
  const uint8_t* block = stream.data() + start + 8;
  std::vector<ExpectedItem> items;
  if (!ExpectTag(block, block_size, &items)) return "the encoder wrote a tag no reader accepts";
  if (items.empty() || items.size() != ruvo::LoadU32Le(block + 16)) {
    return "the encoder's tag has " + std::to_string(items.size()) + " readable items, header says " +
           std::to_string(ruvo::LoadU32Le(block + 16));
  }
  const ExpectedItem& last = items.back();
  if (last.offset + 9u + last.key_length + last.value_length != block_size) {
    return "the encoder's tag items do not fill its block";
  }
  static const char* const kKeys[] = {"Title", "Artist", "Album", "Genre", "Year", "Comment"};
  size_t next_key = 0;
  for (const ExpectedItem& item : items) {
    const char* key = reinterpret_cast<const char*>(block + item.offset + 8);
    while (next_key < 6 && (std::strlen(kKeys[next_key]) != item.key_length ||
                            std::memcmp(kKeys[next_key], key, item.key_length) != 0)) {
      ++next_key;
    }
    if (next_key == 6) return "the encoder's tag has an unknown or misplaced key";
    ++next_key;
    if (item.value_length == 0) return "the encoder wrote an item without a value";
  }
  return "";
}

inline std::string CheckEncodeWav(const uint8_t* data, size_t size) {
  const std::string in = Work().File("in.wav");
  const std::string out = Work().File("out.ruvo");
  if (!WriteFile(in, data, size)) return "cannot write " + in;
  std::remove(out.c_str());
  const int result = ruvo::EncodeFile(Wide(in).c_str(), Wide(out).c_str());
  Bytes stream;
  if (!ReadFile(out, &stream)) return "encoder left no stream file";
  const WavExpectation w = ExpectWav(data, size);
  if (!w.accepted) {
    if (result != -1) return "encoder accepted a file it must refuse: " + std::to_string(result);
    return stream.empty() ? "" : "stream file not empty after a refusal";
  }
  if (result != 999) return "encoder refused a usable WAV file: " + std::to_string(result);

  // The header: properties and the single-precision frame estimate.
  const uint32_t estimate = static_cast<uint32_t>(std::ceil(static_cast<double>(
      static_cast<float>(w.data_size) / static_cast<float>(w.channel_count * 4096u))));
  if (stream.size() < 15 || ruvo::LoadU32Le(stream.data() + 4) != static_cast<uint32_t>(w.sample_rate) ||
      ruvo::LoadU16Le(stream.data() + 8) != 16 || stream[10] != w.channel_count ||
      ruvo::LoadU32Le(stream.data() + 11) != estimate) {
    return "stream header does not describe the WAV file";
  }

  const std::string tag = CheckWrittenTag(stream);
  if (!tag.empty()) return tag;

  // Every stream the encoder writes decodes whole, to exactly the samples of
  // the data chunk; an unpaired last sample of an instant is dropped.
  Bytes wav;
  const std::string decoded = DecodeAndCheck(stream.data(), stream.size(), "back.wav", &wav);
  if (!decoded.empty()) return "decoding the encoder's stream: " + decoded;
  const DecodeExpectation e = ExpectDecode(stream.data(), stream.size());
  if (e.result != 999) return "the encoder's stream does not decode whole";
  const uint64_t instants = (w.data_bytes / 2) / w.channel_count;
  const uint64_t sample_bytes = instants * w.channel_count * 2;
  if (wav.size() - 44 != sample_bytes) {
    return "round trip gives " + std::to_string(wav.size() - 44) + " sample bytes, expected " +
           std::to_string(sample_bytes);
  }
  if (sample_bytes > 0 && std::memcmp(wav.data() + 44, data + w.data_offset, sample_bytes) != 0) {
    return "round trip changed the samples";
  }
  return "";
}

// ---------------------------------------------------------------------------
// Tag block: the reference parse held against ParseApeTag, then the
// listing and the release.

inline std::string CheckApeTag(const uint8_t* data, size_t size) {
  if (size > 0xFFFFFFFFu) return "";
  // An exact-size heap copy, so that any read past the block is caught.
  std::unique_ptr<uint8_t[]> block(new uint8_t[size]);
  if (size > 0) std::memcpy(block.get(), data, size);
  ruvo::ApeTagWriter writer{};
  ruvo::ApeTagKeyTable keys{};
  ruvo::ApeTagHeader header{};
  ruvo::ApeTagItemList list{};
  ruvo::InitApeTag(&writer);
  ruvo::BuildApeTagKeys(&writer, &keys);
  ruvo::InitApeTagHeader(&writer, &header);
  ruvo::InitApeTagItemList(&writer, &list);
  const int parsed =
      ruvo::ParseApeTag(&writer, block.get(), static_cast<uint32_t>(size), &header, &list);

  std::vector<ExpectedItem> expected;
  const bool accepted = ExpectTag(data, size, &expected);
  std::string problem;
  if (parsed != (accepted ? ruvo::kApeTagParsed : ruvo::kApeTagRejected)) {
    problem = "ParseApeTag returned " + std::to_string(parsed);
  } else if (list.count != static_cast<int32_t>(expected.size())) {
    problem = "ParseApeTag listed " + std::to_string(list.count) + " items, expected " +
              std::to_string(expected.size());
  } else {
    const ruvo::ApeTagItem* item = list.first;
    for (size_t i = 0; i < expected.size() && problem.empty(); ++i, item = item->next) {
      const ExpectedItem& x = expected[i];
      const uint8_t* key = block.get() + x.offset + 8;
      if (item == nullptr) {
        problem = "item list shorter than its count";
      } else if (reinterpret_cast<const uint8_t*>(item->key) != key ||
                 item->key_length != x.key_length || item->value_length != x.value_length ||
                 item->value != key + x.key_length + 1 ||
                 item->flags != ruvo::LoadU32Le(block.get() + x.offset + 4)) {
        problem = "item " + std::to_string(i) + " differs from the block";
      } else if (i + 1 == expected.size() && (item != list.last || item->next != nullptr)) {
        problem = "item list does not end at its last item";
      }
    }
  }
  const int listed = ruvo::ListApeTag(&writer, &list);
  if (problem.empty() && listed != (list.count > 0 ? ruvo::kApeTagListed : ruvo::kApeTagListEmpty)) {
    problem = "ListApeTag returned " + std::to_string(listed);
  }
  const int32_t count = list.count;
  const int released = ruvo::ReleaseApeTag(&writer, &list);
  if (problem.empty() && (released != (count > 0 ? ruvo::kApeTagReleased : ruvo::kApeTagListEmpty) ||
                          list.count != 0)) {
    problem = "ReleaseApeTag returned " + std::to_string(released);
  }
  return problem;
}

// ---------------------------------------------------------------------------
// Rice words: byte 0 is the parameter (0..31, so that the refused 20..31 are
// tried too), bytes 1-2 the code count (at most 2048), the rest the words.

inline std::string CheckUnpackRice(const uint8_t* data, size_t size) {
  if (size < 3) return "";
  const uint32_t k = data[0] & 0x1Fu;
  const uint32_t count = ruvo::LoadU16Le(data + 1) % (ruvo::kFrameLength + 1u);
  size_t word_count = (size - 3) / 4;
  if (word_count > static_cast<size_t>(ruvo::kMaxResidualWords)) word_count = ruvo::kMaxResidualWords;
  // Exact-size heap arrays, so that a read or write beyond either is caught.
  std::unique_ptr<uint32_t[]> words(new uint32_t[word_count]);
  for (size_t i = 0; i < word_count; ++i) words[i] = ruvo::LoadU32Le(data + 3 + 4 * i);
  std::unique_ptr<uint32_t[]> codes(new uint32_t[count]);
  bool overrun = false;
  const uint32_t got = ruvo::UnpackRice(k, words.get(), static_cast<uint32_t>(word_count), count,
                                        codes.get(), &overrun);
  if (got != count) return "UnpackRice returned " + std::to_string(got);
  if (count == 0) return overrun ? "an empty array overran" : "";
  if (k > static_cast<uint32_t>(ruvo::kMaxRiceParameter)) {
    if (!overrun) return "a parameter above 19 was not refused";
    for (uint32_t i = 0; i < count; ++i) {
      if (codes[i] != 0) return "a refused parameter left codes that are not 0";
    }
    return "";
  }
  const ReferenceUnpack ref =
      UnpackReference(k, data + 3, static_cast<uint32_t>(word_count), count);
  if (overrun != ref.overrun) return overrun ? "overrun reported falsely" : "overrun not reported";
  if (overrun) return "";
  for (uint32_t i = 0; i < count; ++i) {
    if (codes[i] != ref.codes[i]) return "code " + std::to_string(i) + " differs";
  }
  if (ref.wrapped) return "";

  // Packing the codes again gives back the same bits, and nothing beyond the
  // last word that holds one of them is written.
  const uint16_t packed_words = ruvo::RiceWordCount(ref.bits_consumed);
  std::unique_ptr<uint32_t[]> packed(new uint32_t[packed_words]);
  const uint64_t bits = ruvo::PackRice(k, codes.get(), count, packed.get());
  if (bits != ref.bits_consumed) return "PackRice wrote " + std::to_string(bits) + " bits";
  for (uint32_t i = 0; i < packed_words; ++i) {
    const uint64_t used = bits - 32u * i;
    const uint32_t mask = used >= 32 ? 0xFFFFFFFFu : (1u << used) - 1u;
    if (packed[i] != (words[i] & mask)) return "PackRice word " + std::to_string(i) + " differs";
  }
  return "";
}

// ---------------------------------------------------------------------------
// PCM round trip through the channel coder: byte 0 gives the channel count
// (1..16), the rest are interleaved 16-bit samples, coded in frames of up to
// 2048 samples per channel; an incomplete last instant is dropped.

inline std::string CheckPcmRoundTrip(const uint8_t* data, size_t size) {
  if (size < 1) return "";
  const uint32_t channels = 1u + (data[0] & 0x0Fu);
  const size_t instants = ((size - 1) / 2) / channels;
  std::vector<int16_t> pcm(instants * channels);
  for (size_t i = 0; i < pcm.size(); ++i) {
    pcm[i] = static_cast<int16_t>(ruvo::LoadU16Le(data + 1 + 2 * i));
  }
  std::vector<int16_t> back(static_cast<size_t>(channels) * ruvo::kFrameLength);
  size_t start = 0;
  do {
    const size_t left = instants - start;
    const uint16_t n =
        static_cast<uint16_t>(left < static_cast<size_t>(ruvo::kFrameLength) ? left : ruvo::kFrameLength);
    const int16_t* frame = pcm.data() + start * channels;
    std::fill(back.begin(), back.end(), static_cast<int16_t>(0x5A5A));
    for (uint32_t c = 0; c < channels; ++c) {
      ruvo::ChannelBlock block{};
      ruvo::CodeChannelBlock(frame, channels, c, n, &block);
      if (block.sample_count != n) return "block carries a wrong sample count";
      if (block.order > ruvo::kMaxOrder ||
          block.coefficient_word_count > ruvo::kMaxCoefficientWords ||
          block.residual_word_count > ruvo::kMaxResidualWords ||
          block.coefficient_parameter > ruvo::kMaxRiceParameter ||
          block.residual_parameter > ruvo::kMaxRiceParameter) {
        return "encoder wrote a block beyond the stream's limits";
      }
      if (ruvo::ReconstructChannelBlock(block, back.data(), channels, c) != ruvo::ReadResult::kOk) {
        return "decoder refused the encoder's block for channel " + std::to_string(c);
      }
    }
    const size_t values = static_cast<size_t>(n) * channels;
    if (values > 0 && std::memcmp(back.data(), frame, values * 2) != 0) {
      return "samples differ after the round trip of the frame at instant " +
             std::to_string(start);
    }
    start += n;
  } while (start < instants);
  return "";
}

// ---------------------------------------------------------------------------
// The targets by the names of their corpus folders.

using Check = std::string (*)(const uint8_t* data, size_t size);

struct Target {
  const char* name;
  Check check;
};

constexpr Target kTargets[] = {
    {"decode_stream", CheckDecodeStream}, {"encode_wav", CheckEncodeWav},
    {"ape_tag", CheckApeTag},             {"unpack_rice", CheckUnpackRice},
    {"pcm_round_trip", CheckPcmRoundTrip},
};

// For the libFuzzer entry points: a broken property is a crash.
inline void RunOrAbort(Check check, const uint8_t* data, size_t size) {
  const std::string problem = check(data, size);
  if (!problem.empty()) {
    std::fprintf(stderr, "ruvo_fuzz: %s\n", problem.c_str());
    std::abort();
  }
}

}  // namespace ruvo_fuzz

#endif  // RUVO_FUZZ_FUZZ_CHECKS_H_
