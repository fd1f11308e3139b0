// The four exported functions, nothing else: each hands its work to the part
// that does it and returns that part's code.
#include "ruvo/ruvo.h"

#include "api/file_codec.h"
#include "recorder/recorder.h"

extern "C" {

RUVO_API int RUVOEncode(const wchar_t* wav_path, const wchar_t* ruvo_path) {
  return ruvo::EncodeFile(wav_path, ruvo_path);
}

RUVO_API int RuvoDecode(const wchar_t* ruvo_path, const wchar_t* wav_path) {
  return ruvo::DecodeFile(ruvo_path, wav_path);
}

RUVO_API int RuvoSoundRecorderStart(const wchar_t* wav_path) {
  return ruvo::SoundRecorderStart(wav_path);
}

RUVO_API int RuvoSoundRecorderStop(void) { return ruvo::SoundRecorderStop(); }

}  // extern "C"
