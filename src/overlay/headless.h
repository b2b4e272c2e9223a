#pragma once
// The overlay without windows: its shared state, handle and render pass on the caller's
// thread over a backend that shows nothing, with the game taken as found and in front, and a
// recording rasteriser, so that what a frame draws can be read back as text per row. The
// battle probe and the end-to-end tests look at the battle through it.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "overlay/overlay_handle.h"
#include "overlay/text/text.h"

namespace kestrom::overlay {

struct HeadlessGame {
  std::uint32_t pid = 0;  // the process that owns the game's window
  std::int32_t width = 1920;
  std::int32_t height = 1080;
};

// One drawn line of a side list: the row it shows and the texts drawn in it, left to right
// (its cell's texts, then what is drawn beside it: the reload label, the bulb's digit).
struct DrawnRow {
  std::string name;
  std::string nickname;
  std::optional<std::string> clan_tag;
  std::optional<std::string> vehicle;
  bool dead = false;
  bool own = false;  // drawn in the own player's colours
  std::optional<std::string> clan_emoji;  // the clan emoji drawn beside the row
  std::vector<std::string> texts;
  // The row's drawing (its cell, drawn from these texts) and where it sits in the list.
  std::shared_ptr<const PixelBuffer> image;
  std::int32_t x = 0, y = 0;
};

struct DrawnList {
  bool drawn = false;
  std::vector<DrawnRow> rows;        // in drawn order
  std::vector<std::string> average;  // the team-average line's texts
};

// What the classic table shows now: the header's texts and each row band's texts per half,
// left to right.
struct DrawnTable {
  bool drawn = false;
  std::vector<std::string> header;
  std::vector<std::vector<std::string>> allies, enemies;  // by row band from the top
};

// One vehicle marker's badge and its texts.
struct DrawnMarker {
  std::string name;
  std::vector<std::string> texts;
};

struct DrawnBattle {
  bool active = false;  // a battle is shown
  DrawnList allies, enemies;
  DrawnTable table_texts;
  std::vector<DrawnMarker> markers;
  std::vector<std::string> crosshair;  // the crosshair card's texts
  std::vector<std::string> balance;  // the balance panel's texts
  std::optional<double> win_chance;  // percent for the allies, when it counts
  std::optional<PixelBuffer> table;  // the classic table's picture, when the display mode shows it
};

class HeadlessOverlay {
 public:
  // `text` measures and renders (default: the box rasteriser, which needs no fonts).
  HeadlessOverlay(SharedSettings settings, HeadlessGame game, std::shared_ptr<const VehicleDirectory> vehicles,
                  std::unique_ptr<TextRasterizer> text = {});
  ~HeadlessOverlay();
  HeadlessOverlay(const HeadlessOverlay&) = delete;
  HeadlessOverlay& operator=(const HeadlessOverlay&) = delete;

  // Safe to use from any thread, like the real overlay's handle.
  const OverlayHandle& handle() const;
  // On the owner's thread: handles the messages posted since the last call and the timers
  // that are due, as the overlay thread does (a redraw runs the render pass).
  void pump();
  // What the last frames drew (owner's thread).
  DrawnBattle drawn() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace kestrom::overlay
