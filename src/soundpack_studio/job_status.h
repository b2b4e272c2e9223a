#pragma once
// The progress and status line that studio workers share with the studio window, and the
// small project figures the window shows.
#include <atomic>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <string_view>
#include <utility>

#include "common/locked.h"
#include "soundpack_studio/project.h"

namespace kestrom::studio {

class StudioJobStatus {
 public:
  void set(float progress, std::string text);
  void set(float progress, std::string_view text) { set(progress, std::string(text)); }
  void set(float progress, const char* text) { set(progress, std::string(text)); }
  std::pair<float, std::string> read() const;

 private:
  std::atomic<std::uint32_t> progress_bits_{0};
  Locked<std::string> text_;
};
using StudioJobStatusHandle = std::shared_ptr<StudioJobStatus>;

inline void studio_status_set(StudioJobStatus& s, float progress, std::string text) { s.set(progress, std::move(text)); }
inline std::pair<float, std::string> studio_job_status_read(const StudioJobStatus& s) { return s.read(); }

std::size_t studio_count_modified_events(const StudioProject& project);
std::uint64_t studio_estimate_bank_bytes(const StudioProject& project);

}  // namespace kestrom::studio
