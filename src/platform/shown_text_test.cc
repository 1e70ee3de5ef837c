#include "platform/shown_text.h"

#include <gtest/gtest.h>

#include <string>

namespace quenbrastile::platform {
namespace {

constexpr auto kAscii = TextCharacters::kAscii;
constexpr auto kUtf8 = TextCharacters::kUtf8;

TEST(ShownText, SpellsOutWhatCouldSteerATerminalAndShowsTheRest) {
  const struct {
    std::string text;
    TextCharacters characters;
    std::string shown;
  } cases[] = {
      {"Quenbrastile.ssc", kAscii, "Quenbrastile.ssc"},
      {"C:\\Users\\me", kAscii, "C:\\Users\\me"},
      // An OSC 52 clipboard write and a screen clear inside a link's target.
      {"/nonexist/\x1b]52;c;aGk=\a\x1b[2J/x", kUtf8, "/nonexist/\\x1b]52;c;aGk=\\x07\\x1b[2J/x"},
      {"\x1b]0;pwned\a", kAscii, "\\x1b]0;pwned\\x07"},
      {std::string("a\0b\tc\nd\re\x7f", 10), kUtf8, "a\\x00b\\x09c\\x0ad\\x0de\\x7f"},
      // UTF-8 shown as it is where the characters are UTF-8, and spelled out
      // byte by byte where they are not.
      {"Zo\xc3\xab/\xe6\x97\xa5\xe6\x9c\xac", kUtf8, "Zo\xc3\xab/\xe6\x97\xa5\xe6\x9c\xac"},
      {"Zo\xc3\xab", kAscii, "Zo\\xc3\\xab"},
      {"\xef\xbc\x95", kUtf8, "\xef\xbc\x95"},  // a full-width digit
      {"\xf0\x9f\x9a\x80", kUtf8, "\xf0\x9f\x9a\x80"},
      // C1 controls, valid UTF-8 as U+009B (CSI) is, and as single bytes.
      {"\xc2\x9b"
       "2J",
       kUtf8, "\\xc2\\x9b2J"},
      {"\x9b"
       "2J",
       kUtf8, "\\x9b2J"},
      // Reordering and line-breaking characters: RLO, LRI, the line separator.
      {"a\xe2\x80\xae"
       "b\xe2\x81\xa6"
       "c\xe2\x80\xa8",
       kUtf8, "a\\xe2\\x80\\xaeb\\xe2\\x81\\xa6c\\xe2\\x80\\xa8"},
      // Invisible format characters (Cf): a byte-order mark inside an answer,
      // the zero-width space and joiner, the soft hyphen, the word joiner, a
      // tag, the last Egyptian format control; and their visible neighbours
      // (the not sign, the hair space, the object replacement character).
      {"\xef\xbb\xbf"
       "3",
       kUtf8, "\\xef\\xbb\\xbf3"},
      {"a\xe2\x80\x8b"
       "b\xe2\x80\x8d"
       "c",
       kUtf8, "a\\xe2\\x80\\x8bb\\xe2\\x80\\x8dc"},
      {"ex\xc2\xad"
       "tras\xe2\x81\xa0",
       kUtf8, "ex\\xc2\\xadtras\\xe2\\x81\\xa0"},
      {"\xf3\xa0\x81\x81\xf0\x93\x90\xbf", kUtf8, "\\xf3\\xa0\\x81\\x81\\xf0\\x93\\x90\\xbf"},
      {"\xc2\xac\xe2\x80\x8a\xef\xbf\xbc", kUtf8, "\xc2\xac\xe2\x80\x8a\xef\xbf\xbc"},
      // Not UTF-8: a lone continuation, a cut sequence, an overlong '/', a
      // surrogate, past U+10FFFF; the valid text after each stays as it is.
      {"\x80z", kUtf8, "\\x80z"},
      {"\xe6\x97z", kUtf8, "\\xe6\\x97z"},
      {"\xe6\x97", kUtf8, "\\xe6\\x97"},
      {"\xc0\xaf", kUtf8, "\\xc0\\xaf"},
      {"\xed\xa0\x80", kUtf8, "\\xed\\xa0\\x80"},
      {"\xf4\x90\x80\x80", kUtf8, "\\xf4\\x90\\x80\\x80"},
      {"\xff\xc3\xab", kUtf8, "\\xff\xc3\xab"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShownText(c.text, c.characters), c.shown) << c.text;
    // What it shows is shown the same again, so text spelled out once (an
    // answer in a failure's message) passes through the message's own
    // spelling unchanged.
    EXPECT_EQ(ShownText(c.shown, c.characters), c.shown) << c.text;
  }
}

TEST(ShownText, QuotingSpellsOutWhatWouldEndOrEscapeTheQuotes) {
  const struct {
    Quoting quoting;
    std::string shown;
  } cases[] = {
      {Quoting::kNone, "say \"x\" 'y' \\x1b C:\\a \xc3\xab"},
      {Quoting::kEscapes, "say \\x22x\\x22 \\x27y\\x27 \\x5cx1b C:\\x5ca \xc3\xab"},
      {Quoting::kDoubleQuotes, "say \\x22x\\x22 'y' \\x1b C:\\a \xc3\xab"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(ShownText("say \"x\" 'y' \\x1b C:\\a \xc3\xab", kUtf8, c.quoting), c.shown);
    // The message's line, shown whole again, leaves the quoted text as it is.
    EXPECT_EQ(ShownText(c.shown, kUtf8), c.shown) << "spelled out again";
  }
}

}  // namespace
}  // namespace quenbrastile::platform
