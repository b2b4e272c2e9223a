// The catalogue's pack card and the three cards that stand in the list's place.
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

#include "gui/toolkit/item_hooks.h"
#include "gui/tabs/soundpacks/soundpacks_tab.h"
#include "gui/tabs/soundpacks/soundpacks_tab_draw.h"
#include "gui/theme/icons.h"
#include "gui/theme/pages.h"
#include "gui/theme/widgets.h"
#include "i18n/texts.h"

namespace kestrom::gui {

namespace sp = soundpacks;
using i18n::UiLanguage;
using theme::FontFamily;
using theme::Rgba;
using theme::rgb;
using namespace sp_draw;

namespace {

constexpr Rgba kText = theme::palette::text;
constexpr Rgba kMuted = theme::palette::muted_text;

// Makes a painted text findable by tests at its rectangle.
void findable_at(ImVec2 min, ImVec2 max, const std::string& text) {
  // ItemAdd only registers the rectangle; it does not move the layout cursor, so painting is
  // unaffected. It normally returns false for a clipped rectangle, so a text scrolled out of view
  // is not reported.
  const ImGuiID id = ImGui::GetID(text.c_str());
  if (ImGui::ItemAdd(ImRect(min, max), id)) report_item_label(id, text.c_str());
}

// A titled card whose title tests can find.
void card(const std::string& title, Rgba accent, const std::function<void()>& body) {
  // The frame is drawn first because the title's place is known only from the rectangle it
  // returns. The offsets (24 right, 12 down), the family and the 13.5 size repeat the title's
  // layout and have to change together with it.
  const theme::Rect outer = titled_card(title, accent, body);
  const ImVec2 ts = theme::text_size(title, FontFamily::semibold, 13.5f);
  const ImVec2 at(outer.min.x + 14 + 10, outer.min.y + 12);
  findable_at(at, ImVec2(at.x + ts.x, at.y + ts.y), title);
}

// The position is read before Dummy, which reserves the square and moves the cursor on. The border
// goes on last, so that it covers the edge of the image.
void cover_image(ImTextureID texture, float size) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(size, size));
  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->AddImageRounded(texture, at, ImVec2(at.x + size, at.y + size), ImVec2(0, 0), ImVec2(1, 1), IM_COL32_WHITE,
                           5.0f);
  painter->AddRect(at, ImVec2(at.x + size, at.y + size), theme::to_u32(rgb(63, 72, 92)), 5.0f, 0, 1.0f);
}

// Badges share one line: the lambda calls SameLine before each badge but the first. Active, 18+,
// visibility and review status are independent of each other, so a pack can show several at once.
void badges(const sp::SoundPackItem& pack, const PackCardContext& ctx) {
  const UiLanguage l = ctx.language;
  bool first = true;
  auto badge = [&](const std::string& text, Rgba colour, Rgba fill, Rgba border) {
    if (!first) ImGui::SameLine(0, 4);
    first = false;
    const theme::Response r = theme::badge(text, colour, fill, border, 10.5f);
    findable_at(r.min, r.max, text);
  };
  if (ctx.installed)
    badge(std::string(i18n::texts(l).sp_active), rgb(108, 168, 132), rgb(19, 32, 26), rgb(108, 168, 132));
  if (pack.is_nsfw) badge("18+", rgb(218, 114, 114), rgb(46, 18, 22), rgb(218, 114, 114));
  if (pack.visibility == "clan") {
    const std::string clan = std::string(i18n::texts(l).sp_clan);
    // The clan list is added only when there is one: "ABC" gives the clan text followed by "
    // [ABC]". The code badge below works the same way with ": ".
    badge(pack.allowed_clans.empty() ? clan : clan + " [" + pack.allowed_clans + "]", rgb(92, 168, 196),
          rgb(18, 30, 38), rgb(92, 168, 196));
  } else if (pack.visibility == "code") {
    const std::string code = std::string(i18n::texts(l).sp_code);
    badge(pack.access_code.empty() ? code : code + ": " + pack.access_code, rgb(230, 168, 145),
          rgb(38, 26, 21), rgb(179, 98, 67));
  }
  if (pack.status == "pending")
    badge(std::string(i18n::texts(l).sp_pending_review), rgb(230, 168, 145), rgb(42, 28, 20), rgb(179, 98, 67));
  if (pack.status == "rejected")
    badge(std::string(i18n::texts(l).sp_rejected), rgb(218, 114, 114), rgb(42, 20, 22), rgb(218, 114, 114));
  // With no badge drawn, a one-point item still holds the line between the meta text and the
  // stars.
  if (first) ImGui::Dummy(ImVec2(1, 1));
}

// Each star is its own click target, and a click on the third yields {pack.id, 3}. The colour
// comes from pack_star_gold alone, so a click changes nothing here until the pack's data does.
void rating_line(const sp::SoundPackItem& pack, PackCardRequest& request) {
  for (int i = 1; i <= 5; ++i) {
    if (i > 1) ImGui::SameLine(0, 1.5f);
    const Rgba colour = pack_star_gold(pack, i) ? rgb(234, 179, 8) : rgb(72, 82, 98);
    const ImVec2 ts = theme::text_size("\u2605", FontFamily::proportional, 13.0f);
    // The five stars share the "##star" id, so the index on the id stack is what keeps them apart.
    ImGui::PushID(i);
    const theme::Response r = theme::interact("##star", ts, "\u2605" + std::to_string(i));
    ImGui::PopID();
    theme::paint_text(ImGui::GetWindowDrawList(), r.min, "\u2605", FontFamily::proportional, 13.0f, colour);
    if (r.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
    // The request is shared by the cards of a frame; a slot that is already filled keeps its first
    // value.
    if (r.clicked && !request.rate) request.rate = std::pair{pack.id, static_cast<std::uint8_t>(i)};
  }
  ImGui::SameLine(0, 4);
  text_item(pack_rating_text(pack), 10.5f, kMuted, false);
}

// A dark line with a faint light one below it reads as a groove. The half-point offsets centre
// each one-point line on its row.
void card_rule(float w) {
  const ImVec2 at = ImGui::GetCursorScreenPos();
  ImGui::Dummy(ImVec2(w, 2));
  ImDrawList* painter = ImGui::GetWindowDrawList();
  painter->AddLine(ImVec2(at.x, at.y + 0.5f), ImVec2(at.x + w, at.y + 0.5f), theme::to_u32(theme::premul(0, 0, 0, 195)));
  painter->AddLine(ImVec2(at.x, at.y + 1.5f), ImVec2(at.x + w, at.y + 1.5f),
                   theme::to_u32(theme::premul(16, 16, 16, 16)));
}

// Installed wins over visibility: an installed clan pack gets the green accent, not the blue one.
Rgba card_accent(const sp::SoundPackItem& pack, const PackCardContext& ctx) {
  if (ctx.installed) return rgb(108, 168, 132);
  if (pack.visibility == "clan") return rgb(92, 168, 196);
  return rgb(179, 98, 67);
}

}  // namespace

// Draws one pack and turns its clicks into entries in request; nothing is started here.
// catalogue_area passes the entries on and run_actions carries them out after the drawing.
void pack_card(const sp::SoundPackItem& pack, const PackCardContext& ctx, PackCardRequest& request) {
  const UiLanguage l = ctx.language;
  const std::string& title = sp::soundpack_localized_text(pack, l);
  card(title, card_accent(pack, ctx), [&] {
    // Measured before anything is placed, so that the rule further down spans the whole content
    // width.
    const float w = ImGui::GetContentRegionAvail().x;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, 4));
    // Header row: cover and the three lines.
    if (ctx.cover) {
      cover_image(*ctx.cover, 46);
      ImGui::SameLine(0, 10);
    }
    // The group keeps the three lines together to the right of the cover; without it the second
    // line would start under the image.
    ImGui::BeginGroup();
    text_item(pack_meta_line(pack), 10.5f, kMuted, false);
    badges(pack, ctx);
    rating_line(pack, request);
    ImGui::EndGroup();
    theme::space_after_item(4);
    const std::string& desc = soundpack_localized_description(pack, l);
    if (!desc.empty()) text_item(desc, 11.5f, kText, true);
    theme::space_after_item(6);
    card_rule(w);
    theme::space_after_item(8);
    // Button row.
    std::string preview_text;
    theme::ButtonKind preview_kind = theme::ButtonKind::neutral;
    // Loading is tested before playing, so the dots show in both cases and only the button kind
    // tells whether this pack is also playing.
    if (ctx.preview_loading) {
      preview_text = "...";
      preview_kind = ctx.playing ? theme::ButtonKind::current : theme::ButtonKind::neutral;
    } else if (ctx.playing) {
      preview_text = std::string(i18n::texts(l).sp_stop);
      preview_kind = theme::ButtonKind::current;
    } else {
      preview_text = std::string(i18n::texts(l).sp_preview);
    }
    // The button call stands left of && because it also draws: with the operands swapped, a filled
    // slot would make the button vanish. One request serves both start and stop; run_actions
    // compares the id with the playing one.
    if (button(preview_text, preview_kind, 92, 28, 11.5f, !ctx.preview_loading && !pack.preview_url.empty()) &&
        !request.preview)
      request.preview = pack;
    ImGui::SameLine(0, 6);
    // The main button takes what the preview button leaves, less 4 points: 300 gives 296, while 80
    // gives the minimum of 96.
    const float rest = std::max(ImGui::GetContentRegionAvail().x - 4.0f, 96.0f);
    if (ctx.installed) {
      // Removal carries no pack, since restoring acts on the selected installation as a whole.
      if (button(std::string(i18n::texts(l).sp_remove), theme::ButtonKind::danger, rest, 28, 12, !ctx.busy))
        request.restore = true;
    } else {
      const std::string caption =
          ctx.installing ? std::string(i18n::texts(l).sp_installing) : std::string(i18n::texts(l).sp_install);
      if (button(caption, theme::ButtonKind::primary, rest, 28, 12, ctx.client_selected && !ctx.busy) &&
          !request.install)
        request.install = pack;
    }
    // ctx.download is read-only for the card, so cancelling goes out through the request. Once the
    // flag is set the button stays disabled while the job winds down.
    if (ctx.installing && ctx.download) {
      theme::space_after_item(6);
      const bool cancelling = ctx.download->cancel.load();
      if (button(std::string(i18n::texts(l).sp_cancel), theme::ButtonKind::neutral, 92, 26, 11.5f, !cancelling))
        request.cancel_download = true;
      ImGui::SameLine(0, 8);
      text_item(download_progress_text(*ctx.download, l), 11.5f, kMuted, false);
    }
    ImGui::PopStyleVar();
  });
  theme::space_after_item(12);
}

std::string download_progress_text(const soundpacks::DownloadProgress& progress, UiLanguage l) {
  // Each counter is read once, so the percentage and the sizes in one text agree even while the
  // download thread moves them on.
  const std::uint64_t got = progress.received.load();
  const std::uint64_t total = progress.total.load();
  std::string out = std::string(i18n::texts(l).sp_downloading);
  // A total of 0 means the size is unknown. Returning here also keeps the division below from
  // dividing by zero.
  if (total == 0) return out + " " + pack_size_text(got);
  // Integer division rounds down: 2 MB of 5 MB gives 40, and 1999 of 2000 bytes gives 99. The cap
  // holds the text at 100 if more arrives than was announced.
  const std::uint64_t percent = std::min<std::uint64_t>(100, got * 100 / total);
  return out + " " + std::to_string(percent) + "% \u00B7 " + pack_size_text(got) + " / " + pack_size_text(total);
}

// Only the failure kind reads failure_text; the other callers pass an empty one.
void catalogue_state_card(CatalogueCard kind, UiLanguage l, std::string_view failure_text) {
  const std::string loading = std::string(i18n::texts(l).sp_loading_voice_packs_catalog);
  const std::string catalog = std::string(i18n::texts(l).sp_voice_pack_catalog);
  switch (kind) {
    case CatalogueCard::loading:
      card(loading, rgb(92, 168, 196), [&] {
        spinner(14, rgb(92, 168, 196));
        ImGui::SameLine(0, 8);
        text_item(loading, 12, kMuted, false);
      });
      break;
    case CatalogueCard::failure:
      card(catalog, rgb(218, 114, 114), [&] { text_item(failure_text, 12, rgb(218, 114, 114), true); });
      break;
    case CatalogueCard::empty:
      card(catalog, rgb(179, 98, 67),
           [&] { text_item(std::string(i18n::texts(l).sp_no_voice_packs_catalog), 12, kMuted, true); });
      break;
  }
  theme::space_after_item(12);
}

}  // namespace kestrom::gui
