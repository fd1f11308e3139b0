// The tag command's edit of one stream, for every command that stores tag
// items in a stream already written (scan --write, encode --replay-gain).
#ifndef RUVO_TOOLS_RUVO_TAG_EDIT_H_
#define RUVO_TOOLS_RUVO_TAG_EDIT_H_

#include <string>

#include "args.h"
#include "report.h"

namespace ruvo {
namespace cli {

// Applies options.tags to the stream `name` through the safe rewrite of
// `ruvo tag --set/--remove`: a temporary beside it, renamed over it.
FileOutcome EditTags(const Options& options, const std::string& name);

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_TAG_EDIT_H_
