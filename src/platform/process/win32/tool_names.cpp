/*
 * Names the yt-dlp release file that is the Windows executable.
 */
#include "platform/process/tool_names.h"

namespace kestrom::platform {

std::string_view yt_dlp_release_asset() { return "yt-dlp.exe"; }

}  // namespace kestrom::platform
