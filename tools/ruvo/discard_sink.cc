#include "discard_sink.h"

namespace ruvo {
namespace cli {
namespace {

int Discard(void*, const void*, size_t) { return 0; }

}  // namespace

ruvo_sink* NewDiscardSink() { return ruvo_sink_callback(Discard, nullptr); }

}  // namespace cli
}  // namespace ruvo
