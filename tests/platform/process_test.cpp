/*
 * Checks that a probe's early exit still delivers its buffered output and exit code, and that
 * message boxes can be diverted to a function that records them.
 */
#include <gtest/gtest.h>

#include "platform/desktop/message_box.h"
#include "platform/process/process.h"
#include "probe.h"

namespace kestrom::test {
namespace {

TEST(Process, ExitFlushesOutputAndSkipsStaticDestructors) {
  auto child = start_probe({"exit-unflushed", "42"});
  ASSERT_TRUE(child);
  // "destructor ran" would come from a static object's destructor.
  EXPECT_EQ(read_all_lines(*child), std::vector<std::string>{"unflushed"});
  EXPECT_EQ(child->wait(30s), 42);
}

// The sink is a plain function without state, so it finds the test's vector through this pointer,
// which must be set before a box is shown.
std::vector<platform::MessageBoxRequest>* g_seen = nullptr;
void record(const platform::MessageBoxRequest& request) { g_seen->push_back(request); }

TEST(MessageBox, SinkReplacesTheBox) {
  std::vector<platform::MessageBoxRequest> seen;
  g_seen = &seen;
  platform::set_message_box_sink(record);
  platform::show_message_box({"Kestrom Overlay — Crash", "line one\nline two", platform::MessageIcon::error, false});
  platform::show_message_box({"Kestrom Overlay — Уже запущена", "text", platform::MessageIcon::warning, true});
  // The sink is removed before g_seen becomes null, because record follows the pointer without
  // checking it.
  platform::set_message_box_sink(nullptr);
  g_seen = nullptr;
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[0].caption, "Kestrom Overlay — Crash");
  EXPECT_EQ(seen[0].text, "line one\nline two");
  EXPECT_EQ(seen[0].icon, platform::MessageIcon::error);
  EXPECT_FALSE(seen[0].topmost);
  EXPECT_EQ(seen[1].caption, "Kestrom Overlay — Уже запущена");
  EXPECT_TRUE(seen[1].topmost);
}

}  // namespace
}  // namespace kestrom::test
