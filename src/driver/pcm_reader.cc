// Handing out a decoder's frames piece by piece, and the summary of it.
#include "driver/pcm_reader.h"

#include <cstdint>
#include <cstring>

#include "codec/limits.h"

namespace ruvo {

// Decodes until the current frame holds instants not yet given out, then hands out a window into
// the decoder's own frame; nothing is copied, so the pointer lasts only until the decoder decodes
// again.
EngineResult PcmReader::Next(size_t max_pcm_frames, const int16_t** samples,
                             size_t* pcm_frames) {
  *samples = nullptr;
  *pcm_frames = 0;
  // Set even when this call then fails, so started() tells that a frame was asked for, not that
  // one arrived.
  started_ = true;
  // A frame may hold no samples: decode on until one does or the frames end.
  while (held() == 0) {
    // A frame is told once its samples are used: the caller is back for more.
    if (progress_pending_ && listener_ != nullptr) {
      // Reports the frame whose samples the caller has just used up, against the header's
      // estimated frame count.
      listener_->OnProgress(frames_decoded_, decoder_->header().estimated_frame_count);
    }
    progress_pending_ = false;
    // Once the frames have ended, each later call returns the same result without decoding.
    if (ended_with_ != EngineResult::kOk) return ended_with_;
    if (gate_ != nullptr) {
      const EngineResult ready = gate_->BeforeFrame();
      // A gate's kNeedInput returns before anything is decoded; the same frame is asked for again
      // on the next call.
      if (ready != EngineResult::kOk) return ready;
    }
    // The digest before this frame lets Summarize hash only the part of it given out so far.
    if (decoder_->verifying()) before_frame_ = decoder_->ledger().pcm_digest();
    const EngineResult result = decoder_->DecodeFrame();
    // A seek's skip drops that many instants from the front of the frame after it, clamped to the
    // frame's length so held() cannot wrap: a skip of 100 in a 2048-instant frame leaves 1948
    // held.
    frame_offset_ = pending_skip_ < decoder_->frame_length() ? pending_skip_
                                                             : decoder_->frame_length();
    pending_skip_ = 0;
    if (result != EngineResult::kOk) {
      // Frames given as silence make the stream damaged, whatever the end of
      // the frames said (its checks count the silence as wrong samples).
      ended_with_ = concealed_frames_ > 0 && (result == EngineResult::kEndOfStream ||
                                              result == EngineResult::kIntegrityFailed ||
                                              result == EngineResult::kStreamCutShort)
                        ? EngineResult::kCorruptStream
                        : result;
      return ended_with_;
    }
    if (decoder_->frame_concealed()) NoteConcealed();
    const uint16_t length = decoder_->frame_length();
    // Counts full frames only while no shorter frame has come. After the first short frame,
    // frames_decoded_ runs ahead and this count stops for good.
    if (length == kFrameLength && leading_full_frames_ == static_cast<uint32_t>(frames_decoded_)) {
      ++leading_full_frames_;
    }
    ++frames_decoded_;
    pcm_frames_decoded_ += length;
    progress_pending_ = true;
  }
  const size_t take = held() < max_pcm_frames ? held() : max_pcm_frames;
  // A request for 0 instants returns kOk with no samples, after any decoding the loop did.
  if (take == 0) return EngineResult::kOk;
  *samples = decoder_->frame() + frame_offset_ * decoder_->header().channel_count;
  *pcm_frames = take;
  frame_offset_ += take;
  pcm_frames_given_ += take;
  position_ += take;
  return EngineResult::kOk;
}

// On kOk the decoder reports in skip how many instants of its next frame lie in front of target.
EngineResult PcmReader::Seek(uint64_t target) {
  started_ = true;
  uint32_t skip = 0;
  const EngineResult result = decoder_->Seek(target, &skip);
  if (result == EngineResult::kNotSeekable) {
    if (target < position_) return EngineResult::kNotSeekable;
    // Decoded and dropped, so that the account and the checks go on.
    while (position_ < target) {
      const int16_t* samples = nullptr;
      size_t got = 0;
      const uint64_t left = target - position_;
      const EngineResult next =
          Next(left < SIZE_MAX ? static_cast<size_t>(left) : SIZE_MAX, &samples, &got);
      if (next == EngineResult::kEndOfStream) return EngineResult::kOutOfRange;
      if (next != EngineResult::kOk) return next;
    }
    return EngineResult::kOk;
  }
  // Out of range: nothing is reset, so the position and the account stand as before.
  if (result == EngineResult::kOutOfRange) return result;
  // The decoder is somewhere else now: a new account from here.
  sought_ = true;
  progress_pending_ = false;
  frame_offset_ = 0;
  pending_skip_ = 0;
  pcm_frames_given_ = 0;
  frames_decoded_ = 0;
  pcm_frames_decoded_ = 0;
  leading_full_frames_ = 0;
  concealed_frames_ = 0;
  // The seek's result becomes what ended the frames. kOk clears an earlier end; a failure is
  // returned again by every later Next.
  ended_with_ = result;
  switch (result) {
    case EngineResult::kOk:
      pending_skip_ = skip;
      position_ = target;
      break;
    case EngineResult::kCorruptStream:
      position_ = decoder_->damage_sample();
      break;
    default:
      break;
  }
  return result;
}

EngineResult PcmReader::Read(int16_t* interleaved, size_t max_pcm_frames, size_t* pcm_frames) {
  const size_t channels = decoder_->header().channel_count;
  size_t done = 0;
  EngineResult result = EngineResult::kOk;
  while (done < max_pcm_frames) {
    const int16_t* samples = nullptr;
    size_t got = 0;
    result = Next(max_pcm_frames - done, &samples, &got);
    if (result != EngineResult::kOk) break;
    std::memcpy(interleaved + done * channels, samples, got * channels * sizeof(int16_t));
    done += got;
  }
  *pcm_frames = done;
  // Any samples copied count as success even if the frames ended partway. The end is returned by
  // the next call, which copies nothing.
  return done > 0 || max_pcm_frames == 0 ? EngineResult::kOk : result;
}

void PcmReader::NoteConcealed() {
  const char* what = DamageKindText(decoder_->damage_kind());
  // The post-increment makes only the first concealed frame record where the damage began.
  if (concealed_frames_++ == 0) {
    first_concealed_offset_ = decoder_->damage_offset();
    first_concealed_frame_ = decoder_->damage_frame();
    first_concealed_what_ = what;
  }
  if (listener_ != nullptr) {
    listener_->OnConcealed(decoder_->damage_offset(), decoder_->damage_frame(),
                           decoder_->damage_sample(), what);
  }
}

bool PcmReader::PcmFramesBefore(uint32_t frame, uint64_t* pcm_frames) const {
  // Every frame before this one is full, so frame 3 starts at 3 * 2048 = 6144 instants.
  if (frame <= leading_full_frames_) {
    *pcm_frames = uint64_t{frame} * kFrameLength;
    return true;
  }
  // Past the leading full frames, only the frame right after the last one decoded is known, from
  // the running total.
  if (frame == static_cast<uint32_t>(frames_decoded_)) {
    *pcm_frames = pcm_frames_decoded_;
    return true;
  }
  return false;
}

void PcmReader::Summarize(DecodeSummary* summary) const {
  *summary = DecodeSummary();
  const bool mid_frame = held() > 0;
  summary->pcm_frames = pcm_frames_given_;
  // A frame still partly held back is not counted as given out.
  summary->frames = frames_decoded_ - (mid_frame ? 1 : 0);
  if (decoder_->verifying() && !sought_) {
    // The ledger has hashed every frame decoded; part of the current frame
    // may still be held back.
    if (mid_frame) {
      // Adds the given-out part of the held frame on top of the digest from before it: 100
      // instants of 2 channels add 200 samples.
      SampleDigest given = before_frame_;
      given.Add(decoder_->frame(), frame_offset_ * decoder_->header().channel_count);
      summary->samples_digest = given.Value();
    } else {
      summary->samples_digest = decoder_->ledger().pcm_hash();
    }
  }
  summary->integrity = decoder_->integrity();
  summary->stated_frames = decoder_->stated_frames();
  if (ended_with_ == EngineResult::kCorruptStream || ended_with_ == EngineResult::kStreamCutShort ||
      ended_with_ == EngineResult::kIntegrityFailed) {
    summary->damage_offset = decoder_->damage_offset();
    summary->damage_frame = decoder_->damage_frame();
    summary->damage = DamageKindText(decoder_->damage_kind());
  }
  summary->concealed_frames = concealed_frames_;
  // Only kConcealLimit damage marks concealment as stopped.
  if (ended_with_ == EngineResult::kCorruptStream &&
      decoder_->damage_kind() == DamageKind::kConcealLimit) {
    summary->conceal_stopped = true;
    summary->conceal_stop_offset = decoder_->damage_offset();
  }
  // The first concealed frame's damage replaces whatever the decoder's final damage fields set
  // above.
  if (concealed_frames_ > 0) {
    summary->damage_offset = first_concealed_offset_;
    summary->damage_frame = first_concealed_frame_;
    summary->damage = first_concealed_what_;
  }
}

}  // namespace ruvo
