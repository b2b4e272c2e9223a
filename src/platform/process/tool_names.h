#pragma once
// Names of the outside tools' release files built for this system.
#include <string_view>

namespace kestrom::platform {

// The yt-dlp release asset that runs here ("yt-dlp.exe" on Windows).
std::string_view yt_dlp_release_asset();

}  // namespace kestrom::platform
