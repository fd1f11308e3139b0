// The fed decoder (ruvo_decoder_create_fed) against the decoder that reads
// the same bytes from a pipe: fed in pieces of random sizes down to one
// byte, it must give the same head, tag items, samples, final result,
// damage, integrity and summary, over streams with and without a tag and a
// trailer, of 1 to 3 channels, damaged at the first, a middle and the last
// frame, with a broken sync word, cut short, and empty; with and without
// concealment.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "cli/stream_damage.h"
#include "ruvo/ruvo.h"
#include "signals.h"
#include "test_support.h"

namespace ruvo_test {
namespace {

using Bytes = std::vector<uint8_t>;

// Everything a decoder tells about one stream, in a form to compare.
struct Account {
  // Holds the result of ruvo_decoder_create on the pipe side, or of the last feed call on the fed
  // side. Describe, the reads and Finish run only while it is OK, so when the head fails every
  // other field keeps its default and the comparison falls on this one.
  ruvo_result head = RUVO_RESULT_OK;
  // Its channels field turns each read's frame count into a sample count when samples are
  // appended.
  ruvo_stream_info info = Sized<ruvo_stream_info>();
  std::vector<std::string> tags;
  // Interleaved samples of every read, appended in order; each read adds got frames times channels
  // values.
  std::vector<int16_t> samples;
  // Result of the last read. The read loops stop at the first result that is not OK, and only
  // RUVO_RESULT_NEED_INPUT sends the fed loop back to feeding.
  ruvo_result end = RUVO_RESULT_OK;
  // Stays empty when ruvo_decoder_damage does not return OK, so two undamaged decodings compare
  // equal here.
  std::string damage;
  std::string integrity;
  std::string summary;
  // One entry per concealment callback, holding frame index and PCM frames delivered, in call
  // order.
  std::vector<std::string> concealed;

  // Each tag item becomes key=value/flags text, with the value taken by its length, so an empty
  // value such as the empty artist still yields an entry. An ASSERT failing here returns only from
  // Describe, not from the test.
  void Describe(ruvo_decoder* decoder) {
    info = Sized<ruvo_stream_info>();
    ASSERT_EQ(ruvo_decoder_info(decoder, &info), RUVO_RESULT_OK);
    for (size_t i = 0; i < ruvo_decoder_tag_count(decoder); ++i) {
      ruvo_tag_item item = Sized<ruvo_tag_item>();
      ASSERT_EQ(ruvo_decoder_tag(decoder, i, &item), RUVO_RESULT_OK);
      tags.push_back(std::string(item.key, item.key_length) + "=" +
                     std::string(reinterpret_cast<const char*>(item.value), item.value_length) +
                     "/" + std::to_string(item.flags));
    }
  }
  // Turns the decoder's end reports into strings, so ExpectSame compares each with one equality.
  // Damage is optional, but integrity and summary must succeed for any decoder whose head came out
  // OK.
  void Finish(ruvo_decoder* decoder) {
    ruvo_damage place = Sized<ruvo_damage>();
    if (ruvo_decoder_damage(decoder, &place) == RUVO_RESULT_OK) {
      damage = std::to_string(place.offset) + " " + std::to_string(place.frame_index) + " " +
               std::to_string(place.pcm_frames_delivered) + " " + place.what;
    }
    ruvo_integrity facts = Sized<ruvo_integrity>();
    ASSERT_EQ(ruvo_decoder_integrity(decoder, &facts), RUVO_RESULT_OK);
    integrity = std::to_string(facts.status) + " " + std::to_string(facts.trailer_expected) + " " +
                std::to_string(facts.stated_frames) + " " + std::to_string(facts.pcm_hash);
    ruvo_decode_summary done = Sized<ruvo_decode_summary>();
    ASSERT_EQ(ruvo_decoder_summary(decoder, &done), RUVO_RESULT_OK);
    summary = std::to_string(done.pcm_frames) + " " + std::to_string(done.samples_digest) + " " +
              std::to_string(done.frames) + " " + std::to_string(done.damage_frame) + " " +
              std::to_string(done.integrity);
  }
  // Concealment callback. user is the Account given at registration, which must outlive the
  // decoder's reads.
  static void OnConcealed(void* user, const ruvo_damage* damage) {
    static_cast<Account*>(user)->concealed.push_back(
        std::to_string(damage->frame_index) + " " + std::to_string(damage->pcm_frames_delivered));
  }
};

using PipeReader = ForwardReader;

// Reference decoding: the decoder pulls bytes through a forward-only callback source, as from a
// pipe. It reads 1000 PCM frames at a time until a read gives something other than OK. Concealment
// is switched on only after the head has been described.
Account ReadFromPipe(const Bytes& stream, bool conceal) {
  Account account;
  PipeReader pipe{&stream};
  ruvo_source* source = ruvo_source_callback(PipeReader::Read, &pipe);
  ruvo_decoder* decoder = nullptr;
  account.head = ruvo_decoder_create(source, &decoder);
  if (account.head == RUVO_RESULT_OK) {
    account.Describe(decoder);
    if (conceal) ruvo_decoder_conceal_damage(decoder, Account::OnConcealed, &account);
    // Room for 1000 frames of up to three channels, the most any stream in Streams has.
    std::vector<int16_t> piece(1000 * 3);
    for (;;) {
      size_t got = 0;
      account.end = ruvo_decoder_read(decoder, piece.data(), 1000, &got);
      // Appended before the result is checked, so frames delivered together with a non-OK result
      // are kept.
      account.samples.insert(account.samples.end(), piece.begin(),
                             piece.begin() + got * account.info.channels);
      if (account.end != RUVO_RESULT_OK) break;
    }
    account.Finish(decoder);
  }
  ruvo_decoder_destroy(decoder);
  ruvo_source_destroy(source);
  return account;
}

// Feeds the stream in pieces of 1 to max_piece bytes and reads after each.
Account ReadFed(const Bytes& stream, bool conceal, size_t max_piece, uint32_t seed) {
  Account account;
  ruvo_decoder* decoder = nullptr;
  // EXPECT rather than ASSERT, because this function must return an Account.
  EXPECT_EQ(ruvo_decoder_create_fed(nullptr, &decoder), RUVO_RESULT_OK);
  // Registered before any byte arrives, unlike ReadFromPipe, so the concealment reports must not
  // depend on when it was set.
  if (conceal) ruvo_decoder_conceal_damage(decoder, Account::OnConcealed, &account);
  // Seeded by the caller, so a failing sequence of piece sizes repeats on every run.
  std::mt19937 random(seed);
  std::uniform_int_distribution<size_t> sizes(1, max_piece);
  std::vector<int16_t> piece(1000 * 3);
  bool described = false;
  size_t at = 0;
  for (;;) {
    // Once a feed has failed, no more input is given; head holds that error and the loop breaks
    // below.
    if (account.head == RUVO_RESULT_OK) {
      if (at < stream.size()) {
        // Clipped to the bytes left: with 5 bytes remaining and a draw of 3000, only 5 are fed, so
        // a large max_piece can deliver the whole stream in one piece.
        const size_t size = std::min(sizes(random), stream.size() - at);
        account.head = ruvo_decoder_feed(decoder, stream.data() + at, size);
        at += size;
      } else {
        // feed_end is called exactly once, after the last byte. at becomes SIZE_MAX to mark that
        // no more input can come.
        account.head = ruvo_decoder_feed_end(decoder);
        at = SIZE_MAX;
      }
    }
    if (account.head != RUVO_RESULT_OK) break;
    // The head is described once, after the first feed at which ruvo_decoder_info no longer asks
    // for input. Any other info result reaches Describe, whose ASSERT requires OK.
    if (!described) {
      ruvo_stream_info info = Sized<ruvo_stream_info>();
      const ruvo_result head = ruvo_decoder_info(decoder, &info);
      // While the head is incomplete, the decoder must show no tags and must not still want input
      // after feed_end; then the next piece is fed.
      if (head == RUVO_RESULT_NEED_INPUT) {
        EXPECT_EQ(ruvo_decoder_tag_count(decoder), 0u);
        EXPECT_NE(at, SIZE_MAX);
        continue;
      }
      account.Describe(decoder);
      described = true;
    }
    // Drains every frame the bytes so far allow. Only a NEED_INPUT result returns control to
    // feeding; OK keeps reading, and anything else ends the decoding.
    for (;;) {
      size_t got = 0;
      account.end = ruvo_decoder_read(decoder, piece.data(), 1000, &got);
      account.samples.insert(account.samples.end(), piece.begin(),
                             piece.begin() + got * account.info.channels);
      if (account.end != RUVO_RESULT_OK) break;
    }
    if (account.end != RUVO_RESULT_NEED_INPUT) break;
    // After feed_end a read must not ask for bytes again. Breaking keeps the loop from spinning
    // forever once that expectation has failed.
    EXPECT_NE(at, SIZE_MAX) << "the reads wait for bytes after the input ended";
    if (at == SIZE_MAX) break;
  }
  // Like ReadFromPipe, Finish runs only when the head is OK, so both Accounts fill the same
  // fields.
  if (account.head == RUVO_RESULT_OK) account.Finish(decoder);
  ruvo_decoder_destroy(decoder);
  return account;
}

// Encodes a mixed-sine signal at 44100 Hz into a memory sink and returns a copy of its bytes. With
// tag set it stores a title and an empty artist, so the zero-length value path is exercised.
// trailer switches the trailer on or off.
Bytes Encode(unsigned channels, int pcm_frames, bool tag, bool trailer) {
  const std::vector<int16_t> samples =
      MakeSignal(Signal::kMixedSines, static_cast<int>(channels), pcm_frames, 44100, 7);
  ruvo_sink* sink = ruvo_sink_memory();
  ruvo_encoder* encoder = nullptr;
  EXPECT_EQ(ruvo_encoder_create(sink, 44100, channels, static_cast<uint64_t>(pcm_frames), &encoder),
            RUVO_RESULT_OK);
  if (tag) {
    const char title[] = "A title";
    ruvo_encoder_set_tag(encoder, RUVO_TAG_TITLE, title, sizeof title - 1);
    ruvo_encoder_set_tag(encoder, RUVO_TAG_ARTIST, "", 0);
  }
  ruvo_encoder_set_trailer(encoder, trailer ? 1 : 0);
  ruvo_encoder_write(encoder, samples.data(), static_cast<size_t>(pcm_frames));
  EXPECT_EQ(ruvo_encoder_finish(encoder), RUVO_RESULT_OK);
  size_t size = 0;
  // Copied into the returned vector before the sink is destroyed below.
  const uint8_t* data = static_cast<const uint8_t*>(ruvo_sink_memory_data(sink, &size));
  Bytes stream(data, data + size);
  ruvo_encoder_destroy(encoder);
  ruvo_sink_destroy(sink);
  return stream;
}

// Flips the lowest bit of the byte two past the frame's start, which the cases call a broken sync
// word. at() throws if StreamFrameOffsets did not find that frame.
Bytes FlipSync(Bytes stream, uint32_t frame) {
  stream[StreamFrameOffsets(stream).at(frame) + 2] ^= 0x01;
  return stream;
}

struct Case {
  const char* name;
  Bytes stream;
};

// All damaged and cut cases derive from the same tagged two-channel stream, so only the injected
// fault differs between them.
std::vector<Case> Streams() {
  // 5 * 2048 + 700 = 10940 PCM frames per channel.
  const int kLength = 5 * 2048 + 700;  // six frames, the last one short
  const Bytes tagged = Encode(2, kLength, true, true);
  Bytes cut = tagged;
  // Ends 100 bytes into frame 3, so frame 3 is cut inside and the trailer is gone.
  cut.resize(StreamFrameOffsets(tagged).at(3) + 100);
  Bytes bare_cut = Encode(2, kLength, false, false);
  // Ends exactly where frame 2 begins, leaving two whole frames and no trailer.
  bare_cut.resize(StreamFrameOffsets(bare_cut).at(2));
  // The last two cases give no complete head: the tagged head is longer than 20 bytes, as the
  // layout test checks, and the RIFF bytes are not a stream. For them, only how the head ends is
  // compared.
  return {
      {"tag and trailer, 2 channels", tagged},
      {"1 channel, no tag", Encode(1, kLength, false, false)},
      {"3 channels, trailer", Encode(3, kLength, false, true)},
      {"damage at the first frame", BreakFrame(tagged, 0)},
      {"damage at a middle frame", BreakFrame(tagged, 2)},
      {"damage at the last frame", BreakFrame(tagged, 5)},
      {"a broken sync word", FlipSync(tagged, 3)},
      {"cut inside a frame", cut},
      {"cut between frames, no trailer", bare_cut},
      {"no samples", Encode(2, 0, true, true)},
      {"not a stream", Bytes{'R', 'I', 'F', 'F', 0, 0, 0, 0, 'W', 'A', 'V', 'E'}},
      {"a head cut short", Bytes(tagged.begin(), tagged.begin() + 20)},
  };
}

// Checks field by field, so a failure names the part that differs. The sample sizes are compared
// first; EXPECT_TRUE on the vectors avoids printing thousands of samples.
void ExpectSame(const Account& fed, const Account& piped) {
  EXPECT_EQ(fed.head, piped.head);
  EXPECT_EQ(fed.info.sample_rate, piped.info.sample_rate);
  EXPECT_EQ(fed.info.channels, piped.info.channels);
  EXPECT_EQ(fed.info.estimated_frames, piped.info.estimated_frames);
  EXPECT_EQ(fed.info.has_tag, piped.info.has_tag);
  EXPECT_EQ(fed.tags, piped.tags);
  EXPECT_EQ(fed.samples.size(), piped.samples.size());
  EXPECT_TRUE(fed.samples == piped.samples);
  EXPECT_EQ(fed.end, piped.end);
  EXPECT_EQ(fed.damage, piped.damage);
  EXPECT_EQ(fed.integrity, piped.integrity);
  EXPECT_EQ(fed.summary, piped.summary);
  EXPECT_EQ(fed.concealed, piped.concealed);
}

// For each case and each concealment setting, one pipe decoding is the reference for four fed
// decodings, with pieces from one byte up to 70000.
TEST(FedDecoderTest, GivesWhatAPipeGivesForEveryFeedSize) {
  for (const Case& test : Streams()) {
    for (const bool conceal : {false, true}) {
      SCOPED_TRACE(std::string(test.name) + (conceal ? ", concealing" : ""));
      const Account piped = ReadFromPipe(test.stream, conceal);
      for (const size_t max_piece : {size_t{1}, size_t{7}, size_t{3000}, size_t{70000}}) {
        SCOPED_TRACE("pieces up to " + std::to_string(max_piece) + " bytes");
        // The seed is max_piece, so each piece-size sequence stays fixed.
        ExpectSame(ReadFed(test.stream, conceal, max_piece, static_cast<uint32_t>(max_piece)),
                   piped);
      }
    }
  }
}

// A fed decoder refuses threads, and refuses WAV writing until its input has ended; it also
// refuses feeding after feed_end. A decoder made from a source refuses both feed calls.
TEST(FedDecoderTest, RefusesWhatOnlyAnotherKindOfDecoderTakes) {
  ruvo_decoder* decoder = nullptr;
  ASSERT_EQ(ruvo_decoder_create_fed(nullptr, &decoder), RUVO_RESULT_OK);
  const Bytes stream = Encode(1, 3000, false, true);
  ASSERT_EQ(ruvo_decoder_feed(decoder, stream.data(), 10), RUVO_RESULT_OK);
  ruvo_stream_info info = Sized<ruvo_stream_info>();
  // Ten bytes hold no complete head, so info still asks for input.
  EXPECT_EQ(ruvo_decoder_info(decoder, &info), RUVO_RESULT_NEED_INPUT);
  EXPECT_EQ(ruvo_decoder_set_threads(decoder, 2), RUVO_ERROR_INVALID_ARGUMENT);
  ASSERT_EQ(ruvo_decoder_feed(decoder, stream.data() + 10, stream.size() - 10), RUVO_RESULT_OK);
  ruvo_sink* sink = ruvo_sink_memory();
  // Refused while input is still open, yet the same call succeeds below once feed_end has been
  // called.
  EXPECT_EQ(ruvo_decoder_write_wav(decoder, sink, nullptr, nullptr), RUVO_ERROR_INVALID_ARGUMENT);
  ASSERT_EQ(ruvo_decoder_feed_end(decoder), RUVO_RESULT_OK);
  // After feed_end, no more bytes are taken.
  EXPECT_EQ(ruvo_decoder_feed(decoder, stream.data(), 1), RUVO_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(ruvo_decoder_write_wav(decoder, sink, nullptr, nullptr), RUVO_RESULT_OK);
  ruvo_sink_destroy(sink);
  ruvo_decoder_destroy(decoder);

  ruvo_source* source = ruvo_source_memory(stream.data(), stream.size());
  ASSERT_EQ(ruvo_decoder_create(source, &decoder), RUVO_RESULT_OK);
  EXPECT_EQ(ruvo_decoder_feed(decoder, stream.data(), 1), RUVO_ERROR_INVALID_ARGUMENT);
  EXPECT_EQ(ruvo_decoder_feed_end(decoder), RUVO_ERROR_INVALID_ARGUMENT);
  ruvo_decoder_destroy(decoder);
  ruvo_source_destroy(source);
}

}  // namespace
}  // namespace ruvo_test

namespace ruvo_test {
namespace {

// The layout functions a parser cuts a stream with agree with the frames'
// own offsets, and the trailer's facts and seek places with the decoder's.
TEST(StreamLayoutTest, HeadFramesTrailerAndPlacesAgreeWithTheStream) {
  // Nine full frames of 2048 plus 5, so the tenth and last frame holds five PCM frames.
  const Bytes stream = Encode(2, 9 * 2048 + 5, true, true);
  const std::vector<size_t> offsets = StreamFrameOffsets(stream);
  size_t head = 0;
  // Even with only 20 bytes the head size is reported, and it is larger than 20, so a parser
  // learns how many bytes to wait for.
  EXPECT_EQ(ruvo_stream_head_size(stream.data(), 20, &head), RUVO_RESULT_NEED_INPUT);
  EXPECT_GT(head, 20u);
  ASSERT_EQ(ruvo_stream_head_size(stream.data(), stream.size(), &head), RUVO_RESULT_OK);
  EXPECT_EQ(head, offsets.at(0));
  const uint8_t riff[] = {'R', 'I', 'F', 'F'};
  // Four bytes are enough to tell that a RIFF prefix is not a stream.
  EXPECT_EQ(ruvo_stream_head_size(riff, sizeof riff, &head), RUVO_ERROR_NOT_RUVO);

  size_t at = offsets[0];
  uint64_t pcm_frames = 0;
  for (size_t frame = 0; frame < offsets.size(); ++frame) {
    ruvo_frame_extent extent = Sized<ruvo_frame_extent>();
    // Ten bytes are too few to give any frame's extent.
    EXPECT_EQ(ruvo_frame_extent_of(stream.data() + at, 10, 2, &extent), RUVO_RESULT_NEED_INPUT);
    ASSERT_EQ(ruvo_frame_extent_of(stream.data() + at, stream.size() - at, 2, &extent),
              RUVO_RESULT_OK);
    // Each extent's byte count leads exactly to the next offset that StreamFrameOffsets found.
    EXPECT_EQ(at, offsets[frame]);
    at += extent.bytes;
    pcm_frames += extent.pcm_frames;
  }
  // The extents' PCM frames add up to the encoded length, 9 * 2048 + 5 = 18437.
  EXPECT_EQ(pcm_frames, 9u * 2048 + 5);
  ruvo_frame_extent extent = Sized<ruvo_frame_extent>();
  // Past the last frame, where the trailer begins, the extent call gives END rather than an error.
  EXPECT_EQ(ruvo_frame_extent_of(stream.data() + at, stream.size() - at, 2, &extent),
            RUVO_RESULT_END);
  // Past a broken sync word, the next frame is found.
  const Bytes flipped = FlipSync(stream, 3);
  // A frame with a broken sync word also reads as END, the same as the trailer, so a parser must
  // search onward.
  EXPECT_EQ(ruvo_frame_extent_of(flipped.data() + offsets[3], flipped.size() - offsets[3], 2,
                                 &extent),
            RUVO_RESULT_END);
  size_t next = 0;
  ASSERT_EQ(ruvo_frame_search(flipped.data() + offsets[3], flipped.size() - offsets[3], 2, &next),
            RUVO_RESULT_OK);
  // The search starting at the broken frame 3 lands exactly on frame 4.
  EXPECT_EQ(offsets[3] + next, offsets[4]);
  // From the trailer no further frame turns up within the given bytes, so the search asks for more
  // input.
  EXPECT_EQ(ruvo_frame_search(stream.data() + at, stream.size() - at, 2, &next),
            RUVO_RESULT_NEED_INPUT);

  ruvo_source* source = ruvo_source_memory(stream.data(), stream.size());
  ruvo_decoder* decoder = nullptr;
  ASSERT_EQ(ruvo_decoder_create(source, &decoder), RUVO_RESULT_OK);
  ruvo_trailer_facts facts = Sized<ruvo_trailer_facts>();
  ASSERT_EQ(ruvo_decoder_trailer(decoder, &facts), RUVO_RESULT_OK);
  EXPECT_EQ(facts.frames, offsets.size());
  EXPECT_EQ(facts.pcm_frames, 9u * 2048 + 5);
  // at is the offset just past the last frame, so stream_length covers the head and frames, up to
  // the trailer.
  EXPECT_EQ(facts.stream_length, at);
  // Seek points and their spacing are either both present or both absent.
  EXPECT_EQ(facts.seek_points > 0, facts.frames_per_seek_point > 0);
  // Targets are the first PCM frame, one inside frame 4 (8209), and the last one, 18436, in frame
  // 9.
  for (const uint64_t target : {uint64_t{0}, uint64_t{2048 * 4 + 17}, uint64_t{9 * 2048 + 4}}) {
    uint64_t offset = 0;
    uint64_t first = 0;
    ASSERT_EQ(ruvo_decoder_locate(decoder, target, &offset, &first), RUVO_RESULT_OK);
    // Locate gives the frame that holds the target and that frame's first PCM frame: 8209 / 2048 =
    // 4, and 4 * 2048 = 8192.
    EXPECT_EQ(offset, offsets.at(target / 2048));
    EXPECT_EQ(first, target / 2048 * 2048);
  }
  ruvo_decoder_destroy(decoder);
  ruvo_source_destroy(source);
  // A stream without a trailer has none to give.
  const Bytes bare = Encode(1, 3000, false, false);
  source = ruvo_source_memory(bare.data(), bare.size());
  ASSERT_EQ(ruvo_decoder_create(source, &decoder), RUVO_RESULT_OK);
  // A stream without a trailer gives END for the trailer facts.
  EXPECT_EQ(ruvo_decoder_trailer(decoder, &facts), RUVO_RESULT_END);
  ruvo_decoder_destroy(decoder);
  ruvo_source_destroy(source);
}

}  // namespace
}  // namespace ruvo_test
