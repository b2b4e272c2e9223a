// Pack covers: a picture from a stand-in of the maker's server arrives as one CoverLoaded
// with its exact size and becomes a texture; failures of every kind send nothing; a picture
// over 2048 per side is refused from its header, before any pixel is decoded.
#include <gtest/gtest.h>

#include "gui/window/cover_download.h"
#include "gui/toolkit/image_decode.h"
#include "gui_window/support/png_maker.h"
#include "gui_window/support/window_fixture.h"
#include "http_standin.h"
#include "net/url_rules.h"
#include "runtime/runtime.h"

namespace kestrom::test {
namespace {

using namespace gui;

// The span owns nothing, so the string has to outlive it. The callers pass named strings or
// members of a list that lives through the test.
std::span<const std::uint8_t> bytes_of(const std::string& s) {
  return {reinterpret_cast<const std::uint8_t*>(s.data()), s.size()};
}

// Every grey pixel becomes four bytes, so 3 x 2 gives 24. The first one has red 200 as in the
// source, and alpha 255 because the picture is opaque.
TEST(CoverImage, DecodesToStraightRgbaOfItsExactSize) {
  const std::string png = make_grey_png(3, 2, 8, 200);
  auto image = decode_image(bytes_of(png));
  ASSERT_TRUE(image) << image.error().message;
  EXPECT_EQ(image->width, 3);
  EXPECT_EQ(image->height, 2);
  ASSERT_EQ(image->rgba.size(), 3u * 2u * 4u);
  EXPECT_EQ(image->rgba[0], 200);
  EXPECT_EQ(image->rgba[3], 255);
}

TEST(CoverImage, RefusesWhatItShould) {
  struct Case {
    const char* name;
    std::string bytes;
    bool ok;
  };
  // The limit is on each side, not on the area: 16 x 2049 is refused although it holds barely more
  // pixels than the allowed 2048 x 16. 20000 x 20000 would need 1.6 GB once decoded. The cut
  // picture keeps its first 60 bytes, enough for the 33 bytes of signature and header, so it fails
  // in the pixel data and not on its size.
  const std::vector<Case> cases = {
      {"2048 per side is allowed", make_grey_png(2048, 16, 1), true},
      {"one pixel wider", make_grey_png(2049, 16, 1), false},
      {"one pixel taller", make_grey_png(16, 2049, 1), false},
      {"20000 x 20000", make_grey_png(20000, 20000, 1), false},
      {"empty", "", false},
      {"not a picture", "hello, this is text", false},
      {"cut short", make_grey_png(64, 64).substr(0, 60), false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(decode_image(bytes_of(c.bytes)).has_value(), c.ok);
  }
}

// Runs the real download task against a local server. The URL rules are global to the process, so
// SetUp narrows them to that server's host and port and TearDown puts the defaults back; otherwise
// later tests would inherit them.
class CoverDownload : public ::testing::Test {
 protected:
  void SetUp() override {
    net::set_url_rules_for_test({{"127.0.0.1"}, "http", server.port()});
    auto built = net::HttpClient::build({});
    ASSERT_TRUE(built);
    fetcher.client = *built;
    fetcher.url_allowed = [](std::string_view url) { return net::url_is_allowed(url); };
    fetcher.default_logo_url = server.url("/assets/logo.png");
  }
  void TearDown() override { net::set_url_rules_for_test(net::default_url_rules()); }

  // block_on returns once the task has finished, so whatever it sent is already queued and the
  // loop can stop at the first empty read without waiting.
  std::vector<GuiEvent> fetch(const std::string& url) {
    auto [sender, receiver] = make_gui_event_channel();
    RepaintHandle repaint = make_repaint_handle();
    runtime::block_on(fetch_cover_task(url, "pack7", sender, repaint, fetcher));
    std::vector<GuiEvent> out;
    while (auto e = receiver.try_recv()) out.push_back(std::move(*e));
    return out;
  }

  // Declared before the server because the handler reads it: members are destroyed in reverse
  // order, so the server is gone before this string is.
  std::string big_png = make_grey_png(20000, 20000, 1);
  HttpStandIn server{[this](const StandInRequest& r) {
    StandInReply reply;
    if (r.path == "/covers/ok.png") {
      reply.body = make_grey_png(40, 30);
    } else if (r.path == "/covers/huge.png") {
      reply.body = big_png;
    } else if (r.path == "/covers/text.png") {
      reply.body = "not a picture";
    } else if (r.path == "/covers/heavy.png") {
      // One byte over the limit, the smallest body that has to be refused.
      reply.body = std::string(kCoverBodyLimit + 1, 'x');
    } else {
      reply.status = 404;
      reply.body = "missing";
    }
    return reply;
  }};
  CoverFetcher fetcher;
};

TEST_F(CoverDownload, AValidPictureArrivesAsOneEventWithItsSize) {
  const auto events = fetch(server.url("/covers/ok.png"));
  ASSERT_EQ(events.size(), 1u);
  const auto& loaded = std::get<events::CoverLoaded>(events[0]);
  EXPECT_EQ(loaded.pack_key, "pack7");
  EXPECT_EQ(loaded.width, 40u);
  EXPECT_EQ(loaded.height, 30u);
  EXPECT_EQ(loaded.rgba.size(), 40u * 30u * 4u);

  // And the window turns it into the pack's texture.
  WindowFixture w;
  w.app->handle_event(events[0]);
  // The texture's name is the pack key behind a fixed prefix, which is how the "pack7" given to
  // the task is found again.
  EXPECT_TRUE(w.app->texture("sp_cover_pack7"));
}

TEST_F(CoverDownload, FailuresSendNothing) {
  struct Case {
    const char* name;
    std::string url;
    bool requested;
  };
  const std::vector<Case> cases = {
      {"status 404", server.url("/covers/none.png"), true},
      {"20000 x 20000 picture", server.url("/covers/huge.png"), true},
      {"not a picture", server.url("/covers/text.png"), true},
      {"body over 2 MiB", server.url("/covers/heavy.png"), true},
      {"address refused", "http://localhost:" + std::to_string(server.port()) + "/covers/ok.png", false},
      {"empty address", "", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = server.requests().size();
    EXPECT_TRUE(fetch(c.url).empty());
    EXPECT_EQ(server.requests().size() > before, c.requested);
  }
}

}  // namespace
}  // namespace kestrom::test
