/*
 * Turns audio into the studio's mono 24000 Hz floats and writes such floats out as a 16-bit WAV.
 * An import goes from studio_load_audio_file, which checks the file and derives an extension hint,
 * through studio_decode_audio to the system decoder. studio_finish_decode sends decoded samples
 * through MonoStream: push mixes a block down and emits the outputs already settled, finish
 * flushes the tail, and studio_audible turns silence into an error. The whole-buffer downmix and
 * resample functions do the same arithmetic as the stream, so a change to either must be matched
 * in the other.
 */
#include "soundpack_studio/audio/audio.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <system_error>

#include "common/files/atomic_file.h"  // read_file
#include "common/text/text.h"
#include "i18n/texts.h"
#include "platform/desktop/file_dialog.h"
#include "platform/files/paths.h"
#include "soundpack_studio/bytes.h"
#include "soundpack_studio/file_errors.h"

namespace kestrom::studio {

namespace fs = std::filesystem;

using bytes::put16;
using bytes::put32;
using bytes::put_tag;

std::int16_t pcm16_sample(float x) {
  // NaN would pass through clamp unchanged, and converting it to an integer is undefined, so it
  // becomes silence.
  if (std::isnan(x)) x = 0.0f;
  const float c = std::clamp(x, -1.0f, 1.0f);
  // The scale is symmetric: -1.0 gives -32767, not -32768, and 0.5 gives 16383.5, which rounds to
  // 16384.
  const float r = std::round(c * 32767.0f);
  return static_cast<std::int16_t>(std::clamp(r, -32768.0f, 32767.0f));
}

std::vector<std::uint8_t> wav_write_pcm16(std::span<const float> samples) {
  const auto data = static_cast<std::uint32_t>(samples.size() * 2);
  std::vector<std::uint8_t> b;
  b.reserve(44 + data);
  put_tag(b, "RIFF");
  // The RIFF size leaves out its own tag and size field, 8 of the 44 header bytes. Three samples
  // make data 6, this field 42 and the file 50 bytes.
  put32(b, 36 + data);
  put_tag(b, "WAVE");
  put_tag(b, "fmt ");
  put32(b, 16);
  put16(b, 1);
  put16(b, 1);
  put32(b, kStudioRate);
  // Bytes per second, then bytes per frame: both follow from one channel of two bytes and must
  // change with the channel count or sample width.
  put32(b, kStudioRate * 2);
  put16(b, 2);
  put16(b, 16);
  put_tag(b, "data");
  put32(b, data);
  for (float s : samples) put16(b, static_cast<std::uint16_t>(pcm16_sample(s)));
  return b;
}

std::vector<float> studio_downmix_mono(std::span<const float> in, std::size_t channels) {
  if (channels <= 1) return {in.begin(), in.end()};
  std::vector<float> out;
  out.reserve(in.size() / channels + 1);
  for (std::size_t i = 0; i < in.size(); i += channels) {
    // A last frame cut short is averaged over the samples it has: stereo input of 5 samples gives
    // 3 outputs, the third being the fifth sample unchanged.
    const std::size_t k = std::min(channels, in.size() - i);
    float sum = 0.0f;
    for (std::size_t c = 0; c < k; ++c) sum += in[i + c];
    out.push_back(sum / static_cast<float>(k));
  }
  return out;
}

std::vector<float> resample_linear_mono(std::span<const float> in, std::uint32_t a, std::uint32_t b) {
  const std::size_t n = in.size();
  if (a == 0 || b == 0 || n == 0) return {};
  if (a == b) return {in.begin(), in.end()};
  const double step = static_cast<double>(a) / static_cast<double>(b);
  // Very short input still yields one sample. Going from 48000 to 24000 the step is 2, so 5 inputs
  // give round(2.5) = 3 outputs, read at positions 0, 2 and 4.
  const auto m = std::max<std::size_t>(1, static_cast<std::size_t>(std::round(static_cast<double>(n) / step)));
  std::vector<float> out(m);
  for (std::size_t i = 0; i < m; ++i) {
    const double p = step * static_cast<double>(i);
    const std::size_t k = std::min(static_cast<std::size_t>(std::floor(p)), n - 1);
    const auto f = static_cast<float>(p - static_cast<double>(k));
    // Past the last input both neighbours are the same sample, so the end is held instead of read
    // out of bounds.
    out[i] = f * in[std::min(k + 1, n - 1)] + (1.0f - f) * in[k];
  }
  return out;
}

void MonoStream::push(std::span<const float> in, std::size_t channels, std::uint32_t rate) {
  if (full() || in.empty() || rate == 0) return;
  if (rate != rate_) {
    // A new rate starts a new stretch. The old one is completed first, while rate_ still holds the
    // rate its pending samples were taken at.
    if (received_ > 0) emit(true);
    rate_ = rate;
    pending_.clear();
    base_ = received_ = next_ = 0;
  }
  const std::size_t step = std::max<std::size_t>(channels, 1);
  for (std::size_t i = 0; i < in.size(); i += step) {
    const std::size_t k = std::min(step, in.size() - i);
    float sum = 0.0f;
    for (std::size_t c = 0; c < k; ++c) sum += in[i + c];
    pending_.push_back(sum / static_cast<float>(k));
  }
  // base_ is the position within the stretch of pending_[0], so this counts the samples already
  // discarded too.
  received_ = base_ + pending_.size();
  emit(false);
}

// The outputs of resample_linear_mono that the input so far fixes: output i needs input k and
// k + 1, and the stretch's output count round(n / step) only grows with n.
void MonoStream::emit(bool at_end) {
  if (received_ == 0) return;
  if (rate_ == kStudioRate) {
    for (float v : pending_) {
      if (full()) break;
      out_.push_back(v);
    }
    base_ = received_;
    pending_.clear();
    return;
  }
  const double step = static_cast<double>(rate_) / static_cast<double>(kStudioRate);
  const std::uint64_t n = received_;
  auto total = static_cast<std::uint64_t>(std::round(static_cast<double>(n) / step));
  // Only a finished stretch is owed the one-sample minimum; before that, more input may still
  // arrive.
  if (at_end) total = std::max<std::uint64_t>(total, 1);
  while (next_ < total && !full()) {
    const double p = step * static_cast<double>(next_);
    const auto floor_p = static_cast<std::uint64_t>(std::floor(p));
    // The right-hand neighbour has not arrived yet. At 16000 Hz with 2 samples in, output 2 sits
    // at position 1.33 and needs sample 2: it waits for the next push, or at the end repeats
    // sample 1.
    if (!at_end && floor_p + 1 >= n) break;
    const std::uint64_t k = std::min(floor_p, n - 1);
    const auto f = static_cast<float>(p - static_cast<double>(k));
    const float a = pending_[static_cast<std::size_t>(k - base_)];
    const float b = pending_[static_cast<std::size_t>(std::min(k + 1, n - 1) - base_)];
    out_.push_back(f * b + (1.0f - f) * a);
    ++next_;
  }
  // Input before the next output's first sample is never needed again.
  const auto keep_from =
      std::min<std::uint64_t>(static_cast<std::uint64_t>(std::floor(step * static_cast<double>(next_))), n - 1);
  // The n - 1 bound on keep_from leaves at least the newest sample in pending_, since the closing
  // emit may have to repeat it.
  if (keep_from > base_) {
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(keep_from - base_));
    base_ = keep_from;
  }
}

// Without the closing emit, outputs held back for a missing neighbour would be lost. With no input
// the result is empty.
std::vector<float> MonoStream::finish() {
  emit(true);
  pending_.clear();
  base_ = received_ = next_ = 0;
  if (out_.size() > cap_) out_.resize(cap_);
  return std::move(out_);
}

std::string unsupported_format_text(UiLanguage language) {
  return std::string(i18n::texts(language).studio_unsupported_audio_format_mp3);
}

std::string empty_audio_text(UiLanguage language) {
  return std::string(i18n::texts(language).studio_audio_file_empty_corrupted);
}

Result<std::vector<float>> studio_audible(std::vector<float> mono, UiLanguage language) {
  // Only exact zeros count as silence, so very faint noise passes; an empty vector fails as well.
  const bool any = std::any_of(mono.begin(), mono.end(), [](float v) { return v != 0.0f; });
  if (!any) return fail(empty_audio_text(language));
  return mono;
}

Result<std::vector<float>> studio_finish_decode(std::span<const float> interleaved, std::size_t channels,
                                                std::uint32_t rate, std::uint32_t max_seconds, UiLanguage language) {
  // A rate of 0 or an empty span makes push do nothing, which ends in the empty-file message.
  MonoStream mono(studio_sample_cap(max_seconds));
  mono.push(interleaved, channels, rate);
  return studio_audible(mono.finish(), language);
}

Result<std::vector<float>> studio_decode_audio(std::span<const std::uint8_t> bytes, std::string_view ext_hint,
                                               std::uint32_t max_seconds, UiLanguage language) {
  return system_audio_decoder().decode(bytes, ext_hint, max_seconds, language);
}

Result<std::vector<float>> studio_load_audio_file(const fs::path& path, std::uint32_t max_seconds,
                                                  UiLanguage language) {
  std::error_code ec;
  // Links are not followed here: a link is not a regular file and gets the size message, as a
  // folder does.
  const fs::file_status st = fs::symlink_status(path, ec);
  if (ec) return fail("Read error: " + ec.message());
  const std::string size_text(i18n::texts(language).studio_invalid_audio_file_size);
  if (!fs::is_regular_file(st)) {
    if (!fs::exists(st)) return fail("Read error: " + std::make_error_code(std::errc::no_such_file_or_directory).message());
    return fail(size_text);
  }
  const std::uintmax_t size = fs::file_size(path, ec);
  if (ec) return fail("Read error: " + ec.message());
  // Checked before reading so that an oversized file is never loaded; exactly kMaxAudioFileBytes
  // is still accepted.
  if (size == 0 || size > kMaxAudioFileBytes) return fail(size_text);
  auto read = read_file(path);
  if (!read) return fail("Open error: " + read_failure_text(read.error()));
  if (read->empty() || read->size() > kMaxAudioFileBytes) return fail(size_text);  // changed since the check
  const std::vector<std::uint8_t> bytes(read->begin(), read->end());
  std::string hint;
  const std::string name = platform::path_to_utf8(path.filename());
  // The hint is the text after the last dot, case kept: "a.b.OGG" gives "OGG", while ".mp3" and a
  // name without a dot give an empty hint.
  if (const auto dot = name.rfind('.'); dot != std::string::npos && dot != 0) {
    const std::string ext = name.substr(dot + 1);
    if (text::is_valid_utf8(ext)) hint = ext;
  }
  return studio_decode_audio(bytes, hint, max_seconds, language);
}

std::optional<fs::path> studio_pick_audio_file(UiLanguage language) {
  const std::string title(i18n::texts(language).studio_select_audio_file_voice);
  auto chosen = platform::pick_open_file(title, {{"Audio (*.wav;*.mp3;*.ogg;*.opus;*.flac;*.m4a)",
                                                  "*.wav;*.mp3;*.ogg;*.opus;*.flac;*.m4a"},
                                                 {"All files (*.*)", "*.*"}});
  if (!chosen || chosen->empty()) return std::nullopt;
  return platform::path_from_utf8(*chosen);
}

std::optional<fs::path> studio_pick_cover_image(UiLanguage language) {
  const std::string title(i18n::texts(language).studio_select_voice_pack_cover);
  auto chosen = platform::pick_open_file(title, {{"Images (*.png;*.jpg;*.jpeg)", "*.png;*.jpg;*.jpeg"}});
  if (!chosen || chosen->empty()) return std::nullopt;
  return platform::path_from_utf8(*chosen);
}

}  // namespace kestrom::studio
