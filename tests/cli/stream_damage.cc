/*
 * Runs the library's decoder over an in-memory stream to learn where it first finds damage, and
 * flips single bytes until a chosen frame is the one reported. BreakFrame calls FindDamage once
 * per candidate byte, so FindDamage is the reference both helpers rest on. The two string helpers
 * word that place as the command's messages do.
 */
#include "cli/stream_damage.h"

#include "ruvo/ruvo.h"
#include "test_support.h"

namespace ruvo_test {

bool FindDamage(const std::vector<uint8_t>& stream, StreamDamage* damage) {
  ruvo_source* source = ruvo_source_memory(stream.data(), stream.size());
  ruvo_decoder* decoder = nullptr;
  bool found = false;
  if (ruvo_decoder_create(source, &decoder) == RUVO_RESULT_OK) {
    std::vector<int16_t> piece(4096 * 8);
    size_t read = 0;
    ruvo_result result;
    // Reads 4096 instants at a time until a call returns anything but OK: the end of the stream or
    // an error. Only a corrupt-stream result then counts as damage.
    while ((result = ruvo_decoder_read(decoder, piece.data(), 4096, &read)) == RUVO_RESULT_OK) {
    }
    ruvo_damage where = Sized<ruvo_damage>();
    if (result == RUVO_ERROR_CORRUPT_STREAM &&
        ruvo_decoder_damage(decoder, &where) == RUVO_RESULT_OK) {
      damage->frame_index = where.frame_index;
      damage->offset = where.offset;
      damage->what = where.what;
      found = true;
    }
    ruvo_decoder_destroy(decoder);
  }
  ruvo_source_destroy(source);
  return found;
}

std::vector<uint8_t> BreakFrame(const std::vector<uint8_t>& stream, uint32_t frame) {
  const size_t start = StreamFrameOffsets(stream)[frame];
  // Each try inverts one byte of a fresh copy and keeps it only if the decoder blames this very
  // frame. If no byte does, the stream comes back unchanged.
  for (size_t at = start + 40; at < stream.size(); ++at) {
    std::vector<uint8_t> broken = stream;
    broken[at] ^= 0xFF;
    StreamDamage damage;
    if (FindDamage(broken, &damage) && damage.frame_index == frame) return broken;
  }
  return stream;
}

std::string DamagePlace(const StreamDamage& damage) {
  return "frame " + std::to_string(damage.frame_index) + " (byte " + std::to_string(damage.offset) +
         "): " + damage.what;
}

std::string DamageLine(const StreamDamage& damage) { return "damaged at " + DamagePlace(damage); }

}  // namespace ruvo_test
