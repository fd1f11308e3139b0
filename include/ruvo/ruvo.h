/* Ruvo: a lossless audio codec for 16-bit PCM WAV files, and a sound recorder.
 *
 * Four functions with C linkage. Paths are zero-terminated wide-character
 * strings; a null path means "no file" and fails to open. Encoding and decoding
 * print their progress and statistics on standard error.
 *
 * Encoding and decoding are not re-entrant: a process runs at most one encode
 * and one decode at a time (an encode and a decode may overlap). */
#ifndef RUVO_RUVO_H_
#define RUVO_RUVO_H_

#include <wchar.h>

#if defined(_WIN32)
#  if defined(RUVO_BUILDING_LIBRARY)
#    define RUVO_API __declspec(dllexport)
#  else
#    define RUVO_API __declspec(dllimport)
#  endif
#else
#  define RUVO_API __attribute__((visibility("default")))
#endif

#ifdef __cplusplus
extern "C" {
#endif

/* Result of a successful encode or decode. */
#define RUVO_OK 999
/* Result of a failed encode or decode. */
#define RUVO_FAILED (-1)

/* Results of RuvoSoundRecorderStart besides RUVO_OK: the step that failed. */
#define RUVO_RECORDER_OPEN_FAILED 1    /* no capture device opened for 8000 Hz mono 16-bit */
#define RUVO_RECORDER_QUEUE_FAILED 2   /* the buffer could not be handed to the device */
#define RUVO_RECORDER_START_FAILED 3   /* capture could not be started */
#define RUVO_RECORDER_FILE_FAILED 4    /* the output file could not be created; nothing started */
#define RUVO_RECORDER_BUSY 5           /* a recording is already open; it goes on undisturbed */

/* Compresses the 16-bit PCM WAV file wav_path into the Ruvo stream ruvo_path.
 * Returns RUVO_OK or RUVO_FAILED. */
RUVO_API int RUVOEncode(const wchar_t* wav_path, const wchar_t* ruvo_path);

/* Decodes the Ruvo stream ruvo_path into the WAV file wav_path. Returns RUVO_OK
 * when the whole stream was decoded; RUVO_FAILED when a file cannot be opened,
 * the input is not a Ruvo stream or the stream is damaged (the WAV file then
 * holds every complete frame before the damage and is valid). */
RUVO_API int RuvoDecode(const wchar_t* ruvo_path, const wchar_t* wav_path);

/* Starts recording the default audio input (8000 Hz, mono, 16-bit) into the
 * WAV file wav_path. Returns RUVO_OK or one of the RUVO_RECORDER_* codes. After
 * codes 1 to 3 the file is open and RuvoSoundRecorderStop completes it. */
RUVO_API int RuvoSoundRecorderStart(const wchar_t* wav_path);

/* Ends the recording, completes the WAV header and closes the file. Returns
 * the number of whole seconds (16000-byte buffers) in the file; 0 when no
 * recording was open. */
RUVO_API int RuvoSoundRecorderStop(void);

#ifdef __cplusplus
}
#endif

#endif /* RUVO_RUVO_H_ */
