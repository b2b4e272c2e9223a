/*
 * Checks how text is cut into plain runs and emoji clusters, on UTF-8 text through
 * split_emoji_runs and by index into UTF-32 text through emoji_cluster_end.
 */
#include "common/text/emoji_text.h"

#include <gtest/gtest.h>

namespace kestrom::text {
namespace {

TEST(EmojiText, SplitsATextIntoPlainRunsAndEmojiClusters) {
  struct Case {
    std::string text;
    std::vector<std::pair<std::string, bool>> runs;
  };
  // Neighbouring plain characters share one run, but two separate emoji give two runs. U+200D
  // joins its neighbours into one cluster. Flag letters pair from the left, so three of them give
  // a flag and a single letter that still counts as emoji.
  const std::vector<Case> cases{
      {"", {}},
      {"Plain_Name", {{"Plain_Name", false}}},
      {"[\U0001F525ACE] Tank", {{"[", false}, {"\U0001F525", true}, {"ACE] Tank", false}}},
      {"\u2620\uFE0F", {{"\u2620\uFE0F", true}}},                        // with its variation selector
      {"a\U0001F44D\U0001F3FDb", {{"a", false}, {"\U0001F44D\U0001F3FD", true}, {"b", false}}},  // skin tone
      {"\U0001F468\u200D\U0001F469\u200D\U0001F467", {{"\U0001F468\u200D\U0001F469\u200D\U0001F467", true}}},
      {"\U0001F1FA\U0001F1E6\U0001F1FA", {{"\U0001F1FA\U0001F1E6", true}, {"\U0001F1FA", true}}},  // one flag, one left
      {"1\u20E3 and 1", {{"1\u20E3", true}, {" and 1", false}}},         // a keycap; a bare digit is text
      {"x\U0001F600\U0001F600", {{"x", false}, {"\U0001F600", true}, {"\U0001F600", true}}},
      {"Союзник", {{"Союзник", false}}},
  };
  for (const Case& c : cases) {
    std::vector<std::pair<std::string, bool>> got;
    for (const EmojiRun& r : split_emoji_runs(c.text)) got.emplace_back(r.text, r.emoji);
    EXPECT_EQ(got, c.runs) << c.text;
  }
}

TEST(EmojiText, ClusterEnds) {
  const std::u32string s = U"a\U0001F525\uFE0Fb";
  EXPECT_EQ(emoji_cluster_end(s, 0), 0u);  // no emoji starts at a letter
  // The cluster holds indexes 1 and 2, so its end is 3. An end equal to the start means no
  // cluster.
  EXPECT_EQ(emoji_cluster_end(s, 1), 3u);
  EXPECT_EQ(emoji_cluster_end(s, 4), 4u);  // past the end
}

}  // namespace
}  // namespace kestrom::text
