// The native half of the ruvo package: decoder and encoder objects over paths
// and Python file objects, and the whole-file WAV conversions. The Python half
// (ruvo/) gives them the soundfile-style interface.
#include <pybind11/numpy.h>
#include <pybind11/pybind11.h>
#include <pybind11/stl.h>

#include "decoder_object.h"
#include "encoder_object.h"
#include "wav_conversions.h"

namespace py = pybind11;

namespace {

// A path arrives as bytes (os.fsencode); anything else is a file object.
std::unique_ptr<ByteInput> OpenInput(py::object file, bool seekable) {
  // A str is not taken as a path here: it falls to the file-object branch, so paths must be handed
  // over as bytes.
  if (py::isinstance<py::bytes>(file)) return ByteInput::FromPath(file.cast<std::string>());
  // The seekable flag only reaches file objects; a path ignores it.
  return ByteInput::FromObject(file, seekable);
}

// A path output arrives as the descriptor of the file the package created
// for it; anything else is a file object.
std::unique_ptr<ByteOutput> OpenOutput(py::object file, bool seekable) {
  // An int is an already open descriptor, never a path; seekable is not passed on for it.
  if (py::isinstance<py::int_>(file)) return ByteOutput::FromDescriptor(file.cast<int>());
  return ByteOutput::FromObject(file, seekable);
}

}  // namespace

// Builds the _native extension module: the Decoder and Encoder classes over DecoderObject and
// EncoderObject, the whole-file conversions, the library version, and the constants the Python
// package reads.
PYBIND11_MODULE(_native, m) {
  m.doc() = "Native decoder and encoder objects of the ruvo package (internal).";

  py::class_<DecoderObject>(m, "Decoder")
      .def(py::init([](py::object file, bool seekable) {
             // The input is opened first and moved into the new DecoderObject, which owns it from
             // then on; pybind11 owns the returned object.
             return new DecoderObject(OpenInput(file, seekable));
           }),
           py::arg("file"), py::arg("seekable"))
      .def_property_readonly("sample_rate", &DecoderObject::sample_rate)
      .def_property_readonly("channels", &DecoderObject::channels)
      .def_property_readonly("estimated_frames", &DecoderObject::estimated_frames)
      .def_property_readonly("closed", &DecoderObject::closed)
      .def("tags", &DecoderObject::Tags)
      .def("trailer_expected", &DecoderObject::TrailerExpected)
      .def("integrity", &DecoderObject::Integrity)
      .def("length", &DecoderObject::Length)
      .def("tell", &DecoderObject::Tell)
      .def("seek", &DecoderObject::Seek, py::arg("frame"))
      .def("read_into", &DecoderObject::ReadInto, py::arg("out"))
      .def("drain", &DecoderObject::Drain)
      .def("samples_digest", &DecoderObject::SamplesDigest)
      .def("close", &DecoderObject::Close);

  // Every constructor argument is required and has no default, so the Python side must supply each
  // setting.
  py::class_<EncoderObject>(m, "Encoder")
      .def(py::init([](py::object file, uint32_t sample_rate, unsigned channels,
                       uint64_t total_frames, std::vector<std::pair<int, std::string>> tags,
                       int effort, bool trailer, unsigned threads) {
             // tags arrive as (field, bytes) pairs whose ints are the ruvo_tag_field numbers
             // exported as TAG_FIELDS below.
             EncoderSettings settings;
             settings.sample_rate = sample_rate;
             settings.channels = channels;
             settings.total_frames = total_frames;
             // Moved rather than copied, since the vector was already converted from the Python
             // list for this call alone.
             settings.tags = std::move(tags);
             settings.effort = effort;
             settings.trailer = trailer;
             settings.threads = threads;
             // The encoder's output is always opened with seekable false, whatever the file object
             // itself can do.
             return new EncoderObject(OpenOutput(file, false), settings);
           }),
           py::arg("file"), py::arg("sample_rate"), py::arg("channels"),
           py::arg("total_frames"), py::arg("tags"), py::arg("effort"), py::arg("trailer"),
           py::arg("threads"))
      .def_property_readonly("closed", &EncoderObject::closed)
      .def("write", &EncoderObject::Write, py::arg("samples"))
      .def("finish", &EncoderObject::Finish)
      .def("close", &EncoderObject::Close);

  // The source may be a path or a file object; the destination is a descriptor or file object,
  // opened as not seekable. The dict that EncodeWav builds goes back to Python unchanged.
  m.def(
      "encode_wav",
      [](py::object src, bool src_seekable, py::object dst, int effort, bool trailer,
         unsigned threads, bool streamed_sizes, bool digest,
         std::vector<std::pair<std::string, std::string>> tags) {
        // If opening the input throws, the output is never opened.
        auto input = OpenInput(src, src_seekable);
        auto output = OpenOutput(dst, false);
        // Ownership of both ends moves into EncodeWav, which releases the GIL while the library
        // converts.
        return EncodeWav(std::move(input), std::move(output), effort, trailer, threads,
                         streamed_sizes, digest, tags);
      },
      py::arg("src"), py::arg("src_seekable"), py::arg("dst"), py::arg("effort"),
      py::arg("trailer"), py::arg("threads"), py::arg("streamed_sizes"), py::arg("digest"),
      py::arg("tags"));
  // Unlike encode_wav, the destination's seekability comes from the caller. first_frame and
  // end_frame pass straight into the library's decode options as the PCM frame range.
  m.def(
      "decode_wav",
      [](py::object src, bool src_seekable, py::object dst, bool dst_seekable, bool write_tags,
         uint64_t first_frame, uint64_t end_frame) {
        auto input = OpenInput(src, src_seekable);
        auto output = OpenOutput(dst, dst_seekable);
        return DecodeWav(std::move(input), std::move(output), write_tags, first_frame, end_frame);
      },
      py::arg("src"), py::arg("src_seekable"), py::arg("dst"), py::arg("dst_seekable"),
      py::arg("write_tags"), py::arg("first_frame"), py::arg("end_frame"));
  m.def(
      "rewrite_tags",
      [](py::object src, py::object dst, std::vector<std::pair<std::string, std::string>> tags) {
        // The source is always opened as seekable, which the tag rewrite needs, and the
        // destination as not seekable.
        RewriteTags(OpenInput(src, true), OpenOutput(dst, false), tags);
      },
      py::arg("src"), py::arg("dst"), py::arg("tags"));
  // The library's version text, copied into a Python str.
  m.def("version", [] { return std::string(ruvo_version_string()); });

  // The values that integrity results are compared against by name on the Python side.
  m.attr("INTEGRITY_PENDING") = RUVO_INTEGRITY_PENDING;
  m.attr("INTEGRITY_VERIFIED") = RUVO_INTEGRITY_VERIFIED;
  m.attr("INTEGRITY_NO_TRAILER") = RUVO_INTEGRITY_NO_TRAILER;
  m.attr("INTEGRITY_UNKNOWN_VERSION") = RUVO_INTEGRITY_UNKNOWN_VERSION;
  m.attr("INTEGRITY_DAMAGED") = RUVO_INTEGRITY_DAMAGED;
  m.attr("INTEGRITY_UNCHECKED") = RUVO_INTEGRITY_UNCHECKED;
  m.attr("TAG_BINARY") = RUVO_TAG_BINARY;
  m.attr("WAV_CHUNKS_KEY") = RUVO_WAV_CHUNKS_KEY;
  // Values Python may pass as effort to Encoder and encode_wav.
  m.attr("EFFORT_DEFAULT") = RUVO_EFFORT_DEFAULT;
  m.attr("EFFORT_BEST") = RUVO_EFFORT_BEST;
  // The library's error codes (ruvo_result), which the package maps to its
  // exceptions, under their names without the RUVO_ prefix.
  const std::pair<const char*, ruvo_result> errors[] = {
      {"ERROR_INVALID_ARGUMENT", RUVO_ERROR_INVALID_ARGUMENT},
      {"ERROR_OUT_OF_MEMORY", RUVO_ERROR_OUT_OF_MEMORY},
      {"ERROR_READ", RUVO_ERROR_READ},
      {"ERROR_WRITE", RUVO_ERROR_WRITE},
      {"ERROR_NOT_RUVO", RUVO_ERROR_NOT_RUVO},
      {"ERROR_CORRUPT_STREAM", RUVO_ERROR_CORRUPT_STREAM},
      {"ERROR_NOT_RIFF", RUVO_ERROR_NOT_RIFF},
      {"ERROR_NOT_WAVE", RUVO_ERROR_NOT_WAVE},
      {"ERROR_NO_FORMAT_CHUNK", RUVO_ERROR_NO_FORMAT_CHUNK},
      {"ERROR_NOT_PCM", RUVO_ERROR_NOT_PCM},
      {"ERROR_NOT_16_BITS", RUVO_ERROR_NOT_16_BITS},
      {"ERROR_CHANNEL_COUNT", RUVO_ERROR_CHANNEL_COUNT},
      {"ERROR_SAMPLE_RATE", RUVO_ERROR_SAMPLE_RATE},
      {"ERROR_NO_DATA_CHUNK", RUVO_ERROR_NO_DATA_CHUNK},
      {"ERROR_CUT_SHORT", RUVO_ERROR_CUT_SHORT},
      {"ERROR_INTEGRITY", RUVO_ERROR_INTEGRITY},
      {"ERROR_NOT_SEEKABLE", RUVO_ERROR_NOT_SEEKABLE},
      {"ERROR_OUT_OF_RANGE", RUVO_ERROR_OUT_OF_RANGE},
      {"ERROR_LENGTH_UNKNOWN", RUVO_ERROR_LENGTH_UNKNOWN},
      {"ERROR_WAV_INCOMPLETE", RUVO_ERROR_WAV_INCOMPLETE},
  };
  // Each code is cast to int, the same form ThrowResult hands to ruvo._errors, so Python can match
  // a raised error against these names.
  for (const auto& [name, code] : errors) m.attr(name) = static_cast<int>(code);
  // (name, number) pairs; the numbers are the ints that the Encoder's tags argument takes as
  // fields.
  m.attr("TAG_FIELDS") = py::make_tuple(
      py::make_tuple("Title", static_cast<int>(RUVO_TAG_TITLE)),
      py::make_tuple("Artist", static_cast<int>(RUVO_TAG_ARTIST)),
      py::make_tuple("Album", static_cast<int>(RUVO_TAG_ALBUM)),
      py::make_tuple("Genre", static_cast<int>(RUVO_TAG_GENRE)),
      py::make_tuple("Year", static_cast<int>(RUVO_TAG_YEAR)),
      py::make_tuple("Comment", static_cast<int>(RUVO_TAG_COMMENT)));
}
