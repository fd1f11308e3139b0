/*
 * Turns position text into a Position and then into a PCM frame index. ParsePosition fills in
 * either a plain sample count or a fixed-point time, whose value counts 10^-decimals seconds.
 * ResolvePosition then turns that value into samples at a given rate and measures it from the end
 * when from_end is set. Both return false instead of overflowing.
 */
#include "position.h"

#include <cstddef>
#include <vector>

namespace ruvo {
namespace cli {
namespace {

// Digits only, at most 18 of them (a value below 10^18).
bool ParseDigits(const std::string& text, uint64_t* value) {
  // Eighteen digits keep v below 10^18, so v * 10 + 9 can never overflow uint64_t.
  if (text.empty() || text.size() > 18) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  *value = v;
  return true;
}

}  // namespace

bool ParsePosition(const std::string& text, bool allow_from_end, Position* position) {
  *position = Position();
  std::string rest = text;
  if (!rest.empty() && rest[0] == '-') {
    if (!allow_from_end) return false;
    position->from_end = true;
    rest.erase(0, 1);
  }
  // With no colon or dot, the text is a sample count and is_time stays false.
  if (rest.find_first_of(":.") == std::string::npos) return ParseDigits(rest, &position->value);

  // [[hh:]mm:]ss[.fraction]
  std::vector<std::string> fields;
  size_t start = 0;
  // Splits at each colon: "1:02:03.5" gives the fields "1", "02" and "03.5".
  for (size_t colon; (colon = rest.find(':', start)) != std::string::npos; start = colon + 1) {
    fields.push_back(rest.substr(start, colon - start));
  }
  fields.push_back(rest.substr(start));
  if (fields.size() > 3) return false;
  std::string seconds = fields.back();
  std::string fraction;
  const size_t dot = seconds.find('.');
  if (dot != std::string::npos) {
    fraction = seconds.substr(dot + 1);
    seconds.erase(dot);
    // "3." is refused, and more than nine fraction digits are refused too, which keeps scale at or
    // below 10^9.
    if (fraction.empty() || fraction.size() > 9) return false;
  }
  uint64_t whole = 0;
  if (!ParseDigits(seconds, &whole)) return false;
  uint64_t higher = 0;  // minutes, with hours folded in
  for (size_t i = 0; i + 1 < fields.size(); ++i) {
    uint64_t part = 0;
    if (!ParseDigits(fields[i], &part) || part > 1000000) return false;
    if (i > 0 && part >= 60) return false;  // minutes after hours
    // Folds hours into minutes: "1:02" gives 1 * 60 + 2 = 62.
    higher = higher * 60 + part;
  }
  if (fields.size() > 1 && whole >= 60) return false;  // seconds after minutes
  uint64_t fraction_value = 0;
  if (!fraction.empty() && !ParseDigits(fraction, &fraction_value)) return false;
  uint64_t scale = 1;
  for (size_t i = 0; i < fraction.size(); ++i) scale *= 10;
  const uint64_t total_seconds = higher * 60 + whole;
  // Keeps total_seconds * scale + fraction_value well inside uint64_t, since fraction_value is
  // below scale.
  if (total_seconds > UINT64_MAX / scale / 4) return false;
  position->is_time = true;
  position->decimals = static_cast<unsigned>(fraction.size());
  // For "1:02:03.5", total_seconds is 62 * 60 + 3 = 3723, scale is 10, value is 37235 and decimals
  // is 1.
  position->value = total_seconds * scale + fraction_value;
  return true;
}

bool ResolvePosition(const Position& position, uint32_t sample_rate, uint64_t length,
                     uint64_t* pcm_frame) {
  uint64_t samples = position.value;
  if (position.is_time) {
    // Whole seconds, then the fraction rounded to the nearest sample, in
    // integers: no rounding of a decimal fraction through binary.
    uint64_t scale = 1;
    for (unsigned i = 0; i < position.decimals; ++i) scale *= 10;
    const uint64_t seconds = position.value / scale;
    const uint64_t fraction = position.value % scale;
    // The bound leaves room for the rounded fraction term, which is at most sample_rate and so at
    // most UINT32_MAX.
    if (sample_rate == 0 || seconds > (UINT64_MAX - UINT32_MAX) / sample_rate) return false;
    // For 37235 with one decimal at 8000 Hz: 3723 * 8000 = 29784000, plus (5 * 8000 + 5) / 10 =
    // 4000, giving 29788000.
    samples = seconds * sample_rate + (fraction * sample_rate + scale / 2) / scale;
  }
  // The check holds from either end, so a from-end position equal to length resolves to frame 0.
  if (samples > length) return false;
  *pcm_frame = position.from_end ? length - samples : samples;
  return true;
}

}  // namespace cli
}  // namespace ruvo
