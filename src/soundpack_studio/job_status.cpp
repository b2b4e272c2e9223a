#include "soundpack_studio/job_status.h"

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>

#include "soundpack_studio/audio/render.h"

namespace kestrom::studio {

namespace {
float clamp01(float p) { return std::isnan(p) ? 0.0f : std::clamp(p, 0.0f, 1.0f); }
}  // namespace

void StudioJobStatus::set(float progress, std::string text) {
  progress_bits_.store(std::bit_cast<std::uint32_t>(clamp01(progress)), std::memory_order_relaxed);
  text_.with([&](std::string& t) { t = std::move(text); });
}

std::pair<float, std::string> StudioJobStatus::read() const {
  const float p = std::bit_cast<float>(progress_bits_.load(std::memory_order_relaxed));
  std::string copy = text_.with([](const std::string& t) { return t; });
  return {clamp01(p), std::move(copy)};
}

std::size_t studio_count_modified_events(const StudioProject& project) {
  return static_cast<std::size_t>(
      std::count_if(project.events.begin(), project.events.end(), [](const auto& e) { return !e.second.empty(); }));
}

std::uint64_t studio_estimate_bank_bytes(const StudioProject& project) {
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t total = 0;
  auto add = [&](std::uint64_t v) { total = v > kMax - total ? kMax : total + v; };
  for (const auto& [id, clips] : project.events)
    for (const auto& c : clips) {
      const TrimRange r = studio_trim_range(c.meta.trim_start, c.meta.trim_end, 0);
      const double count = static_cast<double>(r.stop - r.start) * static_cast<double>(c.samples.size());
      std::uint64_t n = 0;
      if (count >= 1.8446744073709552e19) n = kMax;
      else if (count > 0) n = static_cast<std::uint64_t>(count);
      add(64);
      add(n > kMax / 2 ? kMax : 2 * n);
    }
  return total;
}

}  // namespace kestrom::studio
