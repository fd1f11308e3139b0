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
  if (result == RUVO_ERROR_CORRUPT_STREAM) {
    // The summary names damage only in a frame; before that the head was bad.
    if (summary.damage == nullptr) return "the stream's header or metadata block is damaged";
    return DamageText(summary.frames, summary.damage_offset, summary.damage);
  }
  return ruvo_result_string(result);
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
