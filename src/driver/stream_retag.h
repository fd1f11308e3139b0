// A stream written again with its tag edited: the same header, a new
// metadata block, the frames byte for byte, and the integrity trailer moved
// with them (its offsets follow the frames; its checks and hashes stay).
#ifndef RUVO_DRIVER_STREAM_RETAG_H_
#define RUVO_DRIVER_STREAM_RETAG_H_

#include <cstddef>

#include "driver/engine_result.h"
#include "format/byte_sink.h"
#include "format/byte_source.h"
#include "format/tag_edit.h"

namespace ruvo {

// Reads the stream in source (which must seek: kNotSeekable otherwise) and
// writes it to sink with the edits applied to its tag. kNotRuvo, or
// kCorruptStream for a head that cannot be read or a metadata block that does
// not parse whole; kInvalidArgument when the edited items exceed what a
// metadata block holds; kIntegrityFailed when the
// tag announces a trailer and no valid one ends the stream (nothing is
// written after any of these). A stream without the mark keeps every byte after its
// metadata block as it is.
EngineResult RetagStream(ByteSource* source, ByteSink* sink, const TagEdit* edits, size_t count);

}  // namespace ruvo

#endif  // RUVO_DRIVER_STREAM_RETAG_H_
