#pragma once
// Opening the settings window and running its event loop on the calling thread (the main
// thread, at the end of start-up), and the handle other threads use to reach it.
#include <atomic>
#include <memory>
#include <string>

#include "common/result.h"
#include "gui/toolkit/fonts.h"
#include "gui/window/settings_window.h"

namespace kestrom::gui {

// Any thread: what other threads may ask of the window. The requests are carried out by the
// window's own thread on its next frame.
class SettingsWindowRemote {
 public:
  void show();
  void hide();
  void request_repaint();

  // The window's side.
  void connect(RepaintHandle repaint);
  bool take_show() { return show_.exchange(false); }
  bool take_hide() { return hide_.exchange(false); }

 private:
  std::atomic<bool> show_{false};
  std::atomic<bool> hide_{false};
  RepaintHandle repaint_;
  std::atomic<bool> connected_{false};
};

struct SettingsWindowOptions {
  bool start_hidden = false;
  std::string ini_path;  // the toolkit's widget memory; empty: none
  Image icon;            // the window's own icon (straight RGBA); empty: the system's
};

// The glyphs of the window's own literals (captions, subtitles, marks) on top of the texts'.
void add_settings_window_glyphs(FontRegistry& fonts);

// Opens the frameless window (1020 x 700, at least 780 x 560) and runs frames until the
// window closes. Fails when no window can be opened.
Status run_settings_window(SettingsWindowDeps deps, const SettingsWindowOptions& options,
                           std::shared_ptr<SettingsWindowRemote> remote);

}  // namespace kestrom::gui
