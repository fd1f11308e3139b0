// Placeholder until the recorder lands.
#include "recorder/recorder.h"

namespace ruvo {

int SoundRecorderStart(const wchar_t*) { return 1; }
int SoundRecorderStop() { return 0; }

}  // namespace ruvo
