/*
 * Passes progress and a status line from a job to whoever displays them. StudioJobStatus::set()
 * stores the progress as float bits in an atomic and the line inside Locked, and read_kept() takes
 * them back in two separate steps. read() adds the wording in the language asked for, so a keyed
 * line is stored without any language. The remaining functions compute figures from a project
 * without changing it.
 */
#include "soundpack_studio/job_status.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "common/text/text.h"
#include "soundpack_studio/audio/render.h"

namespace kestrom::studio {

namespace {
// std::clamp returns not-a-number unchanged, so it is caught first and reads as 0.
float clamp01(float p) { return std::isnan(p) ? 0.0f : std::clamp(p, 0.0f, 1.0f); }
}  // namespace

StudioStatusText StudioStatusText::keyed(std::string_view i18n::Texts::*key, std::vector<std::string> values,
                                         std::string tail) {
  return StudioStatusText{.key = key, .values = std::move(values), .tail = std::move(tail)};
}

StudioStatusText StudioStatusText::worded(std::string message) { return StudioStatusText{.message = std::move(message)}; }

std::string StudioStatusText::text(i18n::UiLanguage language) const {
  std::string body = message;
  if (key) {
    const std::string_view pattern = i18n::texts(language).*key;
    body = values.empty() ? std::string(pattern) : text::fill_placeholders_list(pattern, values);
    // adjust sees just the worded pattern: lead and tail are joined afterwards, and a message
    // without a key skips it.
    if (adjust) body = adjust(std::move(body));
  }
  return lead + body + tail;
}

void StudioJobStatus::set(float progress, StudioStatusText text) {
  progress_bits_.store(std::bit_cast<std::uint32_t>(clamp01(progress)), std::memory_order_relaxed);
  text_.with([&](StudioStatusText& t) { t = std::move(text); });
}

std::pair<float, StudioStatusText> StudioJobStatus::read_kept() const {
  const float p = std::bit_cast<float>(progress_bits_.load(std::memory_order_relaxed));
  StudioStatusText copy = text_.with([](const StudioStatusText& t) { return t; });
  return {clamp01(p), std::move(copy)};
}

std::pair<float, std::string> StudioJobStatus::read(i18n::UiLanguage language) const {
  auto [progress, kept] = read_kept();
  return {progress, kept.text(language)};
}

std::size_t studio_count_modified_events(const StudioProject& project) {
  return static_cast<std::size_t>(
      std::count_if(project.events.begin(), project.events.end(), [](const auto& e) { return !e.second.empty(); }));
}

std::uint64_t studio_estimate_bank_bytes(const StudioProject& project) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t total = 0;
  // Saturating add: v is compared with the room left before the sum, so the total stops at kMax
  // instead of wrapping.
  auto add = [&](std::uint64_t v) { total = v > kMax - total ? kMax : total + v; };
  for (const auto& [id, clips] : project.events)
    for (const auto& c : clips) {
      const TrimRange r = studio_trim_range(c.meta.trim_start, c.meta.trim_end, 0);
      const double count = static_cast<double>(r.stop - r.start) * static_cast<double>(c.samples.size());
      std::uint64_t n = 0;
      // The bound is 2^64 as a double; casting that or more to uint64_t would be undefined.
      if (count >= 1.8446744073709552e19) n = kMax;
      else if (count > 0) n = static_cast<std::uint64_t>(count);
      // 64 bytes are added per clip and two per kept sample, so 1000 kept samples count as 2064.
      add(64);
      add(n > kMax / 2 ? kMax : 2 * n);
    }
  return total;
}

}  // namespace kestrom::studio
