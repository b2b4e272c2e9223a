// The Voice page's section bodies: incoming invites, the private room, the allies of the
// current match, the active room, contacts and squads, and the audio settings.
#include <imgui.h>
#include <imgui_internal.h>
#include <misc/cpp/imgui_stdlib.h>

#include <algorithm>
#include <cmath>

#include "common/text/text.h"
#include "gui/toolkit/item_hooks.h"
#include "gui/theme/numeric.h"
#include "gui/theme/setting_rows.h"
#include "gui/tabs/voice/voice_tab_draw.h"

namespace kestrom::gui::voice_draw {

namespace {

// Draws the bodies of the Voice page's cards with Dear ImGui, reading rooms, invites and contacts
// from the constant snapshot in f.snap. Room, invite and contact actions leave that snapshot alone
// and send a command through f.send, so a row changes only once a later snapshot does. Audio edits
// and member volumes go into f.working, and f.flags tells the caller what was touched. Typed
// names, ticked contacts and the open tab live in f.state, which the sections share. Rows follow
// one pattern: note the top, centre each item on it, then right-align the controls by their
// measured width.
std::string trimmed(std::string_view s) {
  // Only these six ASCII characters count as blank, so a Unicode space such as U+00A0 stays. Text
  // made only of blanks comes back empty, which is what the group name fallbacks below test for.
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  return std::string(s);
}

// "{} ({})": a text and a count.
std::string counted(std::string_view text, std::size_t n) { return std::string(text) + " (" + std::to_string(n) + ")"; }

// Saturating percent of a linear factor.
std::uint32_t percent_of(float factor) {
  // Rounding before the cast keeps a whole percent stable: a factor stored as slightly under 0.29
  // still gives 29, where truncation could show 28.
  const float p = std::round(factor * 100.0F);
  // The negated comparison also catches NaN, which fails every ordering test and would otherwise
  // reach the cast below.
  if (!(p > 0.0F)) return 0;
  // As a float this limit rounds up to 4294967296, so any p that passes is small enough for the
  // cast, which is undefined for values out of range.
  if (p >= 4294967295.0F) return 0xFFFFFFFFU;
  return static_cast<std::uint32_t>(p);
}

// A coloured dot.
void dot(float size, Rgba colour) { theme::label("●", size, FontFamily::proportional, colour); }

// Places the next item of a row `row_h` high starting at `top` so that an item `item_h` high
// sits centred on it.
void centre_y(float top, float row_h, float item_h) {
  // Only y moves; x stays where SameLine or align_right left it. A 14 high item in a 24 high row
  // starts 5 below the top, and an item taller than the row starts at the top instead of above it.
  // Passing zero for both heights just returns the cursor to the top.
  ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, top + std::max(0.0f, (row_h - item_h) * 0.5f)));
}
// Measures a single "M" to get the height of one line in that font, so centring does not depend on
// the text shown.
float line_h(float size, FontFamily family = FontFamily::proportional) { return theme::text_size("M", family, size).y; }

// A settings row's label, centred on the row of a combo box; returns the row's top.
float row_label(std::string_view text) {
  // Taken before anything is drawn, because centring and drawing the label both move the cursor.
  // The caller needs this value to put its control on the same row.
  const float top = ImGui::GetCursorScreenPos().y;
  centre_y(top, ImGui::GetFrameHeight(), line_h(12.5f));
  text_item(text, 12.5f, kText);
  return top;
}

// A combo box over device names; "" stands for the system default. Whether a row was picked.
bool device_combo(const char* id, float width, std::string& value, const std::vector<std::string>& names,
                  std::string_view default_text) {
  bool picked = false;
  ImGui::SetNextItemWidth(width);
  // A stored name is shown even when it is missing from the list, so a device that is not present
  // does not look like the system default.
  const std::string shown = value.empty() ? std::string(default_text) : value;
  // Computed before BeginCombo, because an open combo makes its popup the current window, with its
  // own id stack, and the same string would then hash to another id.
  const ImGuiID combo_id = ImGui::GetID(id);
  const bool open = ImGui::BeginCombo(id, shown.c_str());
  report_item_label(combo_id, id);
  if (open) {
    if (ImGui::Selectable(std::string(default_text).c_str(), value.empty())) {
      value.clear();
      picked = true;
    }
    for (std::size_t i = 0; i < names.size(); ++i) {
      // Two devices can carry the same name; the index scope keeps their rows from sharing one
      // ImGui id.
      ImGui::PushID(static_cast<int>(i));
      // Selectable reports a click on the row already chosen as well, so picked means a row was
      // clicked, not that the value differs.
      if (ImGui::Selectable(names[i].c_str(), names[i] == value)) {
        value = names[i];
        picked = true;
      }
      ImGui::PopID();
    }
    // EndCombo may be called only when BeginCombo returned true, which is why it sits inside this
    // branch.
    ImGui::EndCombo();
  }
  return picked;
}

}  // namespace

// ---------------------------------------------------------------- invites

void voice_invites_section(VoiceFrame& f) {
  const auto& t = f.texts;
  for (std::size_t i = 0; i < f.snap.invites.size(); ++i) {
    const voice::PendingInvite& inv = f.snap.invites[i];
    // Worked out once per invite from the frame's own time, so the seconds and the bar below agree
    // with each other.
    const InviteCountdown c = invite_countdown(inv, f.now);
    // The accept and decline buttons have the same labels in each invite, so the index scope is
    // what tells their clicks apart.
    ImGui::PushID(static_cast<int>(i));
    full_frame(kInnerFill, kCopper, 7, 10, 10, 8, 8, [&] {
      text_item(inv.from_nickname, 13.0f, kCopperLight);
      ImGui::SameLine();
      text_item("→ " + inv.room_title, 12.5f, kText);
      const std::string secs = std::to_string(c.remaining) + "s";
      align_right(theme::text_width(secs, FontFamily::proportional, 11.0f));
      text_item(secs, 11.0f, kCopperLight);
      theme::add_space(4);
      // The bar's corner is saved before Dummy reserves its 3 high strip, since Dummy moves the
      // cursor on. Drawing through the draw list takes up no layout space of its own.
      const ImVec2 at = ImGui::GetCursorScreenPos();
      const float w = ImGui::GetContentRegionAvail().x;
      ImGui::Dummy(ImVec2(w, 3));
      ImDrawList* painter = ImGui::GetWindowDrawList();
      painter->AddRectFilled(at, ImVec2(at.x + w, at.y + 3), theme::to_u32(rgb(30, 41, 59)), 2.0f);
      // The filled part is a share of the full width: with w = 200 and a fraction of 0.25 it is 50
      // wide. At zero nothing is drawn over the dark track.
      if (c.fraction > 0) painter->AddRectFilled(at, ImVec2(at.x + w * c.fraction, at.y + 3), theme::to_u32(kCopper), 2.0f);
      theme::add_space(6);
      if (button(t[vt::accept_f8], theme::ButtonKind::confirm, 124, 28, 11.5f, true))
        f.send(voice::command::RespondInvite{inv.invite_id, true});
      ImGui::SameLine();
      if (button(t[vt::decline_f9], theme::ButtonKind::danger, 116, 28, 11.5f, true))
        f.send(voice::command::RespondInvite{inv.invite_id, false});
    });
    ImGui::PopID();
    theme::add_space(5);
  }
}

// ---------------------------------------------------------------- private room

void voice_private_room_section(VoiceFrame& f) {
  const auto& t = f.texts;
  text_item(t[vt::private_note], 11.5f, kMuted, true);
  theme::add_space(7);
  const bool connected = f.connected();
  // Leaves 112 for the 104 wide button and the gap before it, but never goes below 120: 400
  // available gives a 288 wide field, while 200 gives 120 rather than 88.
  ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 112.0f, 120.0f));
  const bool enter = ImGui::InputTextWithHint("##voice_room_name", std::string(t[vt::room_name_hint]).c_str(),
                                              &f.state.room_name_input, ImGuiInputTextFlags_EnterReturnsTrue);
  ImGui::SameLine();
  const bool clicked = button(t[vt::create], theme::ButtonKind::primary, 104, 28, 12.0f, connected);
  // Enter in the field bypasses the button and its disabled state, so the connection is tested
  // again here. While disconnected, Enter sends nothing and the typed name is kept.
  if (connected && (clicked || enter)) {
    // The name is sent trimmed and may be empty, as no fallback is applied here. The empty list
    // and nullopt mean that no contacts and no saved group go with the request.
    f.send(voice::command::CreateRoom{trimmed(f.state.room_name_input), {}, std::nullopt});
    f.state.room_name_input.clear();
  }
}

// ---------------------------------------------------------------- allies

void voice_allies_section(VoiceFrame& f) {
  const auto& t = f.texts;
  if (f.snap.battle_allies.empty()) {
    note_box(t[vt::allies_empty]);
    return;
  }
  for (const voice::VoiceAlly& ally : f.snap.battle_allies) {
    // The player's own entry is skipped, so nobody is offered a button to invite themselves.
    if (ally.account_id == f.snap.own_account_id) continue;
    // An ally counts as offline unless online_allies has an entry for the account; the colour, the
    // word and the button all follow from this one value.
    voice::PeerStatus status = voice::PeerStatus::offline;
    if (auto it = f.snap.online_allies.find(ally.account_id); it != f.snap.online_allies.end()) status = it->second.status;
    const Rgba colour = presence_colour(status);
    ImGui::PushID(static_cast<int>(ally.account_id));
    full_frame(kInnerFill, rgb(30, 42, 60), 6, 8, 8, 5, 5, [&] {
      const float top = ImGui::GetCursorScreenPos().y;
      centre_y(top, 24, line_h(11.5f));
      dot(11.5f, colour);
      ImGui::SameLine();
      centre_y(top, 24, line_h(12.5f));
      text_item(ally.nickname, 12.5f, kText);
      ImGui::SameLine();
      centre_y(top, 24, line_h(11.0f));
      text_item(presence_word(status, t), 11.0f, colour);
      const bool enabled = status != voice::PeerStatus::offline && f.connected();
      // The button is laid out before it is shown because align_right needs its width first;
      // theme::show then draws it and reports the click.
      const theme::StyledButton b = theme::styled_button(
          t[vt::invite], enabled ? theme::ButtonKind::current : theme::ButtonKind::neutral, 82, 24, 11.0f, enabled);
      align_right(theme::styled_button_width(b));
      centre_y(top, 24, 24);
      if (theme::show(b).clicked) f.send(voice::command::CallPlayer{ally.account_id});
    });
    ImGui::PopID();
    theme::add_space(4);
  }
}

// ---------------------------------------------------------------- active room

void voice_room_section(VoiceFrame& f) {
  const auto& t = f.texts;
  // The caller must draw this section only while the snapshot has a current room, since it is
  // dereferenced without a test.
  const voice::RoomInfo& room = *f.snap.current_room;
  const bool owner = room.owner_account_id == f.snap.own_account_id;
  const bool is_private = room.kind == voice::RoomKind::private_room;
  // Title row.
  const float title_top = ImGui::GetCursorScreenPos().y;
  centre_y(title_top, 26, line_h(14.0f, FontFamily::semibold));
  text_item(room.title, 14.0f, kText, false, FontFamily::semibold);
  ImGui::SameLine();
  centre_y(title_top, 26, theme::badge_size("M", 10.5f).y);
  // The room kind is tested before the lock, so a room that is not private gets the team badge
  // whatever is_locked says.
  if (!is_private) {
    badge_item(t[vt::kind_team], kBlue, rgb(24, 50, 66), kBlue, 10.5f);
  } else if (room.is_locked) {
    badge_item(t[vt::kind_locked], kCopperLight, rgb(44, 28, 22), kCopperLight, 10.5f);
  } else {
    badge_item(t[vt::kind_invite_only], kGreen, rgb(12, 42, 34), kGreen, 10.5f);
  }
  {
    const theme::StyledButton leave =
        theme::styled_button(t[vt::leave], theme::ButtonKind::danger, 68, 26, 11.5f, true);
    // Locking is offered only to the owner of a private room. The lock button is still built for
    // others, but it is neither measured nor shown.
    const bool lock_shown = owner && is_private;
    const theme::StyledButton lock = theme::styled_button(room.is_locked ? t[vt::unlock] : t[vt::lock],
                                                          theme::ButtonKind::neutral, 76, 26, 11.5f, true);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // Both buttons are reserved as one block. With widths of 68 and 76 and a spacing of 8, an
    // owner's block is 152 wide and anyone else's is 68.
    align_right(theme::styled_button_width(leave) + (lock_shown ? theme::styled_button_width(lock) + spacing : 0.0f));
    centre_y(title_top, 26, 26);
    if (lock_shown) {
      // Asks for the opposite of the snapshot's state; the label and the badge switch when the
      // snapshot reports the new one.
      if (theme::show(lock).clicked) f.send(voice::command::SetRoomLock{!room.is_locked});
      ImGui::SameLine();
      // SameLine returns the cursor to the top of the previous item's line, so each further item
      // in a row has to be centred again.
      centre_y(title_top, 26, 26);
    }
    if (theme::show(leave).clicked) f.send(voice::command::LeaveRoom{});
  }
  theme::add_space(8);
  // Members.
  for (const voice::RoomMemberInfo& m : room.members) {
    // Mute wins over speech: a member flagged as both gets the plain border, the red dot and the
    // muted word.
    const bool speaking = m.is_speaking && !m.is_muted;
    ImGui::PushID(static_cast<int>(m.account_id));
    full_frame(kInnerFill, speaking ? kGreen : rgb(32, 45, 64), 6, 8, 8, 5, 5, [&] {
      const float top = ImGui::GetCursorScreenPos().y;
      // The player's own row has no slider or button, so it is only as high as the name; the other
      // rows leave 22 for the controls.
      const float row_h = m.account_id == f.snap.own_account_id ? line_h(12.5f, FontFamily::semibold) : 22.0f;
      centre_y(top, row_h, line_h(12.0f));
      dot(12.0f, m.is_muted ? kRed : (m.is_speaking ? rgb(163, 230, 53) : kGreen));
      ImGui::SameLine();
      centre_y(top, row_h, line_h(12.5f, FontFamily::semibold));
      text_item(m.nickname, 12.5f, kText, false, FontFamily::semibold);
      auto word = [&](std::string_view text, Rgba colour) {
        ImGui::SameLine();
        centre_y(top, row_h, line_h(10.5f));
        text_item(text, 10.5f, colour);
      };
      if (m.account_id == room.owner_account_id) word(t[vt::owner], kCopperLight);
      if (m.is_muted) {
        word(t[vt::muted], kRed);
      } else if (m.is_speaking) {
        word(t[vt::speaking], rgb(163, 230, 53));
      }
      // Returns from the frame's body only, so PopID and the spacing after it still run and the
      // loop goes on. It also means that owners never get a remove button for themselves.
      if (m.account_id == f.snap.own_account_id) return;
      const bool kick = owner && is_private;
      const theme::StyledButton x = theme::styled_button(t[vt::remove], theme::ButtonKind::danger, 24, 22, 12.0f, true);
      const float spacing = ImGui::GetStyle().ItemSpacing.x;
      auto it = f.working.peer_volumes.find(m.account_id);
      // A member without a stored volume shows as 100%. Nothing is stored for them until the
      // slider moves, so merely drawing the row adds no entry to the map.
      std::uint32_t p = it == f.working.peer_volumes.end() ? 100 : percent_of(it->second);
      const std::string shown = std::to_string(p) + "%";
      const float shown_w = theme::text_width(shown, FontFamily::proportional, 10.5f);
      // The sum must match what is drawn below: the percent text, a gap, the 76 wide slider and,
      // for the owner of a private room, another gap and the remove button. Change a width in both
      // places or the row no longer ends at the right edge.
      align_right(shown_w + spacing + 76.0f + (kick ? spacing + theme::styled_button_width(x) : 0.0f));
      centre_y(top, row_h, line_h(10.5f));
      text_item(shown, 10.5f, kMuted);
      ImGui::SameLine();
      centre_y(top, row_h, theme::current_style().spacing.interact_size.y);
      // The member's own id scope keeps the sliders apart.
      bool moved = false;
      theme::numeric_slider(theme::NumericRange{0, 200, 1}, 76.0f, p, moved);
      if (moved) {
        // The slider works in whole percent and the setting in linear factors, so 150 is stored as
        // 1.5.
        f.working.peer_volumes[m.account_id] = static_cast<float>(p) / 100.0F;
        // Sliders in this file raise deferred, while combos, mode buttons and toggles raise
        // changed; a new control should follow the same split.
        f.flags.deferred = true;
      }
      if (kick) {
        ImGui::SameLine();
        centre_y(top, row_h, 22);
        if (theme::show(x).clicked) f.send(voice::command::KickMember{m.account_id});
      }
    });
    ImGui::PopID();
    theme::add_space(4);
  }
  // Save the others as a group.
  if (room.members.size() > 1) {
    theme::add_space(4);
    ImGui::SetNextItemWidth(std::max(ImGui::GetContentRegionAvail().x - 96.0f, 110.0f));
    ImGui::InputTextWithHint("##voice_group_name", std::string(t[vt::group_name_hint]).c_str(), &f.state.group_name_input);
    ImGui::SameLine();
    if (button(t[vt::save], theme::ButtonKind::current, 88, 26, 11.5f, true)) {
      std::vector<std::uint32_t> ids;
      for (const auto& m : room.members) {
        if (m.account_id != f.snap.own_account_id) ids.push_back(m.account_id);
      }
      std::string name = trimmed(f.state.group_name_input);
      // A blank name falls back to the room's title, so a group can be saved without typing one.
      if (name.empty()) name = room.title;
      f.send(voice::command::SaveGroup{std::move(name), std::move(ids)});
      f.state.group_name_input.clear();
    }
  }
}

// ---------------------------------------------------------------- contacts and squads

void voice_contacts_section(VoiceFrame& f) {
  const auto& t = f.texts;
  const bool connected = f.connected();
  // Tabs row.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, ImGui::GetStyle().ItemSpacing.y));
  // The click is handled before the body is chosen further down, so the new tab's content appears
  // in the same frame.
  if (button(counted(t[vt::recent], f.snap.contacts.size()),
             f.state.contacts_tab == 0 ? theme::ButtonKind::current : theme::ButtonKind::neutral, 104, 26, 11.5f, true))
    f.state.contacts_tab = 0;
  ImGui::SameLine();
  if (button(counted(t[vt::groups], f.snap.saved_groups.size()),
             f.state.contacts_tab == 1 ? theme::ButtonKind::confirm : theme::ButtonKind::neutral, 104, 26, 11.5f, true))
    f.state.contacts_tab = 1;
  {
    const theme::StyledButton refresh =
        theme::styled_button(t[vt::refresh], theme::ButtonKind::neutral, 76, 26, 11.0f, connected);
    align_right(theme::styled_button_width(refresh));
    if (theme::show(refresh).clicked) f.send(voice::command::RefreshContacts{});
  }
  // Popped before the first early return below; moving it further down would leave the style stack
  // unbalanced on those paths.
  ImGui::PopStyleVar();
  theme::add_space(8);

  // Any value other than 1 falls through to the recent contacts.
  if (f.state.contacts_tab == 1) {
    if (f.snap.saved_groups.empty()) {
      note_box(t[vt::no_groups]);
      return;
    }
    for (const voice::SavedGroupInfo& g : f.snap.saved_groups) {
      ImGui::PushID(static_cast<int>(g.group_id));
      full_frame(kInnerFill, rgb(66, 76, 98), 6, 9, 9, 7, 7, [&] {
        const float top = ImGui::GetCursorScreenPos().y;
        centre_y(top, 24, line_h(12.5f, FontFamily::semibold));
        text_item(g.name, 12.5f, kText, false, FontFamily::semibold);
        const theme::StyledButton x =
            theme::styled_button(t[vt::remove], theme::ButtonKind::danger, 24, 24, 12.0f, true);
        const theme::StyledButton call =
            theme::styled_button(t[vt::call], theme::ButtonKind::confirm, 82, 24, 11.0f, connected);
        // Both buttons are built above so that their widths are known here, before either is
        // drawn.
        align_right(theme::styled_button_width(call) + ImGui::GetStyle().ItemSpacing.x + theme::styled_button_width(x));
        centre_y(top, 24, 24);
        // Calling a squad creates a room under the group's name and passes the group id, with the
        // contact list left empty. It needs a connection, whereas the remove button stays enabled
        // without one.
        if (theme::show(call).clicked) f.send(voice::command::CreateRoom{g.name, {}, g.group_id});
        ImGui::SameLine();
        centre_y(top, 24, 24);
        if (theme::show(x).clicked) f.send(voice::command::DeleteGroup{g.group_id});
        theme::add_space(4);
        WrapRow row(6, 3);
        for (const auto& m : g.members) {
          const std::string chip = "● " + m.nickname;
          // Must be measured with the same font and size as the text drawn next, or chips would
          // wrap too early or run past the edge.
          row.next(theme::text_width(chip, FontFamily::proportional, 11.5f));
          text_item(chip, 11.5f, presence_colour(m.status));
        }
      });
      ImGui::PopID();
      theme::add_space(4);
    }
    return;
  }

  // Recent.
  if (!f.state.selected_contacts.empty()) {
    if (button(t[vt::start_room], theme::ButtonKind::primary, 124, 26, 11.5f, connected)) {
      const std::vector<std::uint32_t> ids(f.state.selected_contacts.begin(), f.state.selected_contacts.end());
      // The name comes from the field that voice_private_room_section draws, and it may be empty.
      f.send(voice::command::CreateRoom{trimmed(f.state.room_name_input), ids, std::nullopt});
    }
    ImGui::SameLine();
    if (button(t[vt::save_group], theme::ButtonKind::confirm, 92, 26, 11.5f, connected)) {
      const std::vector<std::uint32_t> ids(f.state.selected_contacts.begin(), f.state.selected_contacts.end());
      std::string name = trimmed(f.state.group_name_input);
      // With three contacts ticked and no name typed, the squad text followed by " (3)" becomes
      // the name.
      if (name.empty()) name = counted(t[vt::squad], ids.size());
      f.send(voice::command::SaveGroup{std::move(name), ids});
      f.state.group_name_input.clear();
      // The ids were copied above, so the command does not depend on this set. The two buttons
      // disappear from the next frame on.
      f.state.selected_contacts.clear();
    }
    theme::add_space(6);
  }
  if (f.snap.contacts.empty()) {
    note_box(t[vt::no_recent]);
    return;
  }
  for (const voice::ContactEntry& c : f.snap.contacts) {
    ImGui::PushID(static_cast<int>(c.account_id));
    full_frame(kInnerFill, rgb(30, 42, 60), 6, 8, 8, 5, 5, [&] {
      const float top = ImGui::GetCursorScreenPos().y;
      const float row_h = ImGui::GetFrameHeight();
      // ImGui flips this local copy; the set is updated only when the checkbox reports a click, so
      // it stays the single record of what is ticked.
      bool ticked = f.state.selected_contacts.contains(c.account_id);
      const std::string box_id = "##contact_pick_" + std::to_string(c.account_id);
      if (ImGui::Checkbox(box_id.c_str(), &ticked)) {
        if (ticked)
          f.state.selected_contacts.insert(c.account_id);
        else
          f.state.selected_contacts.erase(c.account_id);
      }
      ImGui::SameLine();
      centre_y(top, row_h, line_h(11.0f));
      dot(11.0f, presence_colour(c.status));
      ImGui::SameLine();
      centre_y(top, row_h, line_h(12.0f, FontFamily::semibold));
      text_item(c.nickname, 12.0f, kText, false, FontFamily::semibold);
      ImGui::SameLine();
      centre_y(top, row_h, line_h(10.5f));
      text_item(std::string(presence_word(c.status, t)) + " • " + voice_time_ago(c.last_talked_at, f.unix_now) + " • ×" +
                    std::to_string(c.total_calls),
                10.5f, kMuted);
      const bool enabled = c.status != voice::PeerStatus::offline && connected;
      const theme::StyledButton inv = theme::styled_button(
          t[vt::invite], enabled ? theme::ButtonKind::current : theme::ButtonKind::neutral, 76, 23, 11.0f, enabled);
      align_right(theme::styled_button_width(inv));
      centre_y(top, row_h, 23);
      if (theme::show(inv).clicked) f.send(voice::command::CallPlayer{c.account_id});
    });
    ImGui::PopID();
    theme::add_space(4);
  }
}

// ---------------------------------------------------------------- audio settings

namespace {

// A key chip and its action word; `row` places the pair.
void key_chip(WrapRow& row, std::string_view key, std::string_view word) {
  // The 10 is the two side margins of 5 and the 2 is the stroke of 1 on both sides, as set in the
  // frame style below. A key text 14 wide thus makes a chip 26 wide.
  const float chip_w = theme::text_width(key, FontFamily::monospace, 10.5f) + 10.0f + 2.0f;
  row.next(chip_w + 4.0f + theme::text_width(word, FontFamily::proportional, 11.0f));
  // The group makes chip and word count as one layout item, so whatever is placed next on the line
  // goes after the word. The gap of 4 between them must equal the 4 in the width passed to
  // row.next.
  ImGui::BeginGroup();
  theme::FrameStyle fs;
  fs.fill = rgb(17, 25, 39);
  fs.stroke = {1.0f, rgb(66, 76, 98)};
  fs.corner_radius = 4;
  fs.margin_left = fs.margin_right = 5;
  fs.margin_top = fs.margin_bottom = 1;
  theme::frame(fs, [&] { text_item(key, 10.5f, kBlue, false, FontFamily::monospace); });
  ImGui::SameLine(0.0f, 4.0f);
  text_item(word, 11.0f, kMuted);
  ImGui::EndGroup();
}

}  // namespace

void voice_audio_section(VoiceFrame& f) {
  const auto& t = f.texts;
  VoiceWorking& w = f.working;
  const float W = ImGui::GetContentRegionAvail().x;
  // Microphone row.
  const float microphone_top = row_label(t[vt::microphone]);
  {
    // Leaves 155 for the label and the refresh button, within limits: W = 300 gives 145, W = 400
    // is capped at 185 and W = 240 is raised to 100.
    const float combo_w = std::clamp(W - 155.0f, 100.0f, 185.0f);
    // Disabled while pending_scan is set, so a second device scan cannot be requested from here
    // during the first.
    const theme::StyledButton refresh =
        theme::styled_button(t[vt::refresh], theme::ButtonKind::neutral, 66, 23, 10.5f, !f.state.pending_scan);
    align_right(combo_w + ImGui::GetStyle().ItemSpacing.x + theme::styled_button_width(refresh));
    // Zero heights put the combo exactly at the row's top; it is a full frame high, and the label
    // was centred on that height.
    centre_y(microphone_top, 0, 0);
    if (device_combo("##voice_in_dev", combo_w, w.input_device, f.state.input_devices, t[vt::system_default])) {
      // A device pick raises devices_changed on top of changed, unlike the other settings here, so
      // the caller can tell it apart.
      f.flags.devices_changed = true;
      f.flags.changed = true;
    }
    ImGui::SameLine();
    centre_y(microphone_top, ImGui::GetFrameHeight(), 23);
    if (theme::show(refresh).clicked) voice_request_device_list(f.state, f.deps, f.now);
  }
  theme::add_space(4);
  // Output row.
  const float output_top = row_label(t[vt::output]);
  {
    const float combo_w = std::clamp(W - 96.0f, 110.0f, 220.0f);
    align_right(combo_w);
    centre_y(output_top, 0, 0);
    if (device_combo("##voice_out_dev", combo_w, w.output_device, f.state.output_devices, t[vt::system_default])) {
      f.flags.devices_changed = true;
      f.flags.changed = true;
    }
  }
  theme::add_space(8);
  // Mode row.
  {
    // Two equal halves around the gap of 10: W = 330 gives 160 each, and neither half gets
    // narrower than 80.
    const float mode_w = std::max(80.0f, (W - 10.0f) * 0.5f);
    // The button call has to stay on the left of the &&, as it also draws the button; with w.ptt
    // first, the button would vanish in voice activation mode. The w.ptt test keeps a click on the
    // active mode from raising changed.
    if (button(t[vt::mode_vad], w.ptt ? theme::ButtonKind::neutral : theme::ButtonKind::primary, mode_w, 26, 11.5f,
               true) &&
        w.ptt) {
      w.ptt = false;
      f.flags.changed = true;
    }
    ImGui::SameLine(0.0f, 10.0f);
    if (button(t[vt::mode_ptt], w.ptt ? theme::ButtonKind::primary : theme::ButtonKind::neutral, mode_w, 26, 11.5f,
               true) &&
        !w.ptt) {
      w.ptt = true;
      f.flags.changed = true;
    }
  }
  theme::add_space(6);
  // The mode buttons above have already updated w.ptt, so this row switches between key and
  // threshold in the frame of the click.
  if (w.ptt) {
    const float ptt_key_top = row_label(t[vt::ptt_key]);
    align_right(140.0f);
    centre_y(ptt_key_top, 0, 0);
    ImGui::SetNextItemWidth(140.0f);
    const ImGuiID combo_id = ImGui::GetID("##voice_ptt_vk");
    const bool open = ImGui::BeginCombo("##voice_ptt_vk", std::string(ptt_key_name(w.ptt_vk)).c_str());
    report_item_label(combo_id, "##voice_ptt_vk");
    if (open) {
      for (const auto& k : kPttKeys) {
        if (ImGui::Selectable(std::string(k.name).c_str(), k.code == w.ptt_vk)) {
          w.ptt_vk = k.code;
          f.flags.changed = true;
        }
      }
      ImGui::EndCombo();
    }
  } else if (theme::slider_row_f32(t[vt::vad_threshold], w.vad_threshold_db, -75.0F, -15.0F, " dB", 1.0)) {
    // The threshold is edited directly in dB, from -75 to -15, without the percent conversion used
    // for the two gains below.
    f.flags.deferred = true;
  }
  {
    // The slider edits a whole-percent copy and writes back only when moved, so drawing never
    // rounds the stored gain. A gain of 1.25 shows as 125, and moving to 130 stores 1.3.
    std::uint32_t p = percent_of(w.mic_gain);
    if (theme::slider_row_u32(t[vt::mic_gain], p, 25, 300, "%", 5.0)) {
      w.mic_gain = static_cast<float>(p) / 100.0F;
      f.flags.deferred = true;
    }
  }
  {
    std::uint32_t p = percent_of(w.speaker_volume);
    if (theme::slider_row_u32(t[vt::master_volume], p, 0, 200, "%", 5.0)) {
      w.speaker_volume = static_cast<float>(p) / 100.0F;
      f.flags.deferred = true;
    }
  }
  theme::add_space(6);
  if (theme::toggle_row(t[vt::auto_join], std::nullopt, std::nullopt, w.team_auto_join).changed) f.flags.changed = true;
  if (theme::toggle_row(t[vt::noise_suppression], std::nullopt, std::nullopt, w.rnnoise).changed) f.flags.changed = true;
  if (theme::toggle_row(t[vt::audio_cues], std::nullopt, std::nullopt, w.audio_cues).changed) f.flags.changed = true;
  theme::add_space(6);
  // The overlay pointer may be null, so it is tested before each use in this function.
  if (f.overlay && f.overlay->voice_banner_edit_active()) {
    full_frame(rgb(44, 28, 22), kCopper, 6, 8, 8, 5, 5, [&] { text_item(t[vt::banner_edit_note], 11.0f, kCopperLight, true); });
    theme::add_space(4);
  }
  text_item(t[vt::banner_note], 11.0f, kMuted, true);
  // The reset button exists only while a custom position is in force; clearing the flag below
  // removes it from the next frame.
  if (w.custom_banner) {
    if (button(t[vt::reset_banner], theme::ButtonKind::neutral, 155, 22, 11.0f, true)) {
      w.custom_banner = false;
      f.flags.reset_banner = true;
      // Moves the live overlay at once if there is one; the flags are raised either way, so the
      // reset reaches the caller without an overlay too.
      if (f.overlay) f.overlay->set_voice_banner_position(-1.0F, -1.0F);
      f.flags.changed = true;
    }
  }
  theme::add_space(8);
  // Hotkey strip.
  full_frame(kInnerFill, rgb(30, 42, 60), 6, 8, 8, 6, 6, [&] {
    WrapRow row(10, 4);
    key_chip(row, "F8", t[vt::hotkey_accept]);
    key_chip(row, "F9", t[vt::hotkey_decline]);
    key_chip(row, "F10", t[vt::hotkey_mute]);
    // The talk key has a chip only in push-to-talk mode, and it follows a key picked earlier in
    // this same frame.
    if (w.ptt) key_chip(row, ptt_key_name(w.ptt_vk), t[vt::hotkey_talk]);
  });
}

}  // namespace kestrom::gui::voice_draw
