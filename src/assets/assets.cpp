#include "assets/assets.h"

namespace kestrom::assets {

namespace {
#include "assets/logo_png.inc"
#include "assets/watermark_png.inc"
}  // namespace

std::span<const std::uint8_t> logo_png() { return {kLogoPng, sizeof kLogoPng}; }
std::span<const std::uint8_t> watermark_png() { return {kWatermarkPng, sizeof kWatermarkPng}; }

}  // namespace kestrom::assets
