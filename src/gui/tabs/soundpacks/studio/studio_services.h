#pragma once
// The studio window's ports joined to the program's own services: the microphone recorder,
// the preview player, speech (the system's synthesizer or the cloud service with the user's
// key), the yt-dlp tool and the video import, and the catalogue's publish dialog and upload.
// Each service reports back through the window's event channel and a repaint; nothing here
// waits on the window's thread beyond the recorder's bounded stop.
namespace kestrom::gui {

class SettingsWindowApp;

// Fills every empty port of `app.studio.ports` (tests replace ports afterwards).
void fill_studio_ports(SettingsWindowApp& app);

}  // namespace kestrom::gui
