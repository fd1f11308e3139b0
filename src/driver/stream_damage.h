// What can be wrong with a stream's frames, as the decoder and its index find it.
#ifndef RUVO_DRIVER_STREAM_DAMAGE_H_
#define RUVO_DRIVER_STREAM_DAMAGE_H_

#include "format/byte_source.h"

namespace ruvo {

enum class DamageKind {
  kNone,
  kCutShort,        // the input ends inside the frame
  kBadBlock,        // a block breaks a limit of the format or its codes do not decode
  kLengthMismatch,  // the frame's blocks disagree on their number of samples
  kMissingSync,     // no sync word where a frame should begin, and a frame follows
  // Found at the end of the frames, by the header's estimate or the trailer:
  kShortOfEstimate,  // the frames end more than one frame before the header's estimate
  kTrailerMissing,   // the tag says a trailer was written, and none follows the frames
  kTrailerDamaged,   // the trailer is cut short or fails its own check
  kFramesMissing,    // the frames end before the trailer's frame count
  kExtraFrames,      // more frames than the trailer counts
  kCheckMismatch,    // a run of frames decoded to samples other than the trailer's check
  kHashMismatch,     // all samples together differ from the trailer's hash
  kSeekTableMismatch,  // a seek point lies elsewhere than its frame, or the spacing is wider
                       // than a writer's
  // With concealment: the silence given so far is all that the bytes of the
  // damaged frames can stand for; the output ends at this frame.
  kConcealLimit,
};

// A short English description of a kind of damage.
const char* DamageKindText(DamageKind kind);

// What a frame shows whose blocks could not all be read (blocks_read false:
// the input ended inside one, or one breaks the format's limits) or whose
// blocks disagree on their sample count (blocks_read true).
DamageKind FrameDamage(ByteSource* source, bool blocks_read);

}  // namespace ruvo

#endif  // RUVO_DRIVER_STREAM_DAMAGE_H_
