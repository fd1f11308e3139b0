// The sound recorder: captures the default audio input (8000 Hz, mono, 16-bit)
// into a WAV file, one second per filled buffer. The only state in the library
// that lives from one exported call to the next.
#ifndef RUVO_RECORDER_RECORDER_H_
#define RUVO_RECORDER_RECORDER_H_

namespace ruvo {

// Work behind RuvoSoundRecorderStart: 999, or the failing step (1, 2, 3),
// 4 when the file cannot be created, 5 while a recording is open.
int SoundRecorderStart(const wchar_t* path);
// Work behind RuvoSoundRecorderStop: the number of seconds in the file.
int SoundRecorderStop();

}  // namespace ruvo

#endif  // RUVO_RECORDER_RECORDER_H_
