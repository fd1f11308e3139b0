/* Every library struct the plugin passes in is prepared here, in one place,
 * so that a change to how callers must initialise them is one line. */
#ifndef RUVO_GST_STRUCT_H_
#define RUVO_GST_STRUCT_H_

#include <string.h>

#define RUVO_GST_INIT_STRUCT(ptr) memset((ptr), 0, sizeof *(ptr))

#endif
