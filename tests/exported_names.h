// Every name the shared library exports: the four file functions and the
// engine's C interface. The export tests compare the library against it.
#ifndef RUVO_TESTS_EXPORTED_NAMES_H_
#define RUVO_TESTS_EXPORTED_NAMES_H_

namespace ruvo_test {

// The export tests turn this array into a set and compare it with the library's defined dynamic
// symbols. Adding a name to the library, or dropping one, without changing this list makes them
// fail. Order does not matter. A repeated entry would collapse in the set but still be looked up
// twice with dlsym. Every entry must also resolve through dlsym by exactly this spelling, so each
// one has to be exported with C linkage.
constexpr const char* kExportedNames[] = {
    "RUVOEncode",          "RuvoDecode",            "RuvoSoundRecorderStart",
    "RuvoSoundRecorderStop",
    "ruvo_result_string",  "ruvo_version_string",
    "ruvo_source_memory",  "ruvo_source_file",      "ruvo_source_callback",
    "ruvo_source_destroy",
    "ruvo_sink_memory",    "ruvo_sink_file",        "ruvo_sink_callback",
    "ruvo_sink_memory_data", "ruvo_sink_destroy",
    "ruvo_encoder_create", "ruvo_encoder_set_tag",  "ruvo_encoder_set_progress",
    "ruvo_encoder_write",  "ruvo_encoder_finish",   "ruvo_encoder_destroy",
    "ruvo_encoder_set_effort", "ruvo_encoder_set_trailer", "ruvo_encoder_set_threads",
    "ruvo_decoder_create", "ruvo_decoder_info",     "ruvo_decoder_tag_count",
    "ruvo_decoder_tag",    "ruvo_decoder_read",     "ruvo_decoder_damage",
    "ruvo_decoder_destroy", "ruvo_decoder_integrity",
    "ruvo_source_seekable_callback", "ruvo_decoder_seek", "ruvo_decoder_tell",
    "ruvo_decoder_length", "ruvo_decoder_summary", "ruvo_decoder_write_wav",
    "ruvo_encoder_create_with_allocator", "ruvo_decoder_create_with_allocator",
    "ruvo_decoder_create_fed", "ruvo_decoder_feed", "ruvo_decoder_feed_end",
    "ruvo_stream_head_size", "ruvo_frame_extent_of", "ruvo_frame_search",
    "ruvo_decoder_trailer", "ruvo_decoder_locate",
    "ruvo_encode_wav",     "ruvo_decode_wav",       "ruvo_stream_rewrite_tags",
    "ruvo_decoder_set_threads",
    "ruvo_capture_open",   "ruvo_capture_read",    "ruvo_capture_stop",
    "ruvo_capture_error",  "ruvo_capture_close",   "ruvo_decoder_conceal_damage",
    "ruvo_decoder_tag_damaged", "ruvo_tag_info_id",
};

}  // namespace ruvo_test

#endif  // RUVO_TESTS_EXPORTED_NAMES_H_
