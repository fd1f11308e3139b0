/*
 * Runs the library's whole-file WAV encoder, WAV decoder and tag rewriter between ByteInput and
 * ByteOutput objects. Each function fills its options, runs the library with the GIL released,
 * then raises any error pending on the input or output before the library's own result. EncodeWav
 * and RewriteTags close the output only on success; DecodeWav closes it before checking the
 * result. Results come back as dicts of the library's summary figures.
 */
#include "wav_conversions.h"

#include "errors.h"
#include "sized.h"

namespace py = pybind11;

namespace {

// The keys and texts as the C interface takes them: zero-terminated strings,
// a null text (from an empty one) removing its key's item.
struct TagArrays {
  explicit TagArrays(const std::vector<std::pair<std::string, std::string>>& tags) {
    for (const auto& tag : tags) {
      keys.push_back(tag.first.c_str());
      // The pointers borrow the caller's strings, so the tags vector must outlive this object and
      // the library call that uses it.
      values.push_back(tag.second.empty() ? nullptr : tag.second.c_str());
    }
  }
  std::vector<const char*> keys, values;
};

}  // namespace

py::dict EncodeWav(std::unique_ptr<ByteInput> wav, std::unique_ptr<ByteOutput> out, int effort,
                   bool trailer, unsigned threads, bool streamed_sizes, bool digest,
                   const std::vector<std::pair<std::string, std::string>>& tags) {
  ruvo_encode_options options = Sized<ruvo_encode_options>();
  options.effort = effort;
  options.trailer = trailer ? 1 : 0;
  options.threads = threads;
  options.streamed_sizes = streamed_sizes ? 1 : 0;
  options.digest = digest ? 1 : 0;
  const TagArrays items(tags);
  // tags has the same length as both arrays, one entry per item.
  options.tag_count = tags.size();
  options.tag_keys = items.keys.data();
  options.tag_values = items.values.data();
  ruvo_encode_summary summary = Sized<ruvo_encode_summary>();
  ruvo_result result;
  {
    py::gil_scoped_release nogil;
    result = ruvo_encode_wav(wav->source(), out->sink(), &options, &summary);
  }
  // Pending errors are raised first, so an exception from a Python file object wins over the
  // library's read or write error that it caused.
  wav->RaisePending();
  out->RaisePending();
  if (result != RUVO_RESULT_OK) ThrowResult(result, "converting the WAV file");
  // Close is reached only when nothing above has thrown.
  out->Close();
  py::dict figures;
  figures["frames"] = summary.pcm_frames;
  figures["input_bytes"] = summary.input_bytes;
  figures["output_bytes"] = summary.output_bytes;
  figures["data_truncated"] = summary.data_truncated != 0;
  // None when digest is false; otherwise the summary's value as a Python int.
  figures["samples_digest"] = digest ? py::object(py::int_(summary.samples_digest)) : py::none();
  return figures;
}

py::dict DecodeWav(std::unique_ptr<ByteInput> in, std::unique_ptr<ByteOutput> wav,
                   bool write_tags, uint64_t first_frame, uint64_t end_frame) {
  ruvo_decode_options options = Sized<ruvo_decode_options>();
  options.write_tags = write_tags ? 1 : 0;
  options.first_pcm_frame = first_frame;
  options.end_pcm_frame = end_frame;
  ruvo_decode_summary summary = Sized<ruvo_decode_summary>();
  ruvo_result result;
  {
    py::gil_scoped_release nogil;
    result = ruvo_decode_wav(in->source(), wav->sink(), &options, &summary);
  }
  in->RaisePending();
  wav->RaisePending();
  // The WAV file holds what came before any damage: close it either way.
  wav->Close();
  if (result != RUVO_RESULT_OK) {
    // With a damage description, the exception also carries the damaged frame, its byte offset and
    // the count of frames that reached the WAV file.
    if (summary.damage != nullptr) {
      DamagePlace place{summary.damage_frame, summary.damage_offset, summary.pcm_frames,
                        summary.damage};
      ThrowResult(result, "decoding", &place);
    }
    ThrowResult(result, "decoding");
  }
  py::dict figures;
  figures["frames"] = summary.pcm_frames;
  figures["integrity"] = summary.integrity;
  // Unlike EncodeWav, the digest is always returned here, whether or not it was asked for.
  figures["samples_digest"] = summary.samples_digest;
  return figures;
}

void RewriteTags(std::unique_ptr<ByteInput> in, std::unique_ptr<ByteOutput> out,
                 const std::vector<std::pair<std::string, std::string>>& tags) {
  const TagArrays items(tags);
  ruvo_result result;
  {
    py::gil_scoped_release nogil;
    // The TagArrays pointers go straight to the library, since this call takes a count and two
    // arrays rather than an options struct.
    result = ruvo_stream_rewrite_tags(in->source(), out->sink(), tags.size(), items.keys.data(),
                                      items.values.data());
  }
  in->RaisePending();
  out->RaisePending();
  if (result != RUVO_RESULT_OK) ThrowResult(result, "writing the tag items");
  out->Close();
}
