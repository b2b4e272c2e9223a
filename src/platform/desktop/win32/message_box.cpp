#include "platform/desktop/message_box.h"

#include <windows.h>

#include <atomic>

#include "platform/win32/wide.h"

namespace kestrom::platform {

namespace {
std::atomic<MessageBoxSink> g_sink{nullptr};
}

void show_message_box(const MessageBoxRequest& request) {
  if (MessageBoxSink sink = g_sink.load()) {
    sink(request);
    return;
  }
  UINT style = MB_OK;
  switch (request.icon) {
    case MessageIcon::information: style |= MB_ICONINFORMATION; break;
    case MessageIcon::warning: style |= MB_ICONWARNING; break;
    case MessageIcon::error: style |= MB_ICONERROR; break;
  }
  if (request.topmost) style |= MB_TOPMOST | MB_SETFOREGROUND;
  MessageBoxW(nullptr, win::widen(request.text).c_str(), win::widen(request.caption).c_str(), style);
}

void set_message_box_sink(MessageBoxSink sink) { g_sink.store(sink); }

void message_beep_warning() { MessageBeep(MB_ICONWARNING); }

}  // namespace kestrom::platform
