#pragma once
// Modal message boxes. On Linux without a display the message goes to the standard error
// stream instead.
#include <string>

namespace kestrom::platform {

enum class MessageIcon { information, warning, error };

struct MessageBoxRequest {
  std::string caption;
  std::string text;
  MessageIcon icon = MessageIcon::information;
  bool topmost = false;  // MB_TOPMOST | MB_SETFOREGROUND
};

// Shows the box and waits until the user closes it.
void show_message_box(const MessageBoxRequest& request);

// Test harnesses replace the box with their own sink (nothing else can reach this).
using MessageBoxSink = void (*)(const MessageBoxRequest& request);
void set_message_box_sink(MessageBoxSink sink);

// The warning sound played before an "already running" box.
void message_beep_warning();

}  // namespace kestrom::platform
