/*
 * Escapes bytes so that none can act on a terminal. At each position, Utf8Sequence decides whether
 * a valid UTF-8 sequence starts there, and EscapeInto then copies it, escapes its control code
 * point, or writes a lone byte as \xHH. Escaped runs this over a whole string at once. The glibc
 * fopencookie stream from OpenEscapingStream runs it over each write, keeping the start of a split
 * sequence in EscapingStream::held until the next write or the close. OneLine marks only newlines
 * and backslashes.
 */
#include "terminal_text.h"

#include <cstdint>
#include <cstring>

namespace ruvo {
namespace cli {
namespace {

constexpr char kHex[] = "0123456789abcdef";

void AppendByteEscape(uint8_t byte, std::string* out) {
  *out += "\\x";
  // High nibble first, then the low one: byte 0x1B becomes "\x1b".
  out->push_back(kHex[byte >> 4]);
  out->push_back(kHex[byte & 15]);
}

// The length of the UTF-8 sequence at `text` (at most `size` bytes), 0 when
// it is not one; *code_point is set for a sequence. `*incomplete` says that
// the bytes are a valid beginning cut short by the end.
size_t Utf8Sequence(const uint8_t* text, size_t size, uint32_t* code_point, bool* incomplete) {
  *incomplete = false;
  const uint8_t lead = text[0];
  size_t length = 0;
  uint32_t value = 0;
  uint32_t smallest = 0;
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  } else if (lead >= 0xC2 && lead <= 0xDF) {
    // 0xC0 and 0xC1 are left out because they can only begin overlong two-byte forms, so they fall
    // to the rejecting branch.
    length = 2, value = lead & 0x1F, smallest = 0x80;
  } else if (lead >= 0xE0 && lead <= 0xEF) {
    length = 3, value = lead & 0x0F, smallest = 0x800;
  } else if (lead >= 0xF0 && lead <= 0xF4) {
    length = 4, value = lead & 0x07, smallest = 0x10000;
  } else {
    return 0;
  }
  for (size_t k = 1; k < length; ++k) {
    // Running out of bytes is reported as incomplete only when every byte before it was a valid
    // continuation, so the caller can wait for the rest.
    if (k >= size) {
      *incomplete = true;
      return 0;
    }
    if ((text[k] & 0xC0) != 0x80) return 0;
    value = (value << 6) | (text[k] & 0x3F);
  }
  // Rejects overlong forms (E0 80 80 gives 0, below 0x800), surrogates and values past U+10FFFF;
  // the caller then escapes the lead byte alone and tries again at the next byte.
  if (value < smallest || (value >= 0xD800 && value <= 0xDFFF) || value > 0x10FFFF) return 0;
  *code_point = value;
  return length;
}

// Escapes `bytes`; stops in front of a UTF-8 sequence cut short by the end
// when `hold_tail`, and returns how many bytes it took.
size_t EscapeInto(const std::string& bytes, const char* keep, bool hold_tail, std::string* out) {
  const uint8_t* text = reinterpret_cast<const uint8_t*>(bytes.data());
  const size_t size = bytes.size();
  size_t at = 0;
  while (at < size) {
    uint32_t code_point = 0;
    bool incomplete = false;
    const size_t length = Utf8Sequence(text + at, size - at, &code_point, &incomplete);
    if (length == 0) {
      // Returning with at < size leaves the cut-short tail to the caller, which keeps it for the
      // next write.
      if (incomplete && hold_tail) break;
      AppendByteEscape(text[at], out);
      ++at;
      continue;
    }
    const bool control = code_point < 0x20 || code_point == 0x7F;
    // Code point 0 is tested on its own because strchr also finds the terminating NUL of `keep`,
    // which would otherwise let a NUL through unescaped.
    if (control && (code_point == 0 || std::strchr(keep, static_cast<int>(code_point)) == nullptr)) {
      AppendByteEscape(static_cast<uint8_t>(code_point), out);
    } else if (code_point >= 0x80 && code_point <= 0x9F) {
      *out += "\\u00";
      out->push_back(kHex[code_point >> 4]);
      out->push_back(kHex[code_point & 15]);
    } else if (code_point == '\\') {
      *out += "\\\\";
    } else {
      // Copies the original bytes of the sequence, not a re-encoding of code_point.
      out->append(bytes, at, length);
    }
    at += length;
  }
  return at;
}

struct EscapingStream {
  FILE* to;
  // Empty after any write that ended on a whole sequence.
  std::string held;  // the start of a UTF-8 sequence that the next write completes
};

ssize_t WriteEscaped(void* cookie, const char* data, size_t size) {
  EscapingStream* stream = static_cast<EscapingStream*>(cookie);
  stream->held.append(data, size);
  std::string out;
  const size_t taken = EscapeInto(stream->held, "\t\n\r", true, &out);
  stream->held.erase(0, taken);
  std::fwrite(out.data(), 1, out.size(), stream->to);
  std::fflush(stream->to);
  // Reports the whole `size` as taken even when a tail stays held, since the held bytes are
  // written later.
  return static_cast<ssize_t>(size);
}

int CloseEscaped(void* cookie) {
  EscapingStream* stream = static_cast<EscapingStream*>(cookie);
  std::string out;
  // With hold_tail false, a tail still held at the close is written byte by byte as \xHH.
  EscapeInto(stream->held, "\t\n\r", false, &out);
  std::fwrite(out.data(), 1, out.size(), stream->to);
  std::fflush(stream->to);
  // Frees the cookie only; `to` stays open for its owner.
  delete stream;
  return 0;
}

}  // namespace

std::string Escaped(const std::string& bytes, const char* keep) {
  std::string out;
  EscapeInto(bytes, keep, false, &out);
  return out;
}

std::string OneLine(const std::string& bytes) {
  std::string out;
  AppendOneLine(bytes.data(), bytes.size(), &out);
  return out;
}

void AppendOneLine(const char* bytes, size_t size, std::string* out) {
  for (size_t i = 0; i < size; ++i) {
    if (bytes[i] == '\n') {
      *out += "\\n";
    } else if (bytes[i] == '\\') {
      *out += "\\\\";
    } else {
      out->push_back(bytes[i]);
    }
  }
}

FILE* OpenEscapingStream(FILE* to) {
  cookie_io_functions_t functions = {};
  functions.write = &WriteEscaped;
  functions.close = &CloseEscaped;
  EscapingStream* stream = new EscapingStream{to, std::string()};
  FILE* file = ::fopencookie(stream, "w", functions);
  // When fopencookie fails, nothing else owns the cookie, so it is freed here.
  if (file == nullptr) delete stream;
  return file;
}

}  // namespace cli
}  // namespace ruvo
