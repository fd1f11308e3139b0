// The ALSA library, loaded by name when capture first opens a device, so that
// programs that only encode and decode never load it and run where it is not
// installed; and the capture set-up that both capture devices share.
#ifndef RUVO_PLATFORM_ALSA_LIBRARY_H_
#define RUVO_PLATFORM_ALSA_LIBRARY_H_

#include <alsa/asoundlib.h>

namespace ruvo {

// The ALSA calls capture makes, resolved by name from the loaded library.
#define RUVO_ALSA_FUNCTIONS(X)                                                    \
  X(snd_lib_error_set_handler) X(snd_pcm_close) X(snd_pcm_drop)                   \
  X(snd_pcm_hw_params_current) X(snd_pcm_hw_params_get_channels)                 \
  X(snd_pcm_hw_params_get_format) X(snd_pcm_hw_params_get_period_size)           \
  X(snd_pcm_hw_params_get_rate) X(snd_pcm_hw_params_sizeof) X(snd_pcm_open)      \
  X(snd_pcm_prepare) X(snd_pcm_readi) X(snd_pcm_recover) X(snd_pcm_set_params)   \
  X(snd_pcm_start) X(snd_pcm_state) X(snd_pcm_avail) X(snd_strerror)

struct AlsaApi {
#define RUVO_ALSA_POINTER(name) decltype(&::name) name = nullptr;
  RUVO_ALSA_FUNCTIONS(RUVO_ALSA_POINTER)
#undef RUVO_ALSA_POINTER
  snd_lib_error_handler_t* snd_lib_error = nullptr;  // the library's error handler variable
  const char* loaded_from = nullptr;

  // Loads the library that SetAlsaLibraryForTesting names (libasound.so.2
  // by default), unless it is loaded already, and resolves every call; false
  // when the library or one of its names is missing. A library once loaded
  // stays loaded for the life of the process: ALSA keeps its parsed
  // configuration in memory of its own, which unloading would strand.
  bool Load();
};

// ALSA reports its errors on standard error through a handler; the library
// prints nothing, so this one, which drops them, is installed while a device
// is open.
void DropAlsaMessage(const char*, int, const char*, int, const char*, ...);

// Sets pcm up for interleaved capture of `format` at `rate` and `channels`
// with half a second of latency, and checks that the configured PCM delivers
// exactly that (plugins may accept parameters they do not deliver). 0 with
// *period set, or a negative error code (-EINVAL for another format).
int ConfigureCapture(const AlsaApi& api, snd_pcm_t* pcm, snd_pcm_format_t format,
                     unsigned int channels, unsigned int rate, snd_pcm_uframes_t* period);

}  // namespace ruvo

#endif  // RUVO_PLATFORM_ALSA_LIBRARY_H_
