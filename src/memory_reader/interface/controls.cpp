/*
 * Reads interface controls out of the game's memory: each read takes a handle, a control address
 * and the bitness that selects the field offsets. Names and child lists combine into the descent
 * by path, while layout records are found by their plausible contents and chained into an absolute
 * rectangle. Nothing is kept between calls, and data that cannot be read or fails a check gives an
 * empty result.
 */
#include "memory_reader/interface/controls.h"

#include <cmath>
#include <cstring>

#include "common/text/text.h"

namespace kestrom::memreader {
namespace {

// Byte offsets of the three fields inside a control object; they differ by bitness.
struct ControlLayout {
  std::uint64_t name, children, layout;
};
constexpr ControlLayout layout_of(TargetBitness b) {
  return b == TargetBitness::Bits64 ? ControlLayout{80, 120, 168} : ControlLayout{48, 68, 108};
}

std::optional<LayoutRecord> read_layout_at(const Handle& handle, std::uint64_t address) {
  std::uint8_t bytes[kLayoutRecordSize];
  if (!read_exact(handle, address, bytes, sizeof bytes)) return std::nullopt;
  LayoutRecord r = layout_record_from_bytes(std::span<const std::uint8_t, kLayoutRecordSize>(bytes));
  if (!is_valid_layout_record(r)) return std::nullopt;
  return r;
}

// Copies with memcpy because the buffer has no alignment guarantee. The buffer must hold 8 or 4
// bytes from `p`; a 32-bit pointer is widened with zeros.
std::uint64_t load_pointer(const std::uint8_t* p, TargetBitness b) {
  if (b == TargetBitness::Bits64) {
    std::uint64_t v;
    std::memcpy(&v, p, 8);
    return v;
  }
  std::uint32_t v;
  std::memcpy(&v, p, 4);
  return v;
}

}  // namespace

LayoutRecord layout_record_from_bytes(std::span<const std::uint8_t, kLayoutRecordSize> bytes) {
  LayoutRecord r;
  std::memcpy(r.v.data(), bytes.data(), kLayoutRecordSize);
  return r;
}

// The ranges and the 30.0 marker together let find_layout_record tell a record from arbitrary
// bytes. v[8] only has to be finite.
bool is_valid_layout_record(const LayoutRecord& r) {
  auto within = [](float v, float lo, float hi) { return v >= lo && v <= hi; };  // false for NaN
  const auto& v = r.v;
  return within(v[0], -32768.f, 32768.f) && within(v[1], -32768.f, 32768.f) && within(v[2], 0.f, 32768.f) &&
         within(v[3], 0.f, 32768.f) && within(v[4], 0.05f, 20.f) && within(v[5], 0.05f, 20.f) &&
         within(v[6], -2.f, 3.f) && within(v[7], -2.f, 3.f) && std::isfinite(v[8]) && std::isfinite(v[9]) &&
         std::fabs(v[9] - 30.0f) <= 0.001f;
}

std::optional<std::string> read_control_name(const Handle& handle, std::uint64_t control, TargetBitness b) {
  std::uint64_t field = control + layout_of(b).name;
  // A null control would give address 80 or 48 here, so low addresses are refused before any read.
  if (field <= 0xFFFF) return std::nullopt;
  auto p = read_remote_pointer(handle, field, b);
  if (!p) return std::nullopt;
  // The read is always 64 bytes, so a short name fails too if the bytes after it are unreadable. A
  // longer name is cut at 64, and a cut inside a multi-byte character fails the UTF-8 check.
  char bytes[64];
  if (!read_exact(handle, *p, bytes, sizeof bytes)) return std::nullopt;
  std::size_t n = 0;
  while (n < sizeof bytes && bytes[n] != '\0') ++n;
  std::string name(bytes, n);
  if (!text::is_valid_utf8(name)) return std::nullopt;
  return name;
}

// Walks a circular linked list. The control holds the address of the head node and a count; in
// each node the first pointer leads to the next node and the third to the child.
std::vector<std::uint64_t> read_child_list(const Handle& handle, std::uint64_t control, TargetBitness b) {
  std::vector<std::uint64_t> children;
  const std::size_t ps = pointer_size(b);
  std::uint8_t head_count[16];
  if (!read_exact(handle, control + layout_of(b).children, head_count, 2 * ps)) return children;
  std::uint64_t head = load_pointer(head_count, b);
  std::uint64_t count = load_pointer(head_count + ps, b);
  // The limit of 128 rejects garbage counts and bounds the number of remote reads.
  if (count < 1 || count > 128 || !is_valid_pointer(head, b)) return children;
  auto first = read_remote_pointer(handle, head, b);
  if (!first) return children;
  std::uint64_t node = *first;
  // Returning to the head ends the walk even when the count promises more. A broken node also ends
  // it, and the children gathered so far are still returned.
  for (std::uint64_t walked = 0; walked < count && is_valid_pointer(node, b) && node != head; ++walked) {
    std::uint8_t bytes[24];
    if (!read_exact(handle, node, bytes, 3 * ps)) break;
    std::uint64_t child = load_pointer(bytes + 2 * ps, b);
    if (is_valid_pointer(child, b)) children.push_back(child);
    node = load_pointer(bytes, b);
  }
  return children;
}

// Takes the first child with the wanted name at each level and never goes back to try a sibling of
// the same name. An empty list of names returns `start`.
std::optional<std::uint64_t> find_control_by_path(const Handle& handle, std::uint64_t start,
                                                  const std::vector<std::string>& names, TargetBitness b) {
  std::uint64_t current = start;
  for (const auto& wanted : names) {
    std::optional<std::uint64_t> next;
    for (std::uint64_t child : read_child_list(handle, current, b)) {
      auto name = read_control_name(handle, child, b);
      if (name && *name == wanted) {
        next = child;
        break;
      }
    }
    if (!next) return std::nullopt;
    current = *next;
  }
  return current;
}

std::optional<FoundLayout> find_layout_record(const Handle& handle, std::uint64_t control, TargetBitness b) {
  const auto usual = static_cast<std::uint32_t>(layout_of(b).layout);
  if (auto r = read_layout_at(handle, control + usual)) return FoundLayout{usual, *r};
  std::uint8_t bytes[256];
  if (!read_exact(handle, control, bytes, sizeof bytes)) return std::nullopt;
  // The last offset tried is 216, because 216 + 40 is exactly the end of the 256 bytes read.
  for (std::uint32_t off = b == TargetBitness::Bits64 ? 104 : 60; off <= 216; off += 4) {
    LayoutRecord r = layout_record_from_bytes(std::span<const std::uint8_t, kLayoutRecordSize>(bytes + off, kLayoutRecordSize));
    if (is_valid_layout_record(r)) return FoundLayout{off, r};
  }
  return std::nullopt;
}

// Folds the chain from the outside in. Example: a parent at (100, 50) with scale 2 and pivot 0
// holds a 40x20 child at (10, 5) with scale 1 and pivot 0.5. Then x = 100 + 10*2 - 0.5*40*2 = 80,
// y = 50 + 5*2 - 0.5*20*2 = 40, and the size is 80x40.
std::optional<ControlRect> read_control_rect(const Handle& handle, std::span<const ChainEntry> chain) {
  if (chain.empty()) return std::nullopt;
  float px = 0, py = 0, sx = 1, sy = 1;
  LayoutRecord last;
  for (const auto& entry : chain) {
    std::uint64_t at = entry.control + entry.layout_offset;
    if (at <= 0xFFFF) return std::nullopt;
    auto r = read_layout_at(handle, at);
    if (!r) return std::nullopt;
    // The position is scaled by the outer controls only, the pivot shift by the control's own
    // scale as well, so the old sx and sy must survive until both lines below have used them.
    float nsx = sx * r->scale_x(), nsy = sy * r->scale_y();
    px += r->x() * sx - r->pivot_x() * r->width() * nsx;
    py += r->y() * sy - r->pivot_y() * r->height() * nsy;
    sx = nsx;
    sy = nsy;
    last = *r;
  }
  return ControlRect{px, py, last.width() * sx, last.height() * sy};
}

}  // namespace kestrom::memreader
