// Every text of encoding and decoding, printed to standard error (or to the
// stream a caller of the engine names). Standard
// error is unbuffered, so each line or bar is assembled first and printed with
// one call: the bytes are the same, the system calls far fewer.
#include "api/console.h"

#include <cstdio>
#include <cstring>
#include <limits>

namespace ruvo {
namespace {

// Writes prefix, the text up to its first zero byte (at most length bytes), "\n".
void PrintTextLine(const char* prefix, const uint8_t* text, uint32_t length, FILE* out) {
  uint32_t n = 0;
  if (text != nullptr) {
    const void* zero = std::memchr(text, 0, length);
    n = zero != nullptr ? static_cast<uint32_t>(static_cast<const uint8_t*>(zero) - text) : length;
  }
  std::fputs(prefix, out);
  if (n > 0) std::fwrite(text, 1, n, out);
  std::fputc('\n', out);
}

void PrintYearLine(const uint8_t* text, uint32_t length, FILE* out) {
  std::fprintf(out, "Year : %d\n", TextToInteger(text, length));
}

bool IsAtoiSpace(uint8_t c) { return c == ' ' || (c >= '\t' && c <= '\r'); }

}  // namespace

void PrintBanner(Side side, FILE* out) {
  std::fputs(side == Side::kEncoder ? "Ruvo Encoder\n" : "Ruvo Decoder\n", out);
}

void PrintStreamInformation(Side side, int32_t sample_rate, int16_t bits_per_sample,
                            int channel_count, FILE* out) {
  const bool encoder = side == Side::kEncoder;
  const char* description = channel_count == 1 ? "(Monoaural)\n"
                            : channel_count == 2 ? "(Stereo)\n"
                                                 : "\n";
  // The encoder's channels line has a blank before the description, the decoder's none.
  std::fprintf(out,
               "\nStream Information\n------------------\n"
               "%s%d Hz\nBits per sample : %d\nChannels : %d%s%s"
               "\nMetadata\n--------\n",
               encoder ? "Sampling Rate : " : "Sample rate : ", sample_rate, bits_per_sample,
               channel_count, encoder ? " " : "", description);
}

void PrintMetadata(const InfoMetadata& metadata, bool has_info_chunk, FILE* out) {
  if (!has_info_chunk) {
    std::fputs("No metadata found.\n", out);
    return;
  }
  // The comment is carried in the tag but never listed by the encoder.
  if (metadata.title.present) {
    PrintTextLine("Title : ", metadata.title.value, metadata.title.length, out);
  }
  if (metadata.artist.present) {
    PrintTextLine("Artist : ", metadata.artist.value, metadata.artist.length, out);
  }
  if (metadata.album.present) {
    PrintTextLine("Album : ", metadata.album.value, metadata.album.length, out);
  }
  if (metadata.genre.present) {
    PrintTextLine("Genre : ", metadata.genre.value, metadata.genre.length, out);
  }
  if (metadata.year.present) PrintYearLine(metadata.year.value, metadata.year.length, out);
}

void PrintNoMetadata(FILE* out) { std::fputs("No metadata found\n", out); }

void DrawProgressBar(int32_t frames_done, uint32_t estimated_frame_count, FILE* out) {
  // Percentage in single precision, truncated, then only its low 8 bits kept as a
  // signed value: past 127 percent the bar wraps, as the stream's readers have
  // always drawn it. An estimate of 0 draws an empty bar.
  int32_t percent = 0;
  if (estimated_frame_count != 0) {
    const float ratio = static_cast<float>(frames_done) / static_cast<float>(estimated_frame_count);
    const float scaled = ratio * 100.0f;
    if (scaled != scaled) {
      percent = 0;
    } else if (scaled >= 2147483648.0f) {
      percent = std::numeric_limits<int32_t>::max();
    } else if (scaled <= -2147483648.0f) {
      percent = std::numeric_limits<int32_t>::min();
    } else {
      percent = static_cast<int32_t>(scaled);
    }
  }
  const int8_t percent8 = static_cast<int8_t>(static_cast<uint8_t>(static_cast<uint32_t>(percent)));
  const int filled = percent8 >> 2;
  const int blanks = 25 - filled;
  char bar[2 + 32 + 64 + 2];
  size_t n = 0;
  bar[n++] = '\r';
  bar[n++] = '[';
  for (int i = 0; i < filled; ++i) bar[n++] = '=';
  for (int i = 0; i < blanks; ++i) bar[n++] = ' ';
  bar[n++] = ']';
  std::fwrite(bar, 1, n, out);
}

void PrintProgressEnd(FILE* out) { std::fputc('\n', out); }

void PrintStatistics(Side side, int32_t frame_count, int32_t sample_rate,
                     double compression_ratio, uint32_t bitrate_kbps, FILE* out) {
  // Every frame counts as 2048 samples; the product wraps in 32 bits. A rate of
  // 0 gives a duration of 0.
  const int32_t samples =
      static_cast<int32_t>(static_cast<uint32_t>(frame_count) * 2048u);
  int32_t seconds = 0;
  if (sample_rate != 0) {
    seconds = static_cast<int32_t>(static_cast<uint32_t>(
        static_cast<int64_t>(samples) / static_cast<int64_t>(sample_rate)));
  }
  const int32_t minutes = seconds / 60;
  const int32_t rest = seconds % 60;
  if (side == Side::kDecoder) {
    std::fprintf(out, "\nStatistics\n----------\n%d frames decoded. %dmin %dsec of audio\n",
                 frame_count, minutes, rest);
    return;
  }
  std::fprintf(out,
               "\nStatistics\n----------\n%d frames written (%dmin %dsec)\n"
               "Compression Ratio : %0.2f%%\nBitrate : %d kbps\n",
               frame_count, minutes, rest, compression_ratio,
               static_cast<int32_t>(bitrate_kbps));
}

void PrintTagLine(TagLine line, const uint8_t* text, uint32_t length, FILE* out) {
  switch (line) {
    case TagLine::kTitle: PrintTextLine("Title : ", text, length, out); break;
    case TagLine::kArtist: PrintTextLine("Artist : ", text, length, out); break;
    case TagLine::kAlbum: PrintTextLine("Album : ", text, length, out); break;
    case TagLine::kGenre: PrintTextLine("Genre : ", text, length, out); break;
    case TagLine::kYear: PrintYearLine(text, length, out); break;
    case TagLine::kComment: PrintTextLine("Comment : ", text, length, out); break;
  }
}

void PrintMessage(Message message, FILE* out) {
  const char* text = "";
  switch (message) {
    case Message::kOpenFailed: text = "Error open input or output file. Exiting.......\n"; break;
    case Message::kNoRiff: text = "RIFF header not found. Exiting......\n"; break;
    case Message::kNoWave: text = "WAVE header not found. Exiting......\n"; break;
    case Message::kNoFormat: text = "No Format chunk found. Exiting......\n"; break;
    case Message::kNotPcm: text = "Not a PCM file. Exiting.....\n"; break;
    case Message::kWavDetected: text = "WAV file detected\n"; break;
    case Message::kOnly16Bits:
      text = "Supports only 16 bits/sample WAVEform audio files. Exiting.......\n";
      break;
    case Message::kNoDataChunk: text = "No data chunk found. Exiting......\n"; break;
    case Message::kBadChannelCount: text = "Unsupported number of channels. Exiting......\n"; break;
    case Message::kBadSampleRate: text = "Unsupported sample rate. Exiting......\n"; break;
    case Message::kOutOfMemory: text = "Not enough memory. Exiting.......\n"; break;
    case Message::kNotRuvo: text = "Not a ruvo file.\n"; break;
    case Message::kCorruptStream: text = "Corrupt stream. Exiting.......\n"; break;
    case Message::kWriteFailed: text = "Error writing output file. Exiting.......\n"; break;
  }
  std::fputs(text, out);
}

int32_t TextToInteger(const uint8_t* text, uint32_t length) {
  if (text == nullptr) return 0;
  uint32_t i = 0;
  while (i < length && IsAtoiSpace(text[i])) ++i;
  bool negative = false;
  if (i < length && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  int64_t value = 0;
  for (; i < length && text[i] >= '0' && text[i] <= '9'; ++i) {
    value = value * 10 + (text[i] - '0');
    if (value > 2147483648LL) value = 2147483648LL;  // saturate instead of overflowing
  }
  if (negative) value = -value;
  if (value > std::numeric_limits<int32_t>::max()) value = std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(value);
}

}  // namespace ruvo
