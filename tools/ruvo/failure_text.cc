/*
 * Turns a failed library call into the words shown on a file's line. DecodeFailureText reports a
 * damaged frame's place, a cut stream's missing frames, or a damaged head; CallFailureText puts
 * read and write errors first and falls back to the library's result name when no decode summary
 * is given.
 */
#include "failure_text.h"

#include <cstring>

namespace ruvo {
namespace cli {

std::string DamagePlace(uint64_t frame_index, uint64_t offset, const char* what) {
  return "frame " + std::to_string(frame_index) + " (byte " + std::to_string(offset) +
         "): " + (what != nullptr ? what : "damaged");
}

std::string DamageText(uint64_t frame_index, uint64_t offset, const char* what) {
  return "damaged at " + DamagePlace(frame_index, offset, what);
}

std::string DecodeFailureText(ruvo_result result, const ruvo_decode_summary& summary) {
  // Checked before the frame case below, which would otherwise report a header fault as frame 0
  // with the bare word "damaged".
  if (result == RUVO_ERROR_CORRUPT_STREAM && summary.damage == nullptr) {
    // The summary names damage only in a frame; before that the head was bad.
    return "the stream's header or metadata block is damaged";
  }
  if (result == RUVO_ERROR_CUT_SHORT) {
    // The frame index counts whole frames decoded, so a stated 100 and damage at frame 90 gives
    // "ends 10 frames before".
    return "ends " + std::to_string(summary.stated_frames - summary.damage_frame) +
           " frames before its header's estimate: a cut stream, or one made from a cut WAV"
           " (frame " + std::to_string(summary.damage_frame) + ", byte " +
           std::to_string(summary.damage_offset) + ")";
  }
  if (result == RUVO_ERROR_CORRUPT_STREAM || result == RUVO_ERROR_INTEGRITY) {
    return DamageText(summary.damage_frame, summary.damage_offset, summary.damage);
  }
  return ruvo_result_string(result);
}

std::string IntegrityNote(int integrity) {
  switch (integrity) {
    // Each note begins with "; " so it can be appended straight after a line.
    case RUVO_INTEGRITY_NO_TRAILER: return "; no trailer (not verifiable beyond structure)";
    case RUVO_INTEGRITY_UNKNOWN_VERSION: return "; a trailer of a later version (not checked)";
    default: return "";
  }
}

std::string CallFailureText(ruvo_result result, const ruvo_decode_summary* decoded,
                            const std::string& read_error, int write_errno,
                            const std::string& output) {
  if (result == RUVO_ERROR_READ) return "cannot read the input: " + read_error;
  if (result == RUVO_ERROR_WRITE) {
    return "cannot write " + output + ": " + std::strerror(write_errno);
  }
  if (decoded != nullptr) return DecodeFailureText(result, *decoded);
  return ruvo_result_string(result);
}

}  // namespace cli
}  // namespace ruvo
