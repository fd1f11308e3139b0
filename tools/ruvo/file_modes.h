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

// Gives the open file `out_fd`, written to take the place of the file `in_fd`
// whose status is `input`, that file's rights: its owner and group where this
// process may set them, its access ACL and its permission bits (the umask
// plays no part: the file stays what it was). A file whose owner could not be
// kept loses the setuid and setgid bits; one whose group could not be kept
// loses the setgid bit and the group's rights, which would otherwise go to
// another group. False with errno set when the bits or an ACL the input has
// cannot be set: the edit must not go on with rights it did not mean.
bool KeepReplacedPermissions(int out_fd, int in_fd, const struct stat& input);

}  // namespace cli
}  // namespace ruvo

#endif  // RUVO_TOOLS_RUVO_FILE_MODES_H_
