/*
 * Builds the maker's addresses on one lower-cased host, so a change of the build's web domain
 * moves the site, channel and logo together.
 */
#include "gui/window/links.h"

#include "common/build_text.h"
#include "common/text/text.h"

namespace kestrom::gui {

std::string maker_site_host() { return text::ascii_lower(unmask_build_text(build::web_domain)); }
std::string maker_site_base() { return "https://" + maker_site_host(); }
std::string messenger_channel_url() { return maker_site_base() + "/channel"; }
std::string maker_default_logo_url() { return maker_site_base() + "/assets/logo.png"; }

}  // namespace kestrom::gui
