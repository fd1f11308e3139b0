// A library sink that takes every byte and keeps none: for decodes that only
// check a stream.
#ifndef RUVO_TOOLS_RUVO_DISCARD_SINK_H_
#define RUVO_TOOLS_RUVO_DISCARD_SINK_H_

#include "ruvo/ruvo.h"

namespace ruvo {
namespace cli {

// Null only when memory ran out; destroy with ruvo_sink_destroy.
ruvo_sink* NewDiscardSink();

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_DISCARD_SINK_H_
