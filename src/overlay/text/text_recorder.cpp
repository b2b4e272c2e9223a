/*
 * Wraps another rasteriser and keeps an owned copy of each text reported to it as drawn. Measuring
 * and rendering pass straight through; drawn appends a numbered record, and the two queries copy
 * matching records out by surface address. The history is bounded, so a query sees only what has
 * not yet been dropped.
 */
#include "overlay/text/text_recorder.h"

namespace kestrom::overlay {

namespace {
// A long battle draws many frames; the oldest half goes once this many are kept.
constexpr std::size_t kMaxRecords = 200000;
}  // namespace

RecordingTextRasterizer::RecordingTextRasterizer(std::unique_ptr<TextRasterizer> inner) : inner_(std::move(inner)) {}

TextExtent RecordingTextRasterizer::measure(const OverlayFont& font, std::string_view utf8) {
  return inner_ ? inner_->measure(font, utf8) : TextExtent{};
}

TextExtent RecordingTextRasterizer::render(const OverlayFont& font, std::string_view utf8, TextMask& mask) {
  // Without an inner rasteriser the zero extent makes draw_text return early, so it reports
  // nothing to record.
  return inner_ ? inner_->render(font, utf8, mask) : TextExtent{};
}

void RecordingTextRasterizer::release_fonts() {
  if (inner_) inner_->release_fonts();
}

void RecordingTextRasterizer::drawn(const DrawnText& d) {
  if (inner_) inner_->drawn(d);
  // Numbering continues after the drop, so a sequence number is not an index into records_.
  if (records_.size() >= kMaxRecords)
    records_.erase(records_.begin(), records_.begin() + static_cast<std::ptrdiff_t>(kMaxRecords / 2));
  records_.push_back(RecordedText{next_seq_++, d.target, d.x, d.y, d.extent, d.font, std::string(d.text), d.color});
}

std::vector<RecordedText> RecordingTextRasterizer::last_run_on(const std::uint8_t* target) const {
  std::vector<RecordedText> out;
  if (target == nullptr) return out;
  // Searches from the newest record back. For surfaces A A B A B, asking for A yields only the
  // fourth record; with no match both ends reach 0 and the result is empty.
  std::size_t end = records_.size();
  while (end > 0 && records_[end - 1].target != target) --end;
  std::size_t begin = end;
  while (begin > 0 && records_[begin - 1].target == target) --begin;
  out.assign(records_.begin() + static_cast<std::ptrdiff_t>(begin), records_.begin() + static_cast<std::ptrdiff_t>(end));
  return out;
}

std::vector<RecordedText> RecordingTextRasterizer::between(const std::uint8_t* target, std::uint64_t from,
                                                           std::uint64_t to) const {
  std::vector<RecordedText> out;
  // Taking next_seq() before and after a drawing gives the bounds for exactly its texts.
  for (const RecordedText& r : records_)
    if (r.target == target && r.seq >= from && r.seq < to) out.push_back(r);
  return out;
}

}  // namespace kestrom::overlay
