// Shortens a WAV file just written to its first samples: what `decode
// --keep-partial` keeps when damage is found only after every frame was written.
#ifndef RUVO_TOOLS_RUVO_WAV_CUT_H_
#define RUVO_TOOLS_RUVO_WAV_CUT_H_

#include <cstdint>
#include <cstdio>
#include <string>

namespace ruvo {
namespace cli {

// Keeps the first pcm_frames instants of the data chunk of the RIFF WAV file
// `file` (data last, as the decoder writes it) and corrects its two sizes.
// False with *reason set when the file is not such a file (an RF64 file among
// them) or cannot be changed.
bool KeepLeadingSamples(FILE* file, uint64_t pcm_frames, std::string* reason);

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_WAV_CUT_H_
