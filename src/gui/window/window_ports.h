#pragma once
// What the settings window needs of the subsystems around it, as small interfaces: the
// program fills them with the real overlay and voice client, tests with recording fakes.
#include <cstdint>
#include <optional>
#include <utility>

namespace kestrom::gui {

class OverlayPort {
 public:
  virtual ~OverlayPort() = default;
  // Re-reads the overlay's settings from the shared record and redraws what is wanted.
  virtual void refresh_visibility() = 0;
  // The balance panel's current position (fractions of the game window) as the overlay
  // holds it; empty when it has none.
  virtual std::optional<std::pair<float, float>> balance_position() = 0;
  virtual void set_balance_position(float x, float y) = 0;
  // Leaves the balance panel's edit mode when it is on: the overlay shows again when any of
  // its parts is wanted, else hides.
  virtual void end_balance_edit() = 0;
  // The balance panel's edit mode: whether it is on, and a swap that returns the previous
  // state; a change shows the overlay (on) or shows / hides it by its other parts (off).
  virtual bool balance_edit_active() { return false; }
  virtual bool swap_balance_edit(bool on) {
    (void)on;
    return false;
  }
  virtual void set_roster_active(bool active) = 0;
  virtual bool is_game_foreground() = 0;
  // Ends the overlay thread and its windows (the uninstall); nothing when there is none.
  virtual void stop_overlay() {}
  // The voice banner's edit mode, as for the balance panel: whether it is on, and a swap
  // that returns the previous state (a change shows, or shows / hides by the other parts).
  virtual bool voice_banner_edit_active() { return false; }
  virtual bool swap_voice_banner_edit(bool on) {
    (void)on;
    return false;
  }
  // The banner's place as screen fractions; (-1, -1) is the default placement.
  virtual void set_voice_banner_position(float x, float y) {
    (void)x;
    (void)y;
  }
};

class VoicePort {
 public:
  virtual ~VoicePort() = default;
  struct Invites {
    std::uint32_t pending = 0;  // incoming, not expired
    bool session = false;       // a voice session exists
  };
  virtual Invites pending_invite_count() = 0;
};

}  // namespace kestrom::gui
