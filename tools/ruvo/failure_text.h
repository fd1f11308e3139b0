// Why a library call failed, in words for the file's line.
#ifndef RUVO_TOOLS_RUVO_FAILURE_TEXT_H_
#define RUVO_TOOLS_RUVO_FAILURE_TEXT_H_

#include <cstdint>
#include <string>

#include "ruvo/ruvo.h"

namespace ruvo {
namespace cli {

// "frame F (byte B): WHAT": frames are counted from 0, so F is also the number
// of whole frames before the damage.
std::string DamagePlace(uint64_t frame_index, uint64_t offset, const char* what);
// "damaged at " and the place.
std::string DamageText(uint64_t frame_index, uint64_t offset, const char* what);

// A failed decode: the damage when a frame is damaged, else the result's name
// (a damaged header or metadata block is said so).
std::string DecodeFailureText(ruvo_result result, const ruvo_decode_summary& summary);

// What a sound stream's integrity leaves unchecked, as "; ..." to follow a
// line ("" when verified).
std::string IntegrityNote(int integrity);

// A failed encode or decode call: a read or write error with the system's
// words for it (`read_error`, and `write_errno` as errno stood after the
// call), a damaged stream with its damage (`decoded` may be null for an
// encode), else the result's name.
std::string CallFailureText(ruvo_result result, const ruvo_decode_summary* decoded,
                            const std::string& read_error, int write_errno,
                            const std::string& output);

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_FAILURE_TEXT_H_
