/* Every library struct the plugin passes in is prepared here, in one place:
 * zeroed, with its struct_size saying which layout the plugin was built with,
 * so that the library reads and writes only that much of it. */
#ifndef RUVO_GST_STRUCT_H_
#define RUVO_GST_STRUCT_H_

#include <string.h>

#define RUVO_GST_INIT_STRUCT(ptr)           \
  do {                                      \
    memset((ptr), 0, sizeof *(ptr));        \
    (ptr)->struct_size = sizeof *(ptr);     \
  } while (0)

#endif
