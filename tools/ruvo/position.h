// A place in a stream as decode --skip and --until take it: a count of samples
// per channel, or a time [[hh:]mm:]ss[.sss], counted from the start or, for
// --until with a leading '-', back from the end.
#ifndef RUVO_TOOLS_RUVO_POSITION_H_
#define RUVO_TOOLS_RUVO_POSITION_H_

#include <cstdint>
#include <string>

namespace ruvo {
namespace cli {

struct Position {
  bool is_time = false;    // value counts 10^-decimals seconds, else samples per channel
  uint64_t value = 0;
  unsigned decimals = 0;
  bool from_end = false;
};

// Parses text; allow_from_end admits a leading '-'. False when it is neither
// form (minutes and seconds after a higher unit must be below 60).
bool ParsePosition(const std::string& text, bool allow_from_end, Position* position);

// Samples per channel from the start: a time at sample_rate rounds to the
// nearest sample; a position from the end is taken from length. False when it
// lies beyond the length or cannot be counted.
bool ResolvePosition(const Position& position, uint32_t sample_rate, uint64_t length,
                     uint64_t* pcm_frame);

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_POSITION_H_
