// The permissions an output gets: the input's permission bits less the umask,
// and the input's access ACL, so that an output never grants more than its
// input did. The umask is read once, before any thread starts, and never
// changed.
#ifndef RUVO_TOOLS_RUVO_FILE_MODES_H_
#define RUVO_TOOLS_RUVO_FILE_MODES_H_

#include <sys/stat.h>

namespace ruvo {
namespace cli {

// Reads the process's umask; call it once at start-up.
void ReadProcessUmask();
mode_t ProcessUmask();

// Gives the open output `out_fd` its final permissions: the access ACL of
// `in_fd` when it has one (-1: none to copy), then the permission bits of
// `input` (null: those of a new file, 0666) less the umask, and the times of
// `input`. Errors are ignored: the output keeps its private mode 0600 then.
void SetOutputPermissions(int out_fd, int in_fd, const struct stat* input);

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_FILE_MODES_H_
