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
#include <vector>

#include "common/locked.h"
#include "i18n/texts.h"
#include "soundpack_studio/project.h"

namespace kestrom::studio {

// A status line kept as the key of its text and the values filled into it, worded each
// time it is drawn, so a language switch changes it too. A message from outside (an
// error, worded where it arose) has no key and is kept as it came.
struct StudioStatusText {
  std::string lead{};                                  // before the text ("✓ ")
  std::string_view i18n::Texts::*key = nullptr;
  std::vector<std::string> values{};                   // filled into the key's "{}"
  std::string tail{};                                  // after the text ("42%")
  std::string message{};                               // the text when there is no key
  std::string (*adjust)(std::string) = nullptr;        // run on the worded text (a platform's file name)

  static StudioStatusText keyed(std::string_view i18n::Texts::*key, std::vector<std::string> values = {},
                                std::string tail = {});
  static StudioStatusText worded(std::string message);
  std::string text(i18n::UiLanguage language) const;
  bool empty() const { return !key && lead.empty() && message.empty() && tail.empty(); }
  bool operator==(const StudioStatusText&) const = default;
};

class StudioJobStatus {
 public:
  void set(float progress, StudioStatusText text);
  void set(float progress, std::string message) { set(progress, StudioStatusText::worded(std::move(message))); }
  // The progress and the line worded in `language`.
  std::pair<float, std::string> read(i18n::UiLanguage language) const;
  std::pair<float, StudioStatusText> read_kept() const;

 private:
  std::atomic<std::uint32_t> progress_bits_{0};
  Locked<StudioStatusText> text_;
};
using StudioJobStatusHandle = std::shared_ptr<StudioJobStatus>;

inline void studio_status_set(StudioJobStatus& s, float progress, StudioStatusText text) {
  s.set(progress, std::move(text));
}
inline std::pair<float, std::string> studio_job_status_read(const StudioJobStatus& s, i18n::UiLanguage language) {
  return s.read(language);
}

std::size_t studio_count_modified_events(const StudioProject& project);
std::uint64_t studio_estimate_bank_bytes(const StudioProject& project);

}  // namespace kestrom::studio
