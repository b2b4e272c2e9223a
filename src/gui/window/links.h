#pragma once
// The maker's fixed addresses the window links to or loads from.
#include <string>
#include <string_view>

namespace kestrom::gui {

// The maker's web server (the host the address rules allow).
inline constexpr std::string_view kMakerSiteBase = "https://kestrom.invalid";
inline constexpr std::string_view kMakerSiteHost = "kestrom.invalid";
// Placeholder until the maker names its channel: nothing of someone else's is linked.
inline constexpr std::string_view kMessengerChannelUrl = "https://kestrom.invalid/channel";

// The System tab's outside links: the publisher's support site and the game's site (its
// European edition).
inline constexpr std::string_view kWgSupportUrl = "https://eu.wargaming.net/support/";
inline constexpr std::string_view kOfficialSiteUrl = "https://wotblitz.eu/";

// The default logo that catalogue items without their own cover point at.
inline std::string maker_default_logo_url() { return std::string(kMakerSiteBase) + "/assets/logo.png"; }

}  // namespace kestrom::gui
