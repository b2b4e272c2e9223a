#include "platform/process/tool_names.h"

namespace kestrom::platform {

// The stand-alone x86-64 build; the plain "yt-dlp" asset would need a Python beside it.
std::string_view yt_dlp_release_asset() { return "yt-dlp_linux"; }

}  // namespace kestrom::platform
