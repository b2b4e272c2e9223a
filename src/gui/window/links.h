#pragma once
// The maker's addresses the window links to or loads from: all on the maker's web server, the
// build's web domain (the host the address rules allow).
#include <string>
#include <string_view>

namespace kestrom::gui {

// The build's web domain ("kestrom.invalid" unless the build names another), lower case.
std::string maker_site_host();
// "https://" and the domain: the maker's site.
std::string maker_site_base();
// Placeholder until the maker names its channel: nothing of someone else's is linked.
std::string messenger_channel_url();

// The System tab's outside links: the publisher's support site and the game's site (its
// European edition).
inline constexpr std::string_view kWgSupportUrl = "https://eu.wargaming.net/support/";
inline constexpr std::string_view kOfficialSiteUrl = "https://wotblitz.eu/";

// The default logo that catalogue items without their own cover point at.
std::string maker_default_logo_url();

}  // namespace kestrom::gui
