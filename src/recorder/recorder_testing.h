// Lets tests record from a capture device of their own instead of the
// platform's. Internal: the shared library exports only its four functions.
#ifndef RUVO_RECORDER_RECORDER_TESTING_H_
#define RUVO_RECORDER_RECORDER_TESTING_H_

#include "platform/capture_device.h"

namespace ruvo {

// The device that the next start opens; null restores the platform's device.
// Call only while no recording is open. The caller keeps the device alive
// until the recording that uses it has been stopped.
void SetCaptureDeviceForTesting(CaptureDevice* device);

// The seconds at which a recording stops growing, in place of the most a WAV
// file's sizes can state; 0 restores that. Call only while no recording is open.
void SetRecorderSecondLimitForTesting(int seconds);

}  // namespace ruvo

#endif  // RUVO_RECORDER_RECORDER_TESTING_H_
