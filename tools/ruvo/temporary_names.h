// Temporary outputs are named ".NAME.ruvo-tmp-PID-XXXXXX" beside NAME: hidden,
// telling what they become and which process made them, so that a later run
// can remove the leftovers of one that was killed.
#ifndef RUVO_TOOLS_RUVO_TEMPORARY_NAMES_H_
#define RUVO_TOOLS_RUVO_TEMPORARY_NAMES_H_

#include <set>
#include <string>

namespace ruvo {
namespace cli {

// ".NAME.ruvo-tmp-": what every temporary name of `name` begins with (a long
// name is cut, so that the temporary name stays within the system's limit).
std::string TemporaryPrefix(const std::string& name);

// Removes the temporary files of `names` in the folder `folder_fd` whose
// process is gone: regular files of this user only. A leftover of a live
// process stays.
void RemoveStaleTemporaries(int folder_fd, const std::set<std::string>& names);

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_TEMPORARY_NAMES_H_
