#include "common/formats/wav.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <string>

namespace kestrom {

namespace {

std::uint16_t u16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | (p[1] << 8)); }
std::uint32_t u32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
         (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}
std::size_t sat_add(std::size_t a, std::size_t b) { return a > SIZE_MAX - b ? SIZE_MAX : a + b; }

}  // namespace

Result<WavHeader> wav_read_header(std::span<const std::uint8_t> bytes) {
  const std::size_t n = bytes.size();
  const std::uint8_t* b = bytes.data();
  if (n < 44 || std::memcmp(b, "RIFF", 4) != 0 || std::memcmp(b + 8, "WAVE", 4) != 0)
    return fail("Unsupported audio format (expected WAV)");
  WavHeader h;
  bool have_fmt = false;
  std::size_t at = 12;
  while (at <= n - 8) {
    const std::uint32_t size = u32(b + at + 4);
    const std::size_t body = at + 8;
    const std::size_t avail = std::min<std::size_t>(size, n - body);
    if (std::memcmp(b + at, "fmt ", 4) == 0) {
      if (avail < 16) return fail("Invalid WAV header");
      h.format = u16(b + body);
      h.channels = u16(b + body + 2);
      h.sample_rate = u32(b + body + 4);
      h.bits = u16(b + body + 14);
      have_fmt = true;
    } else if (std::memcmp(b + at, "data", 4) == 0) {
      if (!have_fmt) return fail("Invalid WAV header");
      h.data = bytes.subspan(body, avail);
      return h;
    }
    at = sat_add(sat_add(body, size), size % 2);
  }
  return fail("WAV data chunk missing");
}

Result<DecodedWav> wav_decode_pcm(const WavHeader& h) {
  if (h.channels == 0 || h.sample_rate == 0) return fail("Invalid WAV header");
  DecodedWav out;
  out.sample_rate = h.sample_rate;
  out.channels = h.channels;
  const std::uint8_t* d = h.data.data();
  const std::size_t n = h.data.size();
  if (h.format == 1 && h.bits == 8) {
    out.samples.reserve(n);
    for (std::size_t i = 0; i < n; ++i) out.samples.push_back((static_cast<float>(d[i]) - 128.0f) / 128.0f);
  } else if (h.format == 1 && h.bits == 16) {
    out.samples.reserve(n / 2);
    for (std::size_t i = 0; i + 2 <= n; i += 2)
      out.samples.push_back(static_cast<float>(static_cast<std::int16_t>(u16(d + i))) / 32768.0f);
  } else if (h.format == 1 && h.bits == 24) {
    out.samples.reserve(n / 3);
    for (std::size_t i = 0; i + 3 <= n; i += 3) {
      std::int32_t v = d[i] | (d[i + 1] << 8) | (d[i + 2] << 16);
      if (v & 0x800000) v -= 0x1000000;
      out.samples.push_back(static_cast<float>(v) / 8388608.0f);
    }
  } else if (h.format == 3 && h.bits == 32) {
    out.samples.reserve(n / 4);
    for (std::size_t i = 0; i + 4 <= n; i += 4) {
      const std::uint32_t raw = u32(d + i);
      float f;
      std::memcpy(&f, &raw, 4);
      out.samples.push_back(std::isnan(f) ? 0.0f : std::clamp(f, -1.0f, 1.0f));
    }
  } else {
    return fail("Unsupported WAV encoding (fmt=" + std::to_string(h.format) + ", bits=" + std::to_string(h.bits) +
                ")");
  }
  return out;
}

Result<DecodedWav> wav_decode_pcm(std::span<const std::uint8_t> bytes) {
  auto header = wav_read_header(bytes);
  if (!header) return std::unexpected(header.error());
  return wav_decode_pcm(*header);
}

}  // namespace kestrom
