// The latch that gives each press and each release of a button or key its own frame.
#include "gui/toolkit/input_latch.h"

#include <gtest/gtest.h>

namespace kestrom::gui {
namespace {

TEST(InputLatch, APressAndReleaseInOnePollTakeTwoFrames) {
  InputLatch latch;
  EXPECT_TRUE(latch.admit(InputSource::mouse_button, 0, true));
  EXPECT_FALSE(latch.admit(InputSource::mouse_button, 0, false)) << "the release would hide the press";
  EXPECT_FALSE(latch.admit(InputSource::mouse_button, 0, false)) << "still held until a frame starts";
  latch.frame_started();
  EXPECT_TRUE(latch.admit(InputSource::mouse_button, 0, false));
  // A second click in the same burst waits once more.
  EXPECT_FALSE(latch.admit(InputSource::mouse_button, 0, true));
  latch.frame_started();
  EXPECT_TRUE(latch.admit(InputSource::mouse_button, 0, true));
}

TEST(InputLatch, ButtonsAndKeysAreKeptApart) {
  struct Step {
    InputSource source;
    int code;
    bool down;
    bool admitted;
  };
  const Step steps[] = {
      {InputSource::mouse_button, 0, true, true},  {InputSource::mouse_button, 1, true, true},
      {InputSource::key, 0, true, true},           {InputSource::key, 13, true, true},
      {InputSource::key, 13, true, true},  // auto-repeat changes nothing
      {InputSource::mouse_button, 1, false, false}, {InputSource::key, 0, false, false},
      {InputSource::key, 65, false, true},  // a release of a key never seen pressed
  };
  InputLatch latch;
  for (const Step& s : steps) {
    SCOPED_TRACE(testing::Message() << (s.source == InputSource::key ? "key " : "button ") << s.code
                                    << (s.down ? " down" : " up"));
    EXPECT_EQ(latch.admit(s.source, s.code, s.down), s.admitted);
  }
}

}  // namespace
}  // namespace kestrom::gui
