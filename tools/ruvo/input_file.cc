// Inputs opened once and read through a counting library source.
#include "input_file.h"

#include <unistd.h>

#include <cerrno>
#include <cstring>

namespace ruvo {
namespace cli {

InputFile::~InputFile() {
  ruvo_source_destroy(source_);
  if (file_ != nullptr && !is_stdin_) std::fclose(file_);
}

bool InputFile::Open(const std::string& name, std::string* reason) {
  is_stdin_ = name == kStandardStream;
  // Audio typed at a keyboard is never what was meant.
  if (is_stdin_ && ::isatty(STDIN_FILENO)) {
    *reason = "refused: standard input is a terminal (pipe a file in, or name one)";
    return false;
  }
  file_ = is_stdin_ ? stdin : std::fopen(name.c_str(), "rb");
  if (file_ == nullptr) {
    *reason = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  if (::fstat(::fileno(file_), &status_) != 0) {
    *reason = std::string("cannot open: ") + std::strerror(errno);
    return false;
  }
  if (S_ISDIR(status_.st_mode)) {
    *reason = "is a directory";
    return false;
  }
  return true;
}

ruvo_source* InputFile::NewSource() {
  ruvo_source_destroy(source_);
  source_ = ruvo_source_callback(&InputFile::Read, this);
  return source_;
}

void InputFile::Record() {
  recording_ = true;
  kept_.clear();
  replay_at_ = 0;
}

void InputFile::Replay() {
  recording_ = false;
  replay_at_ = 0;
}

void InputFile::ReadToEnd() {
  if (is_regular()) return;
  char buffer[65536];
  for (;;) {
    const size_t got = Read(this, buffer, sizeof(buffer));
    if (got == 0 || got == RUVO_READ_ERROR) return;
  }
}

uint64_t InputFile::size() const {
  return is_regular() ? static_cast<uint64_t>(status_.st_size) : bytes_read_;
}

std::string InputFile::read_error() const {
  return read_errno_ == 0 ? std::string() : std::strerror(read_errno_);
}

size_t InputFile::Read(void* user, void* buffer, size_t size) {
  InputFile* self = static_cast<InputFile*>(user);
  if (!self->recording_ && self->replay_at_ < self->kept_.size()) {
    const size_t left = self->kept_.size() - self->replay_at_;
    const size_t take = left < size ? left : size;
    std::memcpy(buffer, self->kept_.data() + self->replay_at_, take);
    self->replay_at_ += take;
    return take;
  }
  const size_t got = std::fread(buffer, 1, size, self->file_);
  if (got < size && std::ferror(self->file_)) {
    self->read_errno_ = errno != 0 ? errno : EIO;
    return RUVO_READ_ERROR;
  }
  self->bytes_read_ += got;
  if (self->recording_) {
    const uint8_t* bytes = static_cast<const uint8_t*>(buffer);
    self->kept_.insert(self->kept_.end(), bytes, bytes + got);
  } else {
    self->kept_.clear();
    self->replay_at_ = 0;
  }
  return got;
}

}  // namespace cli
}  // namespace ruvo
