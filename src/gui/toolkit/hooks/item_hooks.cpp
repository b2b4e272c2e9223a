// The toolkit's test-engine hook functions, compiled into the toolkit library itself so that
// every program that links the toolkit has them. They forward to the sink stored in the
// context's test-engine slot.
#include "gui/toolkit/item_hooks.h"

#include <imgui.h>
#include <imgui_internal.h>

namespace {

kestrom::gui::ItemHookSink* sink_of(ImGuiContext* ctx) {
  return ctx == nullptr ? nullptr : static_cast<kestrom::gui::ItemHookSink*>(ctx->TestEngine);
}

}  // namespace

void ImGuiTestEngineHook_ItemAdd(ImGuiContext* ctx, const ImRect& bb, ImGuiID id) {
  if (auto* sink = sink_of(ctx)) sink->item_added(id, bb.Min.x, bb.Min.y, bb.Max.x, bb.Max.y);
}

void ImGuiTestEngineHook_ItemInfo(ImGuiContext* ctx, ImGuiID id, const char* label, ImGuiItemStatusFlags flags) {
  if (auto* sink = sink_of(ctx)) sink->item_info(id, label == nullptr ? "" : label, flags);
}

void ImGuiTestEngineHook_Log(ImGuiContext*, const char*, ...) {}

const char* ImGuiTestEngine_FindItemDebugLabel(ImGuiContext* ctx, ImGuiID id) {
  if (auto* sink = sink_of(ctx)) return sink->debug_label(id);
  return nullptr;
}

namespace kestrom::gui {

void set_item_hook_sink(ImGuiContext* context, ItemHookSink* sink) {
  if (context == nullptr) return;
  context->TestEngine = sink;
  context->TestEngineHookItems = sink != nullptr;
}

void report_item_label(std::uint32_t id, const char* label, int status_flags) {
  ImGuiContext* ctx = ImGui::GetCurrentContext();
  if (ctx == nullptr || !ctx->TestEngineHookItems) return;
  if (auto* sink = sink_of(ctx)) sink->item_info(id, label == nullptr ? "" : label, status_flags);
}

}  // namespace kestrom::gui
