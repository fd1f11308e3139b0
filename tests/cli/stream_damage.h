// Where the library's decoder finds a stream damaged: the reference the
// command's damage reports are checked against.
#ifndef RUVO_TESTS_CLI_STREAM_DAMAGE_H_
#define RUVO_TESTS_CLI_STREAM_DAMAGE_H_

#include <cstdint>
#include <string>
#include <vector>

namespace ruvo_test {

struct StreamDamage {
  uint32_t frame_index = 0;  // whole frames before the damage
  uint64_t offset = 0;       // the damaged frame's first byte
  std::string what;
};

// Decodes the whole stream; false when it decodes without damage in a frame.
bool FindDamage(const std::vector<uint8_t>& stream, StreamDamage* damage);

// The stream with one byte of frame `frame` changed so that the frame no
// longer decodes (the first such byte from 40 bytes into the frame).
std::vector<uint8_t> BreakFrame(const std::vector<uint8_t>& stream, uint32_t frame);

// "frame F (byte B): WHAT", as the command words it.
std::string DamagePlace(const StreamDamage& damage);
// "damaged at " and the place.
std::string DamageLine(const StreamDamage& damage);

}  // namespace ruvo_test

#endif  // RUVO_TESTS_CLI_STREAM_DAMAGE_H_
