/* Ruvo: a lossless audio codec for 16-bit PCM WAV files, and a sound recorder.
 *
 * Two sets of functions with C linkage:
 * - four file functions (RUVOEncode, RuvoDecode, RuvoSoundRecorderStart,
 *   RuvoSoundRecorderStop). Paths are zero-terminated wide-character strings;
 *   a null path means "no file" and fails to open. Encoding and decoding print
 *   their progress and statistics on standard error.
 * - the engine (ruvo_*): sources and sinks, encoder and decoder objects that
 *   read from and write to memory, stdio files or callbacks, integrity
 *   checking and WAV helpers. They print nothing and report through results
 *   and callbacks. See docs/api.md.
 *
 * Everything but the recorder is reentrant: any number of encodes and decodes,
 * through either set, may run at once on any threads, as long as no object is
 * used by two threads at the same time.
 *
 * Quantities. A PCM frame is one sample of every channel (interleaved in
 * memory and in WAV files); lengths, positions and counts named pcm_frame(s)
 * count them. A stream frame is the stream's unit of coding: 2048 PCM frames
 * (the last one fewer); names and texts that say "frame" alone mean it.
 *
 * Structs that grow. Every struct the library reads or writes through these
 * functions begins with `size_t struct_size`, which the caller sets to the
 * size of the struct it was compiled with:
 *     ruvo_encode_options options = {sizeof options};
 * The library reads only the first struct_size bytes of an options struct
 * (members past them take their defaults, as if zero) and writes only the
 * first struct_size bytes of a struct it fills (never past them, and never
 * struct_size itself). A struct_size that stops short of the struct's last
 * member in release 1.0, or a null struct to fill, gives
 * RUVO_ERROR_INVALID_ARGUMENT; options may be null (all defaults) and
 * summaries may be null (not wanted). So a program built against an older
 * 1.x header runs against a newer 1.x library, whose structs may have grown
 * at their ends. */
#ifndef RUVO_RUVO_H_
#define RUVO_RUVO_H_

#include <stddef.h>
#include <stdint.h>
#include <stdio.h>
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

/* ===========================================================================
 * Versions. The version of this header; the build reads the three numbers
 * from here. ruvo_version_string gives the library's. */
#define RUVO_VERSION_MAJOR 1
#define RUVO_VERSION_MINOR 0
#define RUVO_VERSION_PATCH 0
#define RUVO_VERSION_TEXT_(major, minor, patch) #major "." #minor "." #patch
#define RUVO_VERSION_TEXT(major, minor, patch) RUVO_VERSION_TEXT_(major, minor, patch)
#define RUVO_VERSION_STRING \
  RUVO_VERSION_TEXT(RUVO_VERSION_MAJOR, RUVO_VERSION_MINOR, RUVO_VERSION_PATCH)

/* The version of the library running ("1.0.0"), which may be newer than the
 * header's RUVO_VERSION_STRING the program was built with; never null. */
RUVO_API const char* ruvo_version_string(void);

/* ===========================================================================
 * The four file functions. */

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

/* ===========================================================================
 * Results of the engine: 0 is success, 1 the end of a stream, negative values
 * errors. */
typedef enum ruvo_result {
  RUVO_RESULT_OK = 0,
  RUVO_RESULT_END = 1,                 /* the stream has no more samples */
  RUVO_ERROR_INVALID_ARGUMENT = -1,    /* a null pointer, a value out of range or a call
                                          out of order */
  RUVO_ERROR_OUT_OF_MEMORY = -2,
  RUVO_ERROR_READ = -3,                /* the source reported an error */
  RUVO_ERROR_WRITE = -4,               /* the sink refused bytes */
  RUVO_ERROR_NOT_RUVO = -5,            /* the input does not begin with a stream header */
  RUVO_ERROR_CORRUPT_STREAM = -6,      /* the stream's header, metadata block or a frame is
                                          damaged */
  RUVO_ERROR_NOT_RIFF = -7,            /* WAV input: no "RIFF" at the start (or RF64 without
                                          ds64) */
  RUVO_ERROR_NOT_WAVE = -8,            /* WAV input: the RIFF form is not "WAVE" */
  RUVO_ERROR_NO_FORMAT_CHUNK = -9,     /* WAV input: no "fmt " chunk before the data */
  RUVO_ERROR_NOT_PCM = -10,            /* WAV input: not integer PCM */
  RUVO_ERROR_NOT_16_BITS = -11,        /* WAV input: samples are not 16 bits wide */
  RUVO_ERROR_CHANNEL_COUNT = -12,      /* 0 channels or more than 255 */
  RUVO_ERROR_SAMPLE_RATE = -13,        /* a rate of 0 or above 2147483647 */
  RUVO_ERROR_NO_DATA_CHUNK = -14,      /* WAV input: no "data" chunk */
  RUVO_ERROR_CUT_SHORT = -15,          /* the stream ends more than one frame before its
                                          header's estimate: a cut stream, or one made
                                          from a cut WAV file (checked without a trailer) */
  RUVO_ERROR_INTEGRITY = -16,          /* the integrity trailer disagrees with the decoded
                                          samples, is damaged, or is missing although the
                                          stream's tag says it was written */
  RUVO_ERROR_NOT_SEEKABLE = -17,       /* a seek backwards on a source that reads forward only */
  RUVO_ERROR_OUT_OF_RANGE = -18,       /* a seek beyond the stream's length */
  RUVO_ERROR_LENGTH_UNKNOWN = -19,     /* the length of a stream on a source that cannot seek,
                                          before its end */
  RUVO_ERROR_WAV_INCOMPLETE = -20,     /* WAV input: the data chunk holds fewer bytes than it
                                          declares, or ends inside a sample (with
                                          ruvo_encode_options.refuse_incomplete) */
  RUVO_RESULT_NEED_INPUT = 2           /* a fed decoder holds too few bytes for the call:
                                          feed more (see ruvo_decoder_create_fed) */
} ruvo_result;

/* A short English text for a result; never null. */
RUVO_API const char* ruvo_result_string(ruvo_result result);

/* ===========================================================================
 * Memory. An encoder or decoder made with an allocator takes every block it
 * needs from it: the object, its work arrays, its tag, its integrity
 * accounts and seek index, and the growth of a memory sink it writes to
 * during its calls. So do the WAV helpers with options.allocator. Everything
 * else takes from the C library's heap. Each block goes back to the
 * allocator it came from. */
typedef struct ruvo_allocator {
  size_t struct_size;           /* sizeof(ruvo_allocator) as the caller was built */
  void* user;                   /* passed to both functions */
  /* size bytes aligned for any type, or null when there are none to give */
  void* (*allocate)(void* user, size_t size);
  /* gives back a block that allocate gave */
  void (*release)(void* user, void* memory);
} ruvo_allocator;

/* ===========================================================================
 * Sources: where input bytes come from. Reading goes forward, so pipes work;
 * sources over memory, regular files and seekable callbacks can also be
 * repositioned, which the decoder's seeks use. A source must outlive the
 * objects that read from it. */
typedef struct ruvo_source ruvo_source;
/* Reads up to size bytes into buffer. Returns the number read, 0 at the end of
 * the input, or RUVO_READ_ERROR. */
typedef size_t (*ruvo_read_fn)(void* user, void* buffer, size_t size);
#define RUVO_READ_ERROR ((size_t)-1)
/* Moves the caller's input to offset bytes from its start (RUVO_SEEK_SET) or
 * its end (RUVO_SEEK_END); returns 0 on success. */
typedef int (*ruvo_seek_fn)(void* user, int64_t offset, int origin);
#define RUVO_SEEK_SET 0
#define RUVO_SEEK_END 2
/* The caller's input position in bytes from its start, or -1. */
typedef int64_t (*ruvo_tell_fn)(void* user);

/* Over size bytes at data, which must outlive the source (not copied). */
RUVO_API ruvo_source* ruvo_source_memory(const void* data, size_t size);
/* Over an open stdio file, from its current position; not closed. It reads
 * ahead in pieces of 64 KiB, so the file's position afterwards is past what
 * was used. It seeks when the file is a regular file. */
RUVO_API ruvo_source* ruvo_source_file(FILE* file);
/* Over a caller's read function; reads forward only. */
RUVO_API ruvo_source* ruvo_source_callback(ruvo_read_fn read, void* user);
/* Over a caller's read, seek and tell functions, from the input's current
 * position, which becomes the stream's start. At creation the source measures
 * the input (a seek to its end and back); when tell or those seeks fail it
 * reads forward only, as ruvo_source_callback does. */
RUVO_API ruvo_source* ruvo_source_seekable_callback(ruvo_read_fn read, ruvo_seek_fn seek,
                                                     ruvo_tell_fn tell, void* user);
RUVO_API void ruvo_source_destroy(ruvo_source* source);

/* ===========================================================================
 * Sinks: where output bytes go. A sink must outlive the objects that write to
 * it. */
typedef struct ruvo_sink ruvo_sink;
/* Takes size bytes. Returns 0 when all were taken, anything else on failure. */
typedef int (*ruvo_write_fn)(void* user, const void* data, size_t size);

/* A growing buffer owned by the sink; see ruvo_sink_memory_data. */
RUVO_API ruvo_sink* ruvo_sink_memory(void);
/* Onto an open stdio file, from its current position; not closed. The WAV
 * helpers complete the header's sizes when the file can seek. */
RUVO_API ruvo_sink* ruvo_sink_file(FILE* file);
/* Onto a caller's function, called with pieces of up to 64 KiB. It cannot
 * seek: a WAV file written to it carries unknown sizes (0xFFFFFFFF). */
RUVO_API ruvo_sink* ruvo_sink_callback(ruvo_write_fn write, void* user);
/* The bytes a memory sink holds, valid until the next write or its
 * destruction; null (and *size 0) for another kind of sink. */
RUVO_API const void* ruvo_sink_memory_data(const ruvo_sink* sink, size_t* size);
RUVO_API void ruvo_sink_destroy(ruvo_sink* sink);

/* Called after each stream frame with the frames done and the stream's
 * estimated frame count (0 when the length was not known). */
typedef void (*ruvo_progress_fn)(void* user, uint32_t frames_done, uint32_t estimated_frames);

/* ===========================================================================
 * Encoder: interleaved 16-bit samples in pieces of any length in, a stream
 * out. Every setting comes before the first write. When the sink refuses
 * bytes the encoder stops coding at once; every later call returns the same
 * error. */
typedef struct ruvo_encoder ruvo_encoder;

/* Makes an encoder that writes to out. channels is 1 to 255; sample_rate 1 to
 * 2147483647. total_pcm_frames is the number of PCM frames that will be
 * written, or 0 when not known; with it the stream carries the frame estimate
 * that progress displays use, and the bytes are exactly those RUVOEncode
 * writes for the same samples and text fields. */
RUVO_API ruvo_result ruvo_encoder_create(ruvo_sink* out, uint32_t sample_rate,
                                         unsigned channels, uint64_t total_pcm_frames,
                                         ruvo_encoder** encoder);
/* The same with the encoder's memory from allocator (copied; its functions
 * and user must stay usable until the encoder and every block it took are
 * gone). */
RUVO_API ruvo_result ruvo_encoder_create_with_allocator(ruvo_sink* out, uint32_t sample_rate,
                                                        unsigned channels,
                                                        uint64_t total_pcm_frames,
                                                        const ruvo_allocator* allocator,
                                                        ruvo_encoder** encoder);

/* The text fields of the stream's tag. */
typedef enum ruvo_tag_field {
  RUVO_TAG_TITLE = 0,
  RUVO_TAG_ARTIST = 1,
  RUVO_TAG_ALBUM = 2,
  RUVO_TAG_GENRE = 3,
  RUVO_TAG_YEAR = 4,
  RUVO_TAG_COMMENT = 5
} ruvo_tag_field;
/* Sets a text field of the stream's tag (bytes, copied; length 0 allowed). */
RUVO_API ruvo_result ruvo_encoder_set_tag(ruvo_encoder* encoder, ruvo_tag_field field,
                                          const void* value, size_t length);

/* Writes an integrity trailer after the last frame and a mark for it in the
 * stream's tag (on = 1): see "Integrity" below. Off by default, so that the
 * bytes stay those of RUVOEncode. */
RUVO_API ruvo_result ruvo_encoder_set_trailer(ruvo_encoder* encoder, int on);

/* How much work the encoder spends on choosing each block's predictor. Every
 * level writes streams that every decoder reads. */
#define RUVO_EFFORT_DEFAULT 0  /* the bytes RUVOEncode writes */
#define RUVO_EFFORT_BEST 1     /* a search for the smallest blocks; slower */
RUVO_API ruvo_result ruvo_encoder_set_effort(ruvo_encoder* encoder, int effort);

/* Codes frames on `threads` threads (1 to 64; the calling thread is one of
 * them), batches of frames at once, and writes them in order from the calling
 * thread: the bytes are the same for every count, and progress is called on
 * the calling thread. 1 codes each frame as it fills up. The memory and
 * threads are taken here: RUVO_ERROR_OUT_OF_MEMORY leaves the encoder on one
 * thread. A thread the system does not start is done without. */
RUVO_API ruvo_result ruvo_encoder_set_threads(ruvo_encoder* encoder, unsigned threads);

RUVO_API void ruvo_encoder_set_progress(ruvo_encoder* encoder, ruvo_progress_fn progress,
                                        void* user);

/* Adds pcm_frames PCM frames of interleaved samples (channels values each).
 * RUVO_ERROR_WRITE once the sink refused bytes. */
RUVO_API ruvo_result ruvo_encoder_write(ruvo_encoder* encoder, const int16_t* interleaved,
                                        size_t pcm_frames);
/* Writes the last frame (and the trailer) and flushes the sink. The stream is
 * complete only after this returns RUVO_RESULT_OK. */
RUVO_API ruvo_result ruvo_encoder_finish(ruvo_encoder* encoder);
RUVO_API void ruvo_encoder_destroy(ruvo_encoder* encoder);

/* ===========================================================================
 * Decoder: a stream in, its properties and tag items, then interleaved
 * samples in pieces of any length from any position, and a summary of what
 * it decoded. */
typedef struct ruvo_decoder ruvo_decoder;

/* Reads the stream's head from in: header, metadata block and tag. On failure
 * *decoder is null. */
RUVO_API ruvo_result ruvo_decoder_create(ruvo_source* in, ruvo_decoder** decoder);
/* The same with the decoder's memory from allocator (as for the encoder). */
RUVO_API ruvo_result ruvo_decoder_create_with_allocator(ruvo_source* in,
                                                        const ruvo_allocator* allocator,
                                                        ruvo_decoder** decoder);
RUVO_API void ruvo_decoder_destroy(ruvo_decoder* decoder);

/* A fed decoder: the caller hands it the stream's bytes as they arrive,
 * in pieces of any size, and it decodes as far as they reach. Every
 * function below works on it as on a decoder over a source that reads
 * forward only (a pipe), and gives the same samples, tag items, damage
 * reports, integrity and summary; where the bytes a call needs have not
 * arrived, it returns RUVO_RESULT_NEED_INPUT and changes nothing, and the
 * call may be made again after a feed. So ruvo_decoder_info and the tag
 * functions wait for the stream's head (ruvo_decoder_tag_count gives 0
 * until then), and ruvo_decoder_read gives out each frame once it is
 * whole (RUVO_RESULT_OK while it gives samples, RUVO_RESULT_NEED_INPUT
 * when it gave none for want of bytes). What follows the last frame (the
 * integrity trailer) is read after ruvo_decoder_feed_end, which makes the
 * reads end. With concealment (ruvo_decoder_conceal_damage) a frame is
 * given out once the next whole frame has arrived too. A fed decoder
 * decodes on one thread (ruvo_decoder_set_threads refuses other counts),
 * and ruvo_decoder_write_wav waits for ruvo_decoder_feed_end
 * (RUVO_ERROR_INVALID_ARGUMENT before). allocator may be null (the C
 * library's heap). */
RUVO_API ruvo_result ruvo_decoder_create_fed(const ruvo_allocator* allocator,
                                             ruvo_decoder** decoder);
/* Hands over size more bytes of the stream (copied). RUVO_RESULT_OK, also
 * while the head is incomplete; once the head has arrived, what its reading
 * gave: RUVO_ERROR_NOT_RUVO or RUVO_ERROR_CORRUPT_STREAM for bytes that are
 * no stream, and the same on every later call. RUVO_ERROR_INVALID_ARGUMENT
 * after ruvo_decoder_feed_end or for a decoder that is not fed. Bytes the
 * decoder has read are let go; a whole frame at most is held besides those
 * not read yet (the stream's head until it is read). */
RUVO_API ruvo_result ruvo_decoder_feed(ruvo_decoder* decoder, const void* bytes, size_t size);
/* No more bytes follow: the reads go on to the end of the stream. The
 * stream's head is read now if it was not: its result, as for a feed. */
RUVO_API ruvo_result ruvo_decoder_feed_end(ruvo_decoder* decoder);

/* The stream's layout, for programs that cut a stream into pieces (a
 * parser in a media framework) without reading the format themselves. */
/* Where the first frame begins: after the header and any metadata block,
 * from the stream's first size bytes. RUVO_RESULT_OK with *head_size;
 * RUVO_RESULT_NEED_INPUT when the bytes end before the head does
 * (*head_size is then a size to wait for, larger than size);
 * RUVO_ERROR_NOT_RUVO when they begin with no stream's magic. */
RUVO_API ruvo_result ruvo_stream_head_size(const void* bytes, size_t size, size_t* head_size);
typedef struct ruvo_frame_extent {
  size_t struct_size;           /* sizeof(ruvo_frame_extent) as the caller was built */
  size_t bytes;                 /* RUVO_RESULT_OK: the frame's length in bytes;
                                   RUVO_RESULT_NEED_INPUT: a size to wait for */
  uint32_t pcm_frames;          /* RUVO_RESULT_OK: the PCM frames it holds */
} ruvo_frame_extent;
/* The extent of the frame that begins at bytes, in a stream of channels
 * channels, from its blocks' counts (nothing is decoded, so a frame may
 * still fail to decode). RUVO_RESULT_OK; RUVO_RESULT_NEED_INPUT when the
 * bytes end inside it; RUVO_RESULT_END when no frame's sync word stands
 * there (the frames have ended, or stray bytes stand between frames);
 * RUVO_ERROR_CORRUPT_STREAM when a block breaks the format's limits or the
 * blocks' counts differ. */
RUVO_API ruvo_result ruvo_frame_extent_of(const void* bytes, size_t size, unsigned channels,
                                          ruvo_frame_extent* extent);
/* The first place after the first byte where a frame that is whole within
 * the size bytes begins: RUVO_RESULT_OK with *offset; RUVO_RESULT_NEED_INPUT
 * when there is none yet, *offset then being the bytes in front of the
 * first place that may still begin one (bytes that can be passed over). */
RUVO_API ruvo_result ruvo_frame_search(const void* bytes, size_t size, unsigned channels,
                                       size_t* offset);

/* The integrity trailer's facts and seek table, read through a decoder on
 * a source that can seek (RUVO_ERROR_NOT_SEEKABLE otherwise).
 * RUVO_RESULT_END when the stream ends without a valid trailer of a
 * version this library reads. */
typedef struct ruvo_trailer_facts {
  size_t struct_size;           /* sizeof(ruvo_trailer_facts) as the caller was built */
  uint32_t frames;              /* stream frames */
  uint64_t pcm_frames;          /* PCM frames */
  uint64_t samples_hash;        /* as ruvo_integrity's pcm_hash */
  uint64_t stream_length;       /* bytes in front of the trailer */
  uint32_t seek_points;         /* entries of the seek table that lead to their frames
                                   (0 when the table does not fit the stream) */
  uint32_t frames_per_seek_point;
} ruvo_trailer_facts;
RUVO_API ruvo_result ruvo_decoder_trailer(ruvo_decoder* decoder, ruvo_trailer_facts* facts);
/* Where the frame holding pcm_frame begins (its byte offset in the stream)
 * and its first PCM frame, found as ruvo_decoder_seek finds it; the decoder
 * is then positioned there, as after that seek. */
RUVO_API ruvo_result ruvo_decoder_locate(ruvo_decoder* decoder, uint64_t pcm_frame,
                                         uint64_t* byte_offset, uint64_t* first_pcm_frame);

typedef struct ruvo_stream_info {
  size_t struct_size;           /* sizeof(ruvo_stream_info) as the caller was built */
  uint32_t sample_rate;
  unsigned bits_per_sample;     /* 16 */
  unsigned channels;            /* 1 to 255 */
  uint32_t estimated_frames;    /* stream frames, the header's estimate; 0 when the
                                   writer did not know the length */
  int has_tag;                  /* 1 when the stream carries a metadata block */
} ruvo_stream_info;
RUVO_API ruvo_result ruvo_decoder_info(const ruvo_decoder* decoder, ruvo_stream_info* info);
/* 1 when the stream's metadata block does not parse whole (a header field, a
 * flag or a reserved byte out of place, items missing or bytes left over):
 * the tag items are those that parsed, and ruvo_stream_rewrite_tags refuses
 * the stream. 0 for a whole block, a stream without one, or a null decoder. */
RUVO_API int ruvo_decoder_tag_damaged(const ruvo_decoder* decoder);

typedef struct ruvo_tag_item {
  size_t struct_size;           /* sizeof(ruvo_tag_item) as the caller was built */
  const char* key;              /* key_length bytes, not zero-terminated */
  size_t key_length;
  const unsigned char* value;   /* value_length bytes, as stored */
  size_t value_length;
  uint32_t flags;               /* the item's flags: 0 for UTF-8 text, RUVO_TAG_BINARY for
                                   bytes (the WAV chunks item) */
} ruvo_tag_item;
#define RUVO_TAG_BINARY 2
/* The stream's own tag items: every item but the trailer's mark (see
 * RUVO_TRAILER_MARK_KEY), in the order stored. */
RUVO_API size_t ruvo_decoder_tag_count(const ruvo_decoder* decoder);
/* The index-th of them; pointers stay valid as long as the decoder. */
RUVO_API ruvo_result ruvo_decoder_tag(const ruvo_decoder* decoder, size_t index,
                                      ruvo_tag_item* item);
/* The LIST/INFO id under which a WAV file written with write_tags holds an
 * item of this key and flags, zero-terminated into id: "INAM" for Title
 * (the six names Title, Artist, Album, Genre, Year and Comment in any case
 * give INAM, IART, IPRD, IGNR, ICRD and ICMT), a text item's key that is
 * itself an INFO id ("ITRK") for itself. 1 then; 0, with id "", for an item
 * that a WAV file has no field for and leaves out (TRACKNUMBER). */
RUVO_API int ruvo_tag_info_id(const char* key, size_t key_length, uint32_t flags, char id[5]);

/* Decodes frames on `threads` threads (1 to 64; the calling thread is one of
 * them): the calling thread reads a window of frames ahead (a few per
 * thread, so memory does not grow with the stream), the threads decode them
 * at once, and reads give them out in order. Samples, damage reports,
 * integrity checks, seeks and summaries are those of one thread, and
 * progress is called on the calling thread. Before the first read, seek or
 * write_wav; RUVO_ERROR_INVALID_ARGUMENT after, or for a count out of range.
 * The memory and threads are taken here: RUVO_ERROR_OUT_OF_MEMORY leaves the
 * decoder on one thread. A thread the system does not start is done
 * without. */
RUVO_API ruvo_result ruvo_decoder_set_threads(ruvo_decoder* decoder, unsigned threads);

/* Up to max_pcm_frames PCM frames into interleaved (channels values each).
 * RUVO_RESULT_OK while *pcm_frames_read > 0; then RUVO_RESULT_END at the end
 * of the stream, or an error: RUVO_ERROR_CORRUPT_STREAM when a frame is
 * damaged (every sample before that frame was given out; see
 * ruvo_decoder_damage), or at the end RUVO_ERROR_INTEGRITY or
 * RUVO_ERROR_CUT_SHORT (see ruvo_decoder_integrity). The same result repeats
 * on later calls, until a seek. A failed read of the source ends the decode
 * with RUVO_ERROR_READ. */
RUVO_API ruvo_result ruvo_decoder_read(ruvo_decoder* decoder, int16_t* interleaved,
                                       size_t max_pcm_frames, size_t* pcm_frames_read);

/* Random access. Positions count PCM frames from the stream's start.
 * ruvo_decoder_seek makes pcm_frame the first PCM frame the next read gives,
 * on any source: a source that can seek jumps there through the integrity
 * trailer's seek table or through an index of the frames that the decoder
 * builds by reading each frame's counts (no decoding), once, as far as seeks
 * need; a source that reads forward only decodes and drops the samples in
 * between. A target equal to the length is allowed (the next read gives
 * RUVO_RESULT_END). RUVO_ERROR_OUT_OF_RANGE beyond the length: the position
 * is unchanged, except on a forward-only source, which is then at the end.
 * RUVO_ERROR_NOT_SEEKABLE backwards on a forward-only source. A seek that
 * reaches a damaged frame gives RUVO_ERROR_CORRUPT_STREAM and the damage
 * that reading would report; reads then give the same, until a seek to a
 * sound place. Any successful seek clears an earlier error and starts a new
 * summary. */
RUVO_API ruvo_result ruvo_decoder_seek(ruvo_decoder* decoder, uint64_t pcm_frame);
/* The position of the next PCM frame a read gives. */
RUVO_API ruvo_result ruvo_decoder_tell(const ruvo_decoder* decoder, uint64_t* pcm_frame);
/* The stream's exact length in PCM frames: from its integrity trailer when it
 * has one, else, on a source that can seek, by reading each frame's counts
 * once (the decoder's position stays where it was).
 * RUVO_ERROR_LENGTH_UNKNOWN on a forward-only source before its frames ended;
 * RUVO_ERROR_CORRUPT_STREAM when damage stops the count. */
RUVO_API ruvo_result ruvo_decoder_length(ruvo_decoder* decoder, uint64_t* pcm_frames);

typedef struct ruvo_damage {
  size_t struct_size;           /* sizeof(ruvo_damage) as the caller was built */
  uint64_t offset;              /* byte offset of the damaged frame in the stream */
  uint32_t frame_index;         /* its index; the first frame is 0 */
  uint64_t pcm_frames_delivered;  /* the position where reading stopped: the PCM frames
                                     in front of the damaged frame, or for damage found
                                     at the end, the length */
  const char* what;             /* what was wrong, in a few English words */
} ruvo_damage;
/* Told of one damaged frame; the struct and its text live only for the call. */
typedef void (*ruvo_damage_fn)(void* user, const ruvo_damage* damage);
/* Where the damage lies, after RUVO_ERROR_CORRUPT_STREAM, RUVO_ERROR_CUT_SHORT
 * or RUVO_ERROR_INTEGRITY from a read or a seek. The last two come when the
 * frames end, after every sample was given out: frame_index is then the first
 * frame whose samples are wrong or missing. */
RUVO_API ruvo_result ruvo_decoder_damage(const ruvo_decoder* decoder, ruvo_damage* damage);

typedef struct ruvo_decode_summary {
  size_t struct_size;           /* sizeof(ruvo_decode_summary) as the caller was built */
  uint64_t pcm_frames;          /* PCM frames written (or given out) */
  uint64_t samples_digest;      /* as ruvo_encode_summary's, over the samples written;
                                   0 after a seek */
  uint32_t frames;              /* stream frames decoded whole */
  uint64_t damage_offset;       /* after RUVO_ERROR_CORRUPT_STREAM, _CUT_SHORT or _INTEGRITY:
                                   the offset of the first damaged frame */
  const char* damage;           /* after those: what was wrong; else null */
  uint32_t damage_frame;        /* after those: the first damaged frame's index */
  int integrity;                /* RUVO_INTEGRITY_*: what the end of the frames said */
  uint32_t stated_frames;       /* as ruvo_integrity's */
  int cut_to_sound_frames;      /* 1: with options.keep_sound_frames_only, the WAV file
                                   was cut back to its first damage_frame frames (the
                                   counts and digest above still describe every frame
                                   decoded); 0: nothing was cut */
  int conceal_stopped;          /* 1: with conceal_damage, the damage was too dense for
                                   the input's size to stand for more silence (a frame
                                   takes at least its sync word and block heads), and
                                   the output ended early, at the frame at
                                   conceal_stop_offset; 0: every frame went out */
  uint64_t conceal_stop_offset;
  const char* wav_chunks_dropped;  /* with restore_wav_chunks: the stream's WAV chunks
                                      item did not describe its samples (no or several fmt
                                      chunks, another layout, a second data chunk) and the
                                      file got the plain header instead; what did not fit,
                                      in a few English words. Null when none was dropped */
} ruvo_decode_summary;
/* Before the first read or seek: damaged frames are read as silence of their
 * own length and reading goes on after them, as conceal_damage of
 * ruvo_decode_options describes. damaged (may be null) is called with user
 * for each such frame during the read that reaches it. The reads then end
 * with RUVO_ERROR_CORRUPT_STREAM in place of RUVO_RESULT_END when any frame
 * was damaged, and ruvo_decoder_damage and the summary describe the first.
 * RUVO_ERROR_INVALID_ARGUMENT after a read or a seek. */
RUVO_API ruvo_result ruvo_decoder_conceal_damage(ruvo_decoder* decoder, ruvo_damage_fn damaged,
                                                 void* user);

/* What the decoder has given out since it was made or last sought, by
 * ruvo_decoder_read or ruvo_decoder_write_wav, as ruvo_decode_wav reports it:
 * PCM frames and their digest, the frames whose samples were all given out,
 * and once the frames have ended, the integrity and any damage. After the
 * last read of a whole stream it equals the summary of ruvo_decode_wav for
 * the same stream. */
RUVO_API ruvo_result ruvo_decoder_summary(const ruvo_decoder* decoder,
                                          ruvo_decode_summary* summary);

/* ===========================================================================
 * Integrity. A stream may end with an integrity trailer (written by encoders
 * with the trailer on; see docs/format.md): frame and sample counts, a hash of
 * all samples, check values over runs of frames and a seek table. Every
 * decoder reads such streams; this one checks the trailer when the frames
 * end, and without one compares the frames with the header's estimate. After
 * a seek, checking resumes at the next seek point. */
#define RUVO_INTEGRITY_PENDING 0          /* the frames have not ended yet */
#define RUVO_INTEGRITY_VERIFIED 1         /* the trailer matched every frame read and every
                                             sample (from the start or a seek point) */
#define RUVO_INTEGRITY_NO_TRAILER 2       /* no trailer: not verifiable beyond structure */
#define RUVO_INTEGRITY_UNKNOWN_VERSION 3  /* a trailer of another version; not checked */
#define RUVO_INTEGRITY_DAMAGED 4          /* see ruvo_decoder_damage */
#define RUVO_INTEGRITY_UNCHECKED 5        /* a seek left out frames the checks need, and no
                                             seek point followed; nothing was checked */
typedef struct ruvo_integrity {
  size_t struct_size;           /* sizeof(ruvo_integrity) as the caller was built */
  int status;                   /* RUVO_INTEGRITY_* */
  int trailer_expected;         /* 1 when the stream's tag says a trailer was written */
  uint32_t stated_frames;       /* frames the trailer states (or, for RUVO_ERROR_CUT_SHORT,
                                   the header's estimate); 0 when unknown */
  uint64_t pcm_hash;            /* when verified: the trailer's xxHash64 of the samples,
                                   interleaved little-endian 16-bit as in a WAV file */
} ruvo_integrity;
/* The key of the tag item that says a trailer was written (value "1"). The
 * decoder lists it with none of the stream's tag items; trailer_expected
 * tells it. */
#define RUVO_TRAILER_MARK_KEY "RuvoTrailer"
/* The key of the binary tag item that carries a WAV file's chunks besides its
 * samples (ruvo_encode_options.keep_wav_chunks); layout in docs/format.md. */
#define RUVO_WAV_CHUNKS_KEY "RuvoWavChunks"
RUVO_API ruvo_result ruvo_decoder_integrity(const ruvo_decoder* decoder,
                                            ruvo_integrity* integrity);

/* ===========================================================================
 * WAV helpers, with the rules of RUVOEncode and RuvoDecode and without their
 * text unless asked for. ruvo_encode_wav reads a 16-bit PCM WAV file (its
 * LIST/INFO fields become the tag). ruvo_decode_wav writes a WAV file with a
 * 44-byte header and every complete frame before any damage, and checks the
 * stream's integrity as the decoder object does. The first refused write or
 * failed read ends the conversion: nothing more is read, coded or written,
 * and the call returns RUVO_ERROR_WRITE or RUVO_ERROR_READ. Options and
 * summaries may be null (options all zero); see "Structs that grow" at the
 * top. */
typedef struct ruvo_encode_options {
  size_t struct_size;           /* sizeof(ruvo_encode_options) as the caller was built */
  int effort;                   /* RUVO_EFFORT_DEFAULT or RUVO_EFFORT_BEST */
  ruvo_progress_fn progress;    /* may be null */
  void* user;                   /* passed to progress */
  FILE* report;                 /* when set, the text RUVOEncode prints goes here */
  int streamed_sizes;           /* 1: a data chunk that declares 0 or 0xFFFFFFFF bytes, as
                                   writers that cannot complete their header leave it,
                                   runs to the end of the input */
  int digest;                   /* 1: fill the summary's samples_digest (a few percent
                                   more time) */
  int trailer;                  /* 1: write an integrity trailer (see
                                   ruvo_encoder_set_trailer) */
  unsigned threads;             /* 0 or 1: one thread; up to 64: as
                                   ruvo_encoder_set_threads */
  const ruvo_allocator* allocator;  /* null: the C library's heap; else where the
                                       conversion takes its memory */
  int all_info;                 /* 1: LIST/INFO chunks are read wherever they stand,
                                   after the data too (an input that can seek is read
                                   ahead and back; on one that cannot, such a chunk is
                                   listed in the summary's not_carried), and INFO fields
                                   beyond the six travel as items keyed by their id
                                   ("ITRK"). 0: RUVOEncode's rules */
  int keep_wav_chunks;          /* 1: every chunk besides the samples travels in the
                                   binary item RUVO_WAV_CHUNKS_KEY, so that
                                   ruvo_decode_wav with restore_wav_chunks gives the WAV
                                   file back byte for byte (chunks after the data only
                                   from an input that can seek); implies all_info */
  size_t tag_count;             /* tag items set after the WAV file's fields: */
  const char* const* tag_keys;  /* tag_count zero-terminated keys, as
                                   ruvo_stream_rewrite_tags takes them */
  const char* const* tag_values;  /* tag_count zero-terminated UTF-8 values; a null
                                     value removes its key's item. A tag whose items
                                     would exceed 4 GiB less 32 bytes is refused with
                                     RUVO_ERROR_INVALID_ARGUMENT */
  int refuse_incomplete;        /* 1: a WAV file whose data chunk holds fewer bytes than
                                   it declares (data_truncated) or ends inside a sample
                                   (partial_sample_bytes) is RUVO_ERROR_WAV_INCOMPLETE:
                                   before anything is written when the input's length
                                   shows it, else after the stream of its whole samples
                                   was written (drop it). 0: such a file is encoded as
                                   far as it holds whole samples, and the summary says
                                   what was left out */
} ruvo_encode_options;
typedef struct ruvo_encode_summary {
  size_t struct_size;           /* sizeof(ruvo_encode_summary) as the caller was built */
  uint64_t pcm_frames;          /* PCM frames encoded */
  uint64_t input_bytes;         /* bytes of the WAV input (its length, when known) */
  uint64_t output_bytes;        /* bytes of stream written */
  uint64_t samples_digest;      /* with options.digest: the xxHash64 of the samples as
                                   a WAV file's data holds them (interleaved, 16-bit
                                   little-endian); equal digests from an encode and a
                                   decode mean the same samples */
  int data_truncated;           /* 1: the data chunk held fewer bytes than it declared */
  char not_carried[80];         /* with all_info or keep_wav_chunks: the ids of the WAV
                                   file's chunks the stream does not carry, separated by
                                   spaces, without an id's trailing spaces ("bext cue
                                   LIST"); "fmt" is an extensible format's channel mask;
                                   "..." ends a list that did not fit; "" for none */
  int wav_bits_per_sample;      /* after RUVO_ERROR_NOT_PCM for a WAV file of integer PCM
                                   in the extensible format: its bits per sample (24,
                                   32), which are not supported; else 0 */
  uint32_t partial_sample_bytes;  /* bytes at the end of the data that make no whole
                                     sample per channel (an odd byte, or part of a last
                                     group), not encoded; 0 for none */
} ruvo_encode_summary;
RUVO_API ruvo_result ruvo_encode_wav(ruvo_source* wav, ruvo_sink* out,
                                     const ruvo_encode_options* options,
                                     ruvo_encode_summary* summary);

typedef struct ruvo_decode_options {
  size_t struct_size;           /* sizeof(ruvo_decode_options) as the caller was built */
  ruvo_progress_fn progress;    /* may be null */
  void* user;                   /* passed to progress */
  FILE* report;                 /* when set, the text RuvoDecode prints goes here */
  int write_tags;               /* 1: the stream's text fields go into the WAV file as a
                                   LIST/INFO chunk, so that a round trip keeps them */
  int large_files;              /* 1: when the stream's header estimates more than 4 GiB
                                   of samples, the WAV file is written ready to become
                                   RF64 (a 28-byte JUNK chunk after "WAVE" that becomes
                                   its ds64 chunk) */
  int digest;                   /* ignored: the summary's samples_digest is always
                                   filled (the integrity check hashes every sample) */
  int keep_sound_frames_only;   /* 1: when damage shows only where the frames end
                                   (RUVO_ERROR_INTEGRITY, RUVO_ERROR_CUT_SHORT, after
                                   every frame was written), the WAV file is cut back
                                   to the stream frames before the damaged one and its
                                   sizes corrected. Only a sink on a regular file or
                                   memory can be cut, and only a stream whose frames
                                   before the damage are whole (2048 PCM frames); else
                                   the file keeps every frame, and the summary's cut_to_sound_frames
                                   says which. Not with a first_pcm_frame above 0 */
  uint64_t first_pcm_frame;     /* the WAV file holds the PCM frames from this one
                                   (reached by ruvo_decoder_seek's rules) */
  uint64_t end_pcm_frame;       /* up to, not including, this one; 0: to the end.
                                   RUVO_ERROR_OUT_OF_RANGE when the stream ends first
                                   (or first_pcm_frame lies beyond its end) */
  const ruvo_allocator* allocator;  /* null: the C library's heap; else where the
                                       conversion takes its memory (ruvo_decoder_write_wav
                                       keeps the decoder's) */
  int restore_wav_chunks;       /* 1: a stream that carries its WAV file's chunks
                                   (RUVO_WAV_CHUNKS_KEY) is written as that file, the
                                   chunks around the samples, in place of the 44-byte
                                   header (and of large_files). Its LIST/INFO chunks stay
                                   as they were while the tag's INFO fields are theirs;
                                   after an edit, or without write_tags, they are replaced
                                   by the tag's chunk in front of the data. On a sink that
                                   can seek a RIFF file's sizes are set to what was
                                   written */
  int conceal_damage;           /* 1: a damaged frame is written as silence of its own
                                   length (the length its first block states, the
                                   trailer's for the last frame, else 2048 PCM frames)
                                   and decoding goes on at the next frame that decodes
                                   whole, so every later sample keeps its place. On a
                                   source that can seek a frame without its sync word
                                   counts as damaged when a whole frame follows. The
                                   call then returns RUVO_ERROR_CORRUPT_STREAM after the
                                   whole stream was written, and the summary's damage
                                   fields describe the first damaged frame. Not with
                                   keep_sound_frames_only */
  ruvo_damage_fn damaged;       /* with conceal_damage: called with user for each
                                   damaged frame written as silence (may be null);
                                   pcm_frames_delivered is the frame's first PCM frame */
  int exact_sizes;              /* 1: on a sink that cannot seek (a pipe), from a source
                                   that can, the stream's length is counted first (as
                                   ruvo_decoder_length does) and the WAV header states the
                                   real sizes in place of 0xFFFFFFFF, when they fit 32
                                   bits; damage found later leaves the file shorter than
                                   stated */
} ruvo_decode_options;
RUVO_API ruvo_result ruvo_decode_wav(ruvo_source* in, ruvo_sink* wav,
                                     const ruvo_decode_options* options,
                                     ruvo_decode_summary* summary);
/* ruvo_decode_wav on a decoder object that has given out no samples yet (its
 * head, and its length, may have been looked at): the WAV file, the report
 * and the summary are the same. RUVO_ERROR_INVALID_ARGUMENT after a read or a
 * seek. */
RUVO_API ruvo_result ruvo_decoder_write_wav(ruvo_decoder* decoder, ruvo_sink* wav,
                                            const ruvo_decode_options* options,
                                            ruvo_decode_summary* summary);

/* ===========================================================================
 * Tags of a stream already written. */

/* Writes the stream read from in to out with its tag edited: for each i below
 * count, the item of keys[i] set to the text values[i], or removed when
 * values[i] is null (an empty value removes it too: items without a value are
 * not written). A set replaces the first item of the key in place (keeping
 * the key as stored) and removes any other; a new key is appended. Keys
 * compare without regard to ASCII case, as APEv2 readers take them
 * ("title" sets the item "Title"). Keys are zero-terminated, 2 to 255
 * printable ASCII characters without '=', and not RUVO_TRAILER_MARK_KEY or
 * RUVO_WAV_CHUNKS_KEY in any case; values zero-terminated UTF-8.
 * The stream header and every frame are copied byte for byte; the integrity
 * trailer follows the frames, its offsets moved by the change in the tag's
 * size and its self-check renewed (checks and hashes stay), so the result
 * verifies and seeks as the original did. in must seek
 * (RUVO_ERROR_NOT_SEEKABLE otherwise); RUVO_ERROR_INTEGRITY when the tag
 * announces a trailer that does not end the stream whole, and
 * RUVO_ERROR_CORRUPT_STREAM when the metadata block does not parse whole
 * (ruvo_decoder_tag_damaged), so that no item is dropped unseen (nothing
 * written after either). RUVO_ERROR_INVALID_ARGUMENT for a key that is not
 * allowed, or when the edited items would exceed the 4 GiB (less 32 bytes)
 * that a metadata block holds (their sizes are added in 64 bits; nothing
 * written). */
RUVO_API ruvo_result ruvo_stream_rewrite_tags(ruvo_source* in, ruvo_sink* out, size_t count,
                                              const char* const* keys,
                                              const char* const* values);

/* ===========================================================================
 * Capture: the audio input as interleaved 16-bit samples, read by the
 * caller's thread, for recorders that encode as they record (feed the reads
 * to an encoder). Linux builds capture through ALSA, which is loaded at the
 * first open; other builds open nothing. One capture object per device;
 * any number may be open on different devices. */
typedef struct ruvo_capture ruvo_capture;
typedef struct ruvo_capture_options {
  size_t struct_size;           /* sizeof(ruvo_capture_options) as the caller was built */
  const char* device;           /* the device's name (an ALSA PCM: "default", "hw:1",
                                   "plughw:0,0", a name of the ALSA configuration);
                                   null: "default" */
  uint32_t sample_rate;         /* samples per second per channel; 0: 8000 */
  unsigned channels;            /* 1 to 255; 0: 1 */
} ruvo_capture_options;
/* Opens the device for exactly the rate and channel count asked (no
 * conversion beyond what the device's own configuration does) and starts
 * capture. RUVO_ERROR_READ when the device cannot be opened, does not
 * capture that format or cannot start: reason (reason_size bytes, may be
 * null) then holds the device's name and the system's words, zero-
 * terminated. *capture is null on failure. */
RUVO_API ruvo_result ruvo_capture_open(const ruvo_capture_options* options,
                                       ruvo_capture** capture, char* reason,
                                       size_t reason_size);
/* Reads max_pcm_frames PCM frames, waiting until they have been captured;
 * after ruvo_capture_stop, what was captured before the stop, without
 * waiting, then RUVO_RESULT_END. RUVO_ERROR_READ when the device failed
 * (ruvo_capture_error says why); *pcm_frames_read counts what was read
 * before. */
RUVO_API ruvo_result ruvo_capture_read(ruvo_capture* capture, int16_t* interleaved,
                                       size_t max_pcm_frames, size_t* pcm_frames_read);
/* Ends capture and keeps what the device holds for the reads that follow,
 * so that a recording stopped at any moment loses nothing it captured. */
RUVO_API ruvo_result ruvo_capture_stop(ruvo_capture* capture);
/* The system's words for the last failure of a read; "" when none; never
 * null (also for a null capture). */
RUVO_API const char* ruvo_capture_error(const ruvo_capture* capture);
RUVO_API void ruvo_capture_close(ruvo_capture* capture);

#ifdef __cplusplus
}
#endif

#endif /* RUVO_RUVO_H_ */
