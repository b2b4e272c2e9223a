#pragma once
// A text rasteriser that remembers what was drawn with it: every text with the surface it
// went to, so that a frame's content can be read back as text (the battle probe and the
// end-to-end tests). Measuring and rendering are the inner rasteriser's.
#include <cstddef>
#include <memory>
#include <string>
#include <vector>

#include "overlay/text/text.h"

namespace kestrom::overlay {

struct RecordedText {
  std::uint64_t seq = 0;  // 1, 2, ... in drawing order
  const std::uint8_t* target = nullptr;
  std::int32_t x = 0;
  std::int32_t y = 0;
  TextExtent extent;
  OverlayFont font;
  std::string text;
  OverlayColor color = 0;
};

class RecordingTextRasterizer final : public TextRasterizer {
 public:
  explicit RecordingTextRasterizer(std::unique_ptr<TextRasterizer> inner);

  TextExtent measure(const OverlayFont& font, std::string_view utf8) override;
  TextExtent render(const OverlayFont& font, std::string_view utf8, TextMask& mask) override;
  void release_fonts() override;
  void drawn(const DrawnText& d) override;

  // The texts of the last drawing of the surface that starts at `target`: the last unbroken
  // run of records on it (a surface is drawn in one go; its address may be reused later).
  std::vector<RecordedText> last_run_on(const std::uint8_t* target) const;
  // The texts drawn on `target` with sequence numbers in [from, to).
  std::vector<RecordedText> between(const std::uint8_t* target, std::uint64_t from, std::uint64_t to) const;
  // The sequence number the next record gets.
  std::uint64_t next_seq() const { return next_seq_; }

 private:
  std::unique_ptr<TextRasterizer> inner_;
  std::vector<RecordedText> records_;
  std::uint64_t next_seq_ = 1;
};

}  // namespace kestrom::overlay
