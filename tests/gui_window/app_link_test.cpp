// The loops' events reach the settings window through the start-up's link: log lines go to
// the process log before the window exists, to the window's channel as Log and Refresh
// (each with a repaint) while it does, and nowhere after it has gone.
#include <gtest/gtest.h>

#include "app/tray/settings_window_start.h"

namespace kestrom::test {
namespace {

TEST(SettingsWindowLink, CarriesTheLoopsEventsToTheWindow) {
  auto link = app::make_settings_window_link();
  const app::GuiEventSink sink = app::settings_window_sink(link);
  app::send_log(sink, "before the window");  // to the process log

  auto [sender, receiver] = gui::make_gui_event_channel();
  auto scheduler = std::make_shared<gui::RepaintScheduler>();
  gui::RepaintHandle repaint = gui::make_repaint_handle();
  repaint->attach(scheduler);
  app::attach_settings_window_link(*link, sender, repaint);
  app::send_log(sink, "battle started");
  app::send_wake(sink);
  EXPECT_TRUE(scheduler->due(scheduler->now()));
  auto first = receiver.try_recv();
  ASSERT_TRUE(first);
  ASSERT_TRUE(std::holds_alternative<gui::events::Log>(*first));
  EXPECT_EQ(std::get<gui::events::Log>(*first).text, "battle started");
  auto second = receiver.try_recv();
  ASSERT_TRUE(second);
  EXPECT_TRUE(std::holds_alternative<gui::events::Refresh>(*second));
  EXPECT_FALSE(receiver.try_recv());

  app::detach_settings_window_link(*link);
  app::send_log(sink, "after");
  EXPECT_FALSE(receiver.try_recv());
  repaint->detach();
}

}  // namespace
}  // namespace kestrom::test
