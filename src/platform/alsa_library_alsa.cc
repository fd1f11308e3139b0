/*
 * Opens the ALSA library by name with dlopen and resolves each call capture makes into an AlsaApi.
 * It also configures a capture PCM and reads the settings back to check them.
 * SetAlsaLibraryForTesting changes the name that the next Load opens.
 */
#include "platform/alsa_library.h"

#include <alloca.h>
#include <dlfcn.h>

#include <cerrno>
#include <cstring>

#include "platform/capture_device.h"

namespace ruvo {
namespace {

// Latency asked of ALSA: how much sound its ring buffer holds while the
// reader is away.
constexpr unsigned int kLatencyMicroseconds = 500000;

// The library the devices load; a test names a missing one.
const char* g_library_name = "libasound.so.2";

}  // namespace

bool AlsaApi::Load() {
  // A new load is skipped only while the name is unchanged, so a name set by a test takes effect
  // at the next Load.
  if (loaded_from != nullptr && std::strcmp(loaded_from, g_library_name) == 0) return true;
  void* handle = dlopen(g_library_name, RTLD_NOW | RTLD_LOCAL);
  if (handle == nullptr) return false;
  // Names resolve into a copy, so a failed load leaves *this, and any library loaded before, as it
  // was.
  AlsaApi fresh;
  bool complete = true;
#define RUVO_ALSA_RESOLVE(name)                                            \
  fresh.name = reinterpret_cast<decltype(&::name)>(dlsym(handle, #name)); \
  complete = complete && fresh.name != nullptr;
  RUVO_ALSA_FUNCTIONS(RUVO_ALSA_RESOLVE)
#undef RUVO_ALSA_RESOLVE
  fresh.snd_lib_error = static_cast<snd_lib_error_handler_t*>(dlsym(handle, "snd_lib_error"));
  if (!complete || fresh.snd_lib_error == nullptr) {
    dlclose(handle);  // nothing of it was used
    return false;
  }
  fresh.loaded_from = g_library_name;
  *this = fresh;
  return true;
}

void DropAlsaMessage(const char*, int, const char*, int, const char*, ...) {}

int ConfigureCapture(const AlsaApi& api, snd_pcm_t* pcm, snd_pcm_format_t format,
                     unsigned int channels, unsigned int rate, snd_pcm_uframes_t* period) {
  const int set = api.snd_pcm_set_params(pcm, format, SND_PCM_ACCESS_RW_INTERLEAVED, channels,
                                         rate, 1, kLatencyMicroseconds);
  if (set < 0) return set;
  // The size of the parameter block comes from the loaded library, so the block is taken on the
  // stack at run time.
  snd_pcm_hw_params_t* params =
      static_cast<snd_pcm_hw_params_t*>(alloca(api.snd_pcm_hw_params_sizeof()));
  std::memset(params, 0, api.snd_pcm_hw_params_sizeof());
  snd_pcm_format_t got_format;
  unsigned int got_channels = 0;
  unsigned int got_rate = 0;
  int rate_direction = 0;
  int period_direction = 0;
  *period = 0;
  int read = api.snd_pcm_hw_params_current(pcm, params);
  if (read >= 0) read = api.snd_pcm_hw_params_get_format(params, &got_format);
  if (read >= 0) read = api.snd_pcm_hw_params_get_channels(params, &got_channels);
  if (read >= 0) read = api.snd_pcm_hw_params_get_rate(params, &got_rate, &rate_direction);
  if (read >= 0) read = api.snd_pcm_hw_params_get_period_size(params, period, &period_direction);
  if (read < 0) return read;
  // A nonzero rate_direction means the delivered rate only lies near the one asked for. A period
  // of 0 would make the device's reads ask for no frames.
  if (got_format != format || got_channels != channels || got_rate != rate ||
      rate_direction != 0 || *period == 0) {
    return -EINVAL;
  }
  return 0;
}

void SetAlsaLibraryForTesting(const char* name) {
  g_library_name = name != nullptr ? name : "libasound.so.2";
}

}  // namespace ruvo
