// The properties every hostile input must keep, one check per fuzz target. All
// of them work in memory, through the engine's C interface where they can. The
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

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "codec/crc.h"
#include "codec/limits.h"
#include "codec/predictor.h"
#include "codec/rice.h"
#include "driver/format2_stream.h"
#include "format/ape_tag.h"
#include "format/byte_io.h"
#include "format/format2_frame.h"
#include "format/stream.h"
#include "format/xxhash.h"
#include "reference_models.h"
#include "ruvo/ruvo.h"

namespace ruvo_fuzz {

using Bytes = std::vector<uint8_t>;

// A struct of the C interface with its struct_size set and every other member
// zero (the defaults).
template <typename T>
T Sized() {
  T value{};
  value.struct_size = sizeof(T);
  return value;
}

// ---------------------------------------------------------------------------
// The engine in memory: a whole conversion from bytes to bytes.

// The result of a whole conversion as the file functions give it: 999 for
// success, -1 for any failure.
inline int FileResult(ruvo_result result) { return result == RUVO_RESULT_OK ? 999 : -1; }

// A whole conversion with its default options.
using Conversion = ruvo_result (*)(ruvo_source*, ruvo_sink*);
inline ruvo_result EncodeWav(ruvo_source* in, ruvo_sink* out) { return ruvo_encode_wav(in, out, nullptr, nullptr); }
inline ruvo_result DecodeWav(ruvo_source* in, ruvo_sink* out) { return ruvo_decode_wav(in, out, nullptr, nullptr); }

// Runs a conversion from memory into memory; *out receives what it wrote.
template <typename Call>
ruvo_result ConvertWith(Call convert, const uint8_t* data, size_t size, Bytes* out) {
  ruvo_source* source = ruvo_source_memory(data, size);
  ruvo_sink* sink = ruvo_sink_memory();
  if (source == nullptr || sink == nullptr) std::abort();
  const ruvo_result result = convert(source, sink);
  size_t written = 0;
  const uint8_t* bytes = static_cast<const uint8_t*>(ruvo_sink_memory_data(sink, &written));
  out->assign(bytes, bytes + written);
  ruvo_sink_destroy(sink);
  ruvo_source_destroy(source);
  return result;
}
inline ruvo_result Convert(Conversion convert, const uint8_t* data, size_t size, Bytes* out) {
  return ConvertWith(convert, data, size, out);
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

// Decodes `stream` into a WAV file in memory and checks result and WAV file.
inline std::string DecodeAndCheck(const uint8_t* stream, size_t size, Bytes* wav) {
  const ruvo_result decoded = Convert(DecodeWav, stream, size, wav);
  // A stream short of its header's estimate, or at odds with a trailer, is
  // still decoded whole as far as the format goes: the file functions' 999.
  const int result = decoded == RUVO_ERROR_CUT_SHORT || decoded == RUVO_ERROR_INTEGRITY
                         ? 999
                         : FileResult(decoded);
  const DecodeExpectation e = ExpectDecode(stream, size);
  if (result != e.result) {
    return "decoder returned " + std::to_string(result) + ", expected " + std::to_string(e.result);
  }
  if (e.empty_wav) return wav->empty() ? "" : "WAV file not empty for an unusable stream";
  return CheckDecodedWav(*wav, e);
}

// Decodes a stream from memory with the given options; *wav receives the file.
inline ruvo_result DecodeWith(const Bytes& stream, const ruvo_decode_options& options, Bytes* wav) {
  return ConvertWith(
      [&](ruvo_source* in, ruvo_sink* out) { return ruvo_decode_wav(in, out, &options, nullptr); },
      stream.data(), stream.size(), wav);
}

// Decoding through damage searches the bytes after a damaged frame for the
// next one that decodes: it must survive any input, and where it finds no
// damage (bytes after the frames can hold a frame it finds, which a plain
// decode leaves) it writes what a plain decode writes.
inline std::string CheckConcealedDecode(const uint8_t* data, size_t size) {
  const Bytes stream(data, data + size);
  ruvo_decode_options plain = Sized<ruvo_decode_options>();
  ruvo_decode_options conceal = plain;
  conceal.conceal_damage = 1;
  Bytes plain_wav;
  Bytes concealed_wav;
  const ruvo_result plain_result = DecodeWith(stream, plain, &plain_wav);
  const ruvo_result concealed_result = DecodeWith(stream, conceal, &concealed_wav);
  if (plain_result == RUVO_RESULT_OK && concealed_result == RUVO_RESULT_OK &&
      concealed_wav != plain_wav) {
    return "concealing damage changed the decode of a sound stream";
  }
  return "";
}

inline std::string CheckDecodeStream(const uint8_t* data, size_t size) {
  Bytes wav;
  const std::string problem = DecodeAndCheck(data, size, &wav);
  return problem.empty() ? CheckConcealedDecode(data, size) : problem;
}

// ---------------------------------------------------------------------------
// A WAV file's chunks carried and restored, and a stream's tag rewritten.

// Any input encoded with every chunk kept is accepted exactly when the file
// functions accept it; the stream decodes whole with and without the chunks
// restored, the restored file holding the same samples; and the stream with
// a tag set decodes to the same file. The input read as a stream is decoded
// with restoring asked for too, which must only not crash.
inline std::string CheckWavChunks(const uint8_t* data, size_t size) {
  ruvo_decode_options restore = Sized<ruvo_decode_options>();
  restore.restore_wav_chunks = 1;
  restore.write_tags = 1;
  Bytes ignored;
  DecodeWith(Bytes(data, data + size), restore, &ignored);

  Bytes plain_stream;
  const int plain_result = FileResult(Convert(EncodeWav, data, size, &plain_stream));
  ruvo_encode_options keep = Sized<ruvo_encode_options>();
  keep.keep_wav_chunks = 1;
  keep.trailer = 1;
  ruvo_encode_summary summary = Sized<ruvo_encode_summary>();
  Bytes stream;
  const ruvo_result kept = ConvertWith(
      [&](ruvo_source* in, ruvo_sink* out) { return ruvo_encode_wav(in, out, &keep, &summary); },
      data, size, &stream);
  if (FileResult(kept) != plain_result) return "keeping the chunks changed the verdict";
  if (kept != RUVO_RESULT_OK) return "";
  if (std::memchr(summary.not_carried, 0, sizeof(summary.not_carried)) == nullptr) {
    return "not_carried is not terminated";
  }

  const ruvo_decode_options bare = Sized<ruvo_decode_options>();
  Bytes wav;
  Bytes restored;
  if (DecodeWith(stream, bare, &wav) != RUVO_RESULT_OK || wav.size() < 44) {
    return "the stream with the chunks does not decode";
  }
  if (DecodeWith(stream, restore, &restored) != RUVO_RESULT_OK) {
    return "the chunks cannot be restored";
  }
  if (wav.size() > 44 &&
      std::search(restored.begin(), restored.end(), wav.begin() + 44, wav.end()) == restored.end()) {
    return "the restored file lacks the samples";
  }

  const char* keys[] = {"Title"};
  const char* values[] = {"rewritten"};
  Bytes retagged;
  const ruvo_result rewritten = ConvertWith(
      [&](ruvo_source* in, ruvo_sink* out) {
        return ruvo_stream_rewrite_tags(in, out, 1, keys, values);
      },
      stream.data(), stream.size(), &retagged);
  if (rewritten != RUVO_RESULT_OK) return "the encoder's stream cannot be retagged";
  Bytes retagged_wav;
  if (DecodeWith(retagged, bare, &retagged_wav) != RUVO_RESULT_OK || retagged_wav != wav) {
    return "the retagged stream decodes to another file";
  }
  return "";
}

// ---------------------------------------------------------------------------
// Stream decoding in pieces: the input arrives through a read function in
// pieces of 1 byte up to the whole stream, and the samples are asked for in
// pieces of any length. The samples, the end and the damage point must be
// those of the decode in one piece.

// A small generator for the piece lengths, seeded from the input itself so
// that a finding replays.
class Pieces {
 public:
  Pieces(const uint8_t* data, size_t size) {
    for (size_t i = 0; i < size && i < 16; ++i) state_ = state_ * 31u + data[i] + 1u;
  }
  size_t Next(size_t limit) {
    state_ ^= state_ << 13;
    state_ ^= state_ >> 7;
    state_ ^= state_ << 17;
    // Mostly short pieces, now and then one as long as the limit.
    return limit <= 1 ? 1 : 1 + static_cast<size_t>(state_ % ((state_ & 8) ? limit : 7));
  }

 private:
  uint64_t state_ = 0x9E3779B97F4A7C15ull;
};

struct PieceReader {
  const uint8_t* data;
  size_t size;
  size_t offset;
  Pieces* pieces;
};

inline size_t ReadPiece(void* user, void* buffer, size_t size) {
  PieceReader* r = static_cast<PieceReader*>(user);
  size_t n = r->pieces->Next(r->size + 1);
  if (n > size) n = size;
  if (n > r->size - r->offset) n = r->size - r->offset;
  if (n > 0) std::memcpy(buffer, r->data + r->offset, n);
  r->offset += n;
  return n;
}

inline std::string CheckDecodeInPieces(const uint8_t* data, size_t size) {
  // The reference: the same stream decoded from memory in one go.
  Bytes wav;
  const ruvo_result whole = Convert(DecodeWav, data, size, &wav);
  ruvo_source* memory = ruvo_source_memory(data, size);
  ruvo_decoder* reference = nullptr;
  ruvo_decoder_create(memory, &reference);

  Pieces pieces(data, size);
  PieceReader reader{data, size, 0, &pieces};
  ruvo_source* source = ruvo_source_callback(ReadPiece, &reader);
  ruvo_decoder* decoder = nullptr;
  const ruvo_result opened = ruvo_decoder_create(source, &decoder);
  std::string problem;
  if ((opened == RUVO_RESULT_OK) != (reference != nullptr)) {
    problem = "the stream's head opens in one piece but not in pieces, or the other way round";
  } else if (decoder != nullptr) {
    ruvo_stream_info info = Sized<ruvo_stream_info>();
    ruvo_decoder_info(decoder, &info);
    std::vector<int16_t> samples;
    std::vector<int16_t> piece(static_cast<size_t>(info.channels) * 5000);
    ruvo_result result = RUVO_RESULT_OK;
    while (result == RUVO_RESULT_OK) {
      size_t got = 0;
      result = ruvo_decoder_read(decoder, piece.data(), pieces.Next(5000), &got);
      samples.insert(samples.end(), piece.begin(), piece.begin() + got * info.channels);
    }
    const bool same_end = (result == RUVO_RESULT_END) == (whole == RUVO_RESULT_OK);
    if (!same_end) {
      problem = std::string("decoding in pieces ended with ") + ruvo_result_string(result) +
                ", in one piece with " + ruvo_result_string(whole);
    } else if (wav.size() < 44 || samples.size() * 2 != wav.size() - 44 ||
               (!samples.empty() && std::memcmp(samples.data(), wav.data() + 44,
                                                samples.size() * 2) != 0)) {
      problem = "decoding in pieces gives other samples than in one piece";
    } else if (result == RUVO_ERROR_CORRUPT_STREAM) {
      ruvo_damage damage = Sized<ruvo_damage>();
      ruvo_decoder_damage(decoder, &damage);
      if (damage.pcm_frames_delivered * info.channels != samples.size()) {
        problem = "the damage report counts other samples than were given out";
      }
    }
  }
  ruvo_decoder_destroy(decoder);
  ruvo_source_destroy(source);
  ruvo_decoder_destroy(reference);
  ruvo_source_destroy(memory);
  return problem;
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
  Bytes stream;
  const int result = FileResult(Convert(EncodeWav, data, size, &stream));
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
  const std::string decoded = DecodeAndCheck(stream.data(), stream.size(), &wav);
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
  const int listed =
      ruvo::ListApeTag(&writer, &list, [](void*, ruvo::TagLine, const uint8_t*, uint32_t) {},
                       nullptr);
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
// PCM round trip through the engine: byte 0 gives the channel count (1..16),
// the rest are interleaved 16-bit samples (an incomplete last instant is
// dropped). They go into the encoder in pieces of any length, the stream comes
// back out of the decoder, and must hold exactly those samples.

inline std::string CheckPcmRoundTrip(const uint8_t* data, size_t size) {
  if (size < 1) return "";
  const uint32_t channels = 1u + (data[0] & 0x0Fu);
  const size_t instants = ((size - 1) / 2) / channels;
  std::vector<int16_t> pcm(instants * channels);
  for (size_t i = 0; i < pcm.size(); ++i) {
    pcm[i] = static_cast<int16_t>(ruvo::LoadU16Le(data + 1 + 2 * i));
  }
  ruvo_sink* sink = ruvo_sink_memory();
  ruvo_encoder* encoder = nullptr;
  if (sink == nullptr || ruvo_encoder_create(sink, 44100, channels, instants, &encoder) != RUVO_RESULT_OK) {
    std::abort();
  }
  Pieces pieces(data, size);
  std::string problem;
  for (size_t start = 0; start < instants && problem.empty();) {
    size_t n = pieces.Next(3 * ruvo::kFrameLength);
    if (n > instants - start) n = instants - start;
    if (ruvo_encoder_write(encoder, pcm.data() + start * channels, n) != RUVO_RESULT_OK) {
      problem = "the encoder refused samples";
    }
    start += n;
  }
  if (problem.empty() && ruvo_encoder_finish(encoder) != RUVO_RESULT_OK) {
    problem = "the encoder could not finish";
  }
  ruvo_encoder_destroy(encoder);
  size_t stream_size = 0;
  const void* stream = ruvo_sink_memory_data(sink, &stream_size);
  ruvo_source* source = ruvo_source_memory(stream, stream_size);
  ruvo_decoder* decoder = nullptr;
  if (problem.empty() && ruvo_decoder_create(source, &decoder) != RUVO_RESULT_OK) {
    problem = "the encoder's stream does not open";
  }
  if (problem.empty()) {
    std::vector<int16_t> back(pcm.size() + channels);
    size_t got = 0;
    size_t total = 0;
    ruvo_result result = RUVO_RESULT_OK;
    while (result == RUVO_RESULT_OK && total <= instants) {
      result = ruvo_decoder_read(decoder, back.data() + total * channels, instants + 1 - total, &got);
      total += got;
    }
    if (result != RUVO_RESULT_END) {
      problem = std::string("decoding the encoder's stream ended with ") + ruvo_result_string(result);
    } else if (total != instants ||
               (total > 0 && std::memcmp(back.data(), pcm.data(), pcm.size() * 2) != 0)) {
      problem = "samples differ after the round trip";
    }
  }
  ruvo_decoder_destroy(decoder);
  ruvo_source_destroy(source);
  ruvo_sink_destroy(sink);
  return problem;
}

// ---------------------------------------------------------------------------
// The integrity trailer.

// A genuine stream cut in two: its header, tag and frames, and the trailer
// after them; the samples it holds. Mono speech-like noise over five frames.
struct TrailerFixture {
  Bytes frames;   // header, metadata block and every frame
  Bytes trailer;  // the trailer the encoder wrote after them
  std::vector<int16_t> samples;
};

inline const TrailerFixture& GenuineTrailerFixture() {
  static const TrailerFixture fixture = [] {
    TrailerFixture f;
    uint32_t state = 12345;
    int32_t level = 0;
    for (int i = 0; i < 4 * 2048 + 300; ++i) {
      state = state * 1664525u + 1013904223u;
      level = level * 7 / 8 + static_cast<int32_t>(state >> 22) - 512;
      f.samples.push_back(static_cast<int16_t>(level));
    }
    ruvo_sink* sink = ruvo_sink_memory();
    ruvo_encoder* encoder = nullptr;
    if (ruvo_encoder_create(sink, 8000, 1, f.samples.size(), &encoder) != RUVO_RESULT_OK ||
        ruvo_encoder_set_trailer(encoder, 1) != RUVO_RESULT_OK ||
        ruvo_encoder_write(encoder, f.samples.data(), f.samples.size()) != RUVO_RESULT_OK ||
        ruvo_encoder_finish(encoder) != RUVO_RESULT_OK) {
      std::abort();
    }
    size_t size = 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(ruvo_sink_memory_data(sink, &size));
    const uint32_t trailer_length = ruvo::LoadU32Le(bytes + size - 8);
    f.frames.assign(bytes, bytes + size - trailer_length);
    f.trailer.assign(bytes + size - trailer_length, bytes + size);
    ruvo_encoder_destroy(encoder);
    ruvo_sink_destroy(sink);
    return f;
  }();
  return fixture;
}

struct IntegrityOutcome {
  ruvo_result result;
  ruvo_integrity integrity = Sized<ruvo_integrity>();
  std::vector<int16_t> samples;
};

inline IntegrityOutcome DecodeForIntegrity(const Bytes& stream) {
  IntegrityOutcome outcome{RUVO_ERROR_NOT_RUVO, Sized<ruvo_integrity>(), {}};
  ruvo_source* source = ruvo_source_memory(stream.data(), stream.size());
  ruvo_decoder* decoder = nullptr;
  if (ruvo_decoder_create(source, &decoder) == RUVO_RESULT_OK) {
    int16_t piece[4096];
    size_t got = 0;
    while ((outcome.result = ruvo_decoder_read(decoder, piece, 4096, &got)) == RUVO_RESULT_OK) {
      outcome.samples.insert(outcome.samples.end(), piece, piece + got);
    }
    ruvo_decoder_integrity(decoder, &outcome.integrity);
    ruvo_decoder_destroy(decoder);
  }
  ruvo_source_destroy(source);
  return outcome;
}

// The input is a trailer candidate behind the genuine frames: the samples are
// those frames', whatever it holds, and it is verified only if it states
// exactly their count and hash. Its first bytes also choose one byte of the
// frames to change under the genuine trailer: other samples never verify.
inline std::string CheckTrailer(const uint8_t* data, size_t size) {
  const TrailerFixture& genuine = GenuineTrailerFixture();
  Bytes stream = genuine.frames;
  stream.insert(stream.end(), data, data + size);
  // Bytes that begin with the frame sync word are a frame, not a trailer.
  static const uint8_t kSync[4] = {0x00, 0xFF, 0x55, 0xAA};
  const bool frame = size >= 4 && std::memcmp(data, kSync, 4) == 0;
  const IntegrityOutcome forged = frame ? IntegrityOutcome{RUVO_RESULT_END, {}, genuine.samples}
                                        : DecodeForIntegrity(stream);
  if (forged.result != RUVO_RESULT_END && forged.result != RUVO_ERROR_INTEGRITY) {
    return std::string("the genuine frames behind a forged trailer end with ") +
           ruvo_result_string(forged.result);
  }
  if (forged.samples != genuine.samples) return "a trailer changed the samples given out";
  if (Bytes(data, data + size) == genuine.trailer &&
      forged.integrity.status != RUVO_INTEGRITY_VERIFIED) {
    return "the genuine trailer does not verify";
  }
  if (forged.integrity.status == RUVO_INTEGRITY_VERIFIED &&
      (forged.integrity.stated_frames != 5 ||
       forged.integrity.pcm_hash != ruvo::HashXxh64(genuine.samples.data(),
                                                    genuine.samples.size() * 2))) {
    return "a trailer verified with counts or a hash the samples do not have";
  }

  if (size < 3) return "";
  Bytes changed = genuine.frames;
  const size_t at = 15 + ruvo::LoadU16Le(data) % (changed.size() - 15);
  changed[at] = static_cast<uint8_t>(changed[at] ^ (data[2] | 1));
  changed.insert(changed.end(), genuine.trailer.begin(), genuine.trailer.end());
  const IntegrityOutcome damaged = DecodeForIntegrity(changed);
  if (damaged.integrity.status == RUVO_INTEGRITY_VERIFIED && damaged.samples != genuine.samples) {
    return "changed frames verified against the genuine trailer";
  }
  return "";
}

// ---------------------------------------------------------------------------
// Forged seek tables: a genuine stream whose trailer's seek points the input
// rewrites, with the trailer's self-check made to match, as a forger would.

struct SeekFixture {
  Bytes stream;
  std::vector<int16_t> samples;      // interleaved stereo
  std::vector<size_t> frame_offsets;  // where each frame begins
  size_t points_at = 0;              // offset of the first seek point
  uint32_t point_count = 0;
  uint32_t per_point = 0;
  uint64_t length = 0;               // samples per channel
};

inline const SeekFixture& GenuineSeekFixture() {
  static const SeekFixture fixture = [] {
    SeekFixture f;
    f.length = 80 * 2048 + 777;
    uint32_t state = 777;
    int32_t left = 0;
    int32_t right = 0;
    for (uint64_t i = 0; i < f.length; ++i) {
      state = state * 1664525u + 1013904223u;
      left = left * 15 / 16 + static_cast<int32_t>(state >> 21) - 1024;
      right = right * 3 / 4 + static_cast<int32_t>((state >> 9) & 2047) - 1024;
      f.samples.push_back(static_cast<int16_t>(left));
      f.samples.push_back(static_cast<int16_t>(right));
    }
    ruvo_sink* sink = ruvo_sink_memory();
    ruvo_encoder* encoder = nullptr;
    if (ruvo_encoder_create(sink, 44100, 2, f.length, &encoder) != RUVO_RESULT_OK ||
        ruvo_encoder_set_trailer(encoder, 1) != RUVO_RESULT_OK ||
        ruvo_encoder_write(encoder, f.samples.data(), f.length) != RUVO_RESULT_OK ||
        ruvo_encoder_finish(encoder) != RUVO_RESULT_OK) {
      std::abort();
    }
    size_t size = 0;
    const uint8_t* bytes = static_cast<const uint8_t*>(ruvo_sink_memory_data(sink, &size));
    f.stream.assign(bytes, bytes + size);
    ruvo_encoder_destroy(encoder);
    ruvo_sink_destroy(sink);
    const size_t trailer = size - ruvo::LoadU32Le(f.stream.data() + size - 8);
    const uint32_t frames = ruvo::LoadU32Le(f.stream.data() + trailer + 16);
    const uint32_t per_check = ruvo::LoadU32Le(f.stream.data() + trailer + 20);
    f.per_point = ruvo::LoadU32Le(f.stream.data() + trailer + 48);
    if (f.per_point == 0) std::abort();  // the fixture must carry a table
    f.point_count = (frames + f.per_point - 1) / f.per_point;
    f.points_at = trailer + 56 + 4 * ((frames + per_check - 1) / per_check);
    // The frames follow the metadata block that carries the trailer's mark.
    if (ruvo::LoadU32Le(f.stream.data() + 15) != 0xAA5500FFu) std::abort();
    size_t offset = 15 + 8 + ruvo::LoadU32Le(f.stream.data() + 19);
    // Walk the frames by their counts.
    while (offset < trailer) {
      f.frame_offsets.push_back(offset);
      offset += 4;
      for (int channel = 0; channel < 2; ++channel) {
        const uint16_t nc = ruvo::LoadU16Le(f.stream.data() + offset + 2);
        const uint16_t nr = ruvo::LoadU16Le(f.stream.data() + offset + 5 + 4 * nc + 1);
        offset += 10 + 4u * nc + 4u * nr;
      }
    }
    f.frame_offsets.push_back(trailer);  // the end of the frames
    return f;
  }();
  return fixture;
}

// True when the forged points around `point` describe a run of whole frames
// of the right count that merely starts at another frame: a table can state
// that consistently, and only reading from the start (or the trailer's checks)
// can tell. Otherwise the seek must find the genuine frames.
inline bool ConsistentlyShifted(const SeekFixture& f, const Bytes& forged, uint32_t point) {
  const uint64_t first = ruvo::LoadU64Le(forged.data() + f.points_at + 40 * point);
  const bool last = point + 1 == f.point_count;
  const uint64_t end = last ? f.frame_offsets.back()
                            : ruvo::LoadU64Le(forged.data() + f.points_at + 40 * (point + 1));
  const size_t frames = f.frame_offsets.size() - 1;
  const size_t in_segment =
      last ? frames - size_t{point} * f.per_point : static_cast<size_t>(f.per_point);
  for (size_t j = 0; j + in_segment < f.frame_offsets.size(); ++j) {
    if (f.frame_offsets[j] == first && f.frame_offsets[j + in_segment] == end) return true;
  }
  return false;
}

// The input rewrites bytes of the seek points (pairs: a position in the table,
// a byte) and chooses targets; the trailer is re-signed. Every seek to a
// sample within the stream succeeds and gives the genuine samples, unless the
// forged points shift a whole segment consistently; nothing reads outside
// the input.
inline std::string CheckSeekTable(const uint8_t* data, size_t size) {
  const SeekFixture& f = GenuineSeekFixture();
  Bytes forged = f.stream;
  const size_t table_size = 40u * f.point_count;
  size_t i = 0;
  for (; i + 3 <= size && data[i] != 0xFF; i += 3) {
    forged[f.points_at + ruvo::LoadU16Le(data + i) % table_size] = data[i + 2];
  }
  const size_t trailer = forged.size() - ruvo::LoadU32Le(forged.data() + forged.size() - 8);
  ruvo::StoreU32Le(forged.data() + forged.size() - 4,
                   ruvo::HashXxh32(forged.data() + trailer, forged.size() - 4 - trailer));

  ruvo_source* source = ruvo_source_memory(forged.data(), forged.size());
  ruvo_decoder* decoder = nullptr;
  if (ruvo_decoder_create(source, &decoder) != RUVO_RESULT_OK) {
    ruvo_source_destroy(source);
    return "the stream does not open";
  }
  std::string problem;
  std::vector<int16_t> got(2 * 3000);
  for (i += 1; i + 2 <= size && problem.empty(); i += 2) {
    const uint64_t target = uint64_t{ruvo::LoadU16Le(data + i)} * 3 % (f.length + 2);
    const ruvo_result seek = ruvo_decoder_seek(decoder, target);
    if (target > f.length) {
      if (seek != RUVO_ERROR_OUT_OF_RANGE) problem = "a seek beyond the end did not fail";
      continue;
    }
    if (seek != RUVO_RESULT_OK) {
      problem = std::string("a seek within the stream failed: ") + ruvo_result_string(seek);
      break;
    }
    size_t read = 0;
    const ruvo_result result = ruvo_decoder_read(decoder, got.data(), 3000, &read);
    const uint64_t expected = f.length - target < 3000 ? f.length - target : 3000;
    const uint32_t point = static_cast<uint32_t>(target / 2048 / f.per_point);
    const bool same = read == expected &&
                      std::equal(got.begin(), got.begin() + 2 * read,
                                 f.samples.begin() + 2 * target);
    if (!same && !(point < f.point_count && ConsistentlyShifted(f, forged, point))) {
      problem = "a seek gave other samples than the stream holds";
    }
    if (result != RUVO_RESULT_OK && result != RUVO_RESULT_END) {
      problem = std::string("a read after a seek failed: ") + ruvo_result_string(result);
    }
  }
  ruvo_decoder_destroy(decoder);
  ruvo_source_destroy(source);
  return problem;
}

// ---------------------------------------------------------------------------
// Format 2 frames: arbitrary bytes after a sound stereo 16-bit header are read
// with resync and concealment. The samples stay within 16 bits, and their
// number within what the bytes can stand for: every frame takes at least 22
// bytes and holds at most the header's block size, and each damaged region
// conceals at most the reach of the bytes it skipped. Then the same bytes as
// one frame whose sync, length and checks are set right, so that mutations
// reach the subframe decoder behind the checks: a frame taken as sound holds
// exactly its samples, each within its sample bits.

inline std::string CheckFormat2FrameBehindItsChecks(const uint8_t* data, size_t size) {
  if (size < ruvo::kFormat2FrameHeaderSize + ruvo::kFormat2FrameCheckSize + 1) return "";
  Bytes frame(data, data + size);
  frame[0] = ruvo::kFormat2FrameSync0;
  frame[1] = ruvo::kFormat2FrameSync1;
  ruvo::StoreU32Le(frame.data() + 2, static_cast<uint32_t>(size));
  frame[16] = ruvo::Crc8(frame.data(), 16);
  ruvo::StoreU32Le(frame.data() + size - 4, ruvo::Crc32(frame.data(), size - 4));
  ruvo::Format2FrameDecoder decoder;
  ruvo::Format2FrameHeader header;
  size_t length = 0;
  std::vector<int32_t> samples;
  if (decoder.Decode(frame.data(), frame.size(), &header, &length, &samples) != ruvo::Format2FrameStatus::kOk) {
    return "";
  }
  if (samples.size() != static_cast<size_t>(header.block_size) * header.channels) {
    return "a sound frame without its samples";
  }
  if (!header.is_float) {
    const int64_t limit = int64_t{1} << (header.sample_bits - 1);
    for (const int32_t s : samples) {
      if (s < -limit || s >= limit) return "a sample outside its bits: " + std::to_string(s);
    }
  }
  return "";
}

inline std::string CheckFormat2Frames(const uint8_t* data, size_t size) {
  ruvo::Format2StreamHeader h;
  h.sample_rate = 44100;
  h.channels = 2;
  h.sample_bits = 16;
  h.container_bytes = 2;
  h.valid_bits = 16;
  h.wav_format_tag = 1;
  h.block_size = 4096;
  h.total_samples = ruvo::kFormat2UnknownLength;
  Bytes stream(ruvo::kFormat2HeaderSize);
  ruvo::StoreFormat2StreamHeader(h, stream.data());
  stream.insert(stream.end(), data, data + size);
  ruvo::Format2StreamHeader read;
  std::vector<int32_t> samples;
  ruvo::Format2ReadReport report;
  if (!ruvo::ReadFormat2Stream(stream.data(), stream.size(), &read, &samples, &report)) {
    return "a sound header was refused";
  }
  if (samples.size() % 2 != 0) return "a sample frame was split";
  for (const int32_t s : samples) {
    if (s < -32768 || s > 32767) return "a sample outside 16 bits: " + std::to_string(s);
  }
  const uint64_t bound = (size / 22 + 1 + 2 * report.damaged_regions) * uint64_t{h.block_size};
  if (samples.size() / 2 > bound) return "more samples than the bytes can stand for";
  if (report.end_offset > stream.size()) return "the frames end beyond the input";
  return CheckFormat2FrameBehindItsChecks(data, size);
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
    {"pcm_round_trip", CheckPcmRoundTrip},  {"decode_pieces", CheckDecodeInPieces},
    {"trailer", CheckTrailer},           {"seek_table", CheckSeekTable},
    {"wav_chunks", CheckWavChunks},       {"format2_frames", CheckFormat2Frames},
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
