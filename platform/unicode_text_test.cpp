/*
 * Checks compose_text against a table of texts and their NFC forms. It then feeds the same texts
 * to text_composer in pieces of one, two and three code units and expects the same result. This
 * exercises holding back a letter's trailing marks and a high surrogate cut off from its pair.
 */
#include "unicode_text.h"

#include <gtest/gtest.h>

#include <string>

namespace {

using quillon::compose_text;
using quillon::text_composer;

const struct {
  const char* what;
  std::u16string text;
  std::u16string composed;
} compositions[] = {
    {"acute after e", u"Cafe\u0301 ok", u"Caf\u00E9 ok"},
    {"two marks, stored out of order", u"a\u0323\u0302", u"\u1EAD"},  // dot below, then circumflex
    {"Cyrillic short i", u"\u0438\u0306", u"\u0439"},
    {"Hangul jamo", u"\u1112\u1161\u11AB", u"\uD55C"},
    {"a mark without a composed form", u"q\u0303", u"q\u0303"},
    {"a mark at the start", u"\u0301a", u"\u0301a"},
    {"a pair outside the basic plane", u"\U0001F600e\u0301", u"\U0001F600\u00E9"},
    {"a lone surrogate", std::u16string{u'a', char16_t(0xD800), u'e', u'\u0301'}, u"a\uFFFD\u00E9"},
    {"already composed", u"\u00E9t\u00E9", u"\u00E9t\u00E9"},
};

TEST(UnicodeText, LettersAndTheirMarksAreComposed) {
  for (const auto& c : compositions) EXPECT_EQ(compose_text(c.text), c.composed) << c.what;
}

// Pieces cut anywhere, between a letter and its marks or between Hangul jamo, compose as the
// whole text does.
TEST(UnicodeText, APieceAtATimeComposesAsTheWholeText) {
  for (const auto& c : compositions) {
    for (size_t size = 1; size <= 3; ++size) {
      text_composer composer;
      std::u16string out;
      // substr clamps at the end, so the last piece may be shorter than size. With pieces of 1
      // every surrogate pair is split, which exercises the held high surrogate.
      for (size_t at = 0; at < c.text.size(); at += size) composer.add(std::u16string_view(c.text).substr(at, size), out);
      composer.finish(out);
      EXPECT_EQ(out, c.composed) << c.what << ", pieces of " << size;
    }
  }
}

}  // namespace
