#include "text_job.h"

#include <gtest/gtest.h>

#include <fstream>

#include "pdf_check.h"
#include "platform/test_home.h"

namespace {

using namespace quillon;
using namespace quillon::print_host;

constexpr char nul_message[] =
    "it holds NUL bytes, so it is not plain text (a word processor's document, say, is not printed: "
    "save it as plain text first)";
constexpr char utf16_message[] =
    "it looks like UTF-16 text without a byte-order mark (save it as UTF-8, or as UTF-16 with a "
    "byte-order mark)";

// A page of 10 columns and 3 rows at 72 dots per inch: half-inch (36-pixel) margins, a
// 6-pixel advance and 12-pixel lines.
page_geometry small_page() {
  page_geometry g;
  g.dpi_x = g.dpi_y = 72;
  g.width = 72 + 60;
  g.height = 72 + 36;
  return g;
}

// Each page's lines as "row:column:text".
std::vector<std::vector<std::string>> pages_of(const job& j, const monospace_face& face) {
  std::vector<std::vector<std::string>> pages;
  for (const job_step& s : j.steps) {
    if (s.kind == step_kind::page) pages.emplace_back();
    if (s.kind != step_kind::text_out) continue;
    const text_desc& t = j.texts[size_t(s.text)];
    LONG row = (t.glyphs[0].ptl.y - 36 - face.ascent) / 12;
    LONG column = (t.glyphs[0].ptl.x - 36) / face.advance;
    pages.back().push_back(std::to_string(row) + ":" + std::to_string(column) + ":" + utf8_from_utf16(t.text));
  }
  return pages;
}

TEST(TextJob, LinesWrapTabsAndPages) {
  using pages = std::vector<std::vector<std::string>>;
  const struct {
    std::string text;
    pages expected;
  } cases[] = {
      {"abc\ndef", {{"0:0:abc", "1:0:def"}}},
      {"0123456789AB", {{"0:0:0123456789", "1:0:AB"}}},
      {"a\tb", {{"0:0:a       b"}}},
      {"abcdefgh\tX", {{"0:0:abcdefgh", "1:0:      X"}}},  // a tab's spaces wrap with the line
      {"x\fy", {{"0:0:x"}, {"0:0:y"}}},
      {"1\n2\n3\n4\n", {{"0:0:1", "1:0:2", "2:0:3"}, {"0:0:4"}}},
      {"a  \n\n  b", {{"0:0:a", "2:0:  b"}}},
      {"bell\a!\r\n", {{"0:0:bell!"}}},
      {"\xF0\x9F\x98\x80", {{"0:0:\xEF\xBF\xBD"}}},
      {"", {{}}},
      {"end\f", {{"0:0:end"}}},
      {"\f\fz", {{}, {}, {"0:0:z"}}},  // each form feed ends a page, an empty one too
  };
  monospace_face face = realise_monospace_face(small_page(), 10);
  ASSERT_EQ(face.advance, 6);
  for (const auto& c : cases) {
    job j;
    std::string error;
    ASSERT_TRUE(make_text_job(c.text, small_page(), j, error)) << error;
    EXPECT_EQ(pages_of(j, face), c.expected) << c.text;
    ASSERT_TRUE(check_job_structure(j, error)) << error;
  }
}

TEST(TextJob, GlyphPositionsAdvanceByTheFixedPitch) {
  page_geometry a4;
  a4.dpi_x = a4.dpi_y = 300;
  a4.width = 2480;
  a4.height = 3508;
  job j;
  std::string error;
  ASSERT_TRUE(make_text_job("Hi!", a4, j, error));
  ASSERT_EQ(j.texts.size(), 1u);
  const text_desc& t = j.texts[0];
  ASSERT_EQ(t.glyphs.size(), 3u);
  EXPECT_EQ(t.char_inc, 25u);
  EXPECT_EQ(t.glyphs[1].ptl.x - t.glyphs[0].ptl.x, 25);
  EXPECT_EQ(t.glyphs[2].ptl.y, t.glyphs[0].ptl.y);
  EXPECT_TRUE(t.positions_visible);
  ASSERT_EQ(j.fonts.size(), 1u);
  EXPECT_EQ(j.fonts[0].family, u"Courier New");
  EXPECT_EQ(j.fonts[0].units_per_em, 2048);
  // 10 points at 300 dots per inch: an em of 41.67 pixels.
  EXPECT_NEAR(j.fonts[0].xform.eM22 * 2048, 41.667, 0.001);
}

// Bytes as an application reads them: a byte-order mark, else UTF-8 when they are UTF-8, else the
// ANSI code page.
TEST(TextJob, TextFilesAreDecodedAsApplicationsReadThem) {
  const struct {
    const char* code_page;
    std::string bytes;
    std::u16string text;
  } cases[] = {
      {"1252", "caf\xE9", u"caf\u00E9"},
      {"1252", "caf\xC3\xA9", u"caf\u00E9"},
      {"1252", "\xEF\xBB\xBF" "caf\xC3\xA9", u"caf\u00E9"},
      {"1252", std::string("\xFF\xFE" "a\0\xAC\x20", 6), u"a\u20AC"},
      {"1252", std::string("\xFE\xFF\0a\x20\xAC", 6), u"a\u20AC"},
      {"1252", std::string("\xFF\xFE" "a\0b", 5), u"a\uFFFD"},  // a unit cut off
      {"1252", "\xEF\xBB", u"\u00EF\u00BB"},                   // no whole mark: code page text
      {"1252", "a\x81", u"a\uFFFD"},                              // undefined in the code page
      {"1251", "\xCF\xF0", u"\u041F\u0440"},
      {"936", "\xD6\xD0", u"\u4E2D"},
      {"932", "\x83\x65", u"\u30C6"},
  };
  for (const auto& c : cases) {
    quillon::scoped_environment env;
    env.set("QUILLON_CODEPAGE", c.code_page);
    std::u16string text;
    std::string error;
    EXPECT_TRUE(decode_text_file(c.bytes, text, error)) << c.bytes;
    EXPECT_EQ(text, c.text) << c.bytes;
  }
  std::u16string text;
  std::string error;
  EXPECT_FALSE(decode_text_file(std::string("\xFF\xFE" "a\0\0\0", 6), text, error));
  EXPECT_EQ(error, nul_message);
}

// Text of a script that Courier New lacks here (Chinese, Japanese, Korean, Arabic, Thai) is set in
// the monospace face fontconfig gives for the code page's language; any other text in Courier New.
TEST(TextJob, TextIsSetInAFaceThatHoldsItsCharacters) {
  const struct {
    const char* code_page;
    std::u16string text;
    const char* face;
  } cases[] = {
      {"1252", u"caf\u00E9", "Courier New"},
      {"1252", u"\u4E2D\u6587", "Courier New"},  // the code page holds no Chinese
      {"936", u"plain", "Courier New"},
      {"936", u"\u4E2D\u6587", "Noto Sans Mono CJK SC"},
      {"950", u"\u4E2D\u6587", "Noto Sans Mono CJK TC"},
      {"932", u"\u30C6\u30AD", "Noto Sans Mono CJK JP"},
      {"949", u"\uD55C\uAE00", "Noto Sans Mono CJK KR"},
      {"932", u"\uFF83\uFF77\uFF7D\uFF84", "Noto Sans Mono CJK JP"},  // half-width katakana
      {"1256", u"\u0633\u0644\u0627\u0645", "DejaVu Sans Mono"},
      {"1256", u"plain caf\u00E9", "Courier New"},
      {"874", u"\u0E20\u0E32\u0E29\u0E32", "Tlwg Mono"},
      {"1255", u"\u05E9\u05DC\u05D5\u05DD", "Courier New"},  // Courier New holds Hebrew here
      {"1251", u"\u041F\u0440\u0438\u0432\u0435\u0442", "Courier New"},
  };
  for (const auto& c : cases) {
    quillon::scoped_environment env;
    env.set("QUILLON_CODEPAGE", c.code_page);
    EXPECT_EQ(text_face_for(c.text), c.face) << c.code_page;
  }
  // A wide character takes two columns.
  quillon::scoped_environment env;
  env.set("QUILLON_CODEPAGE", "936");
  job j;
  std::string error;
  ASSERT_TRUE(make_text_job(u"a\u4E2Db", small_page(), j, error)) << error;
  ASSERT_EQ(j.texts.size(), 1u);
  const std::vector<GLYPHPOS>& g = j.texts[0].glyphs;
  ASSERT_EQ(g.size(), 3u);
  EXPECT_EQ(g[2].ptl.x - g[1].ptl.x, 2 * (g[1].ptl.x - g[0].ptl.x));
  EXPECT_EQ(j.fonts[0].family, u"Noto Sans Mono CJK SC");
}

// A file with NUL bytes is no text: the message says so in a user's words, and that UTF-16
// without its byte-order mark is what it looks like when its NUL bytes say so.
TEST(TextJob, RefusesWhatIsNoTextSayingWhatItLooksLike) {
  const struct {
    const char* what;
    std::string bytes;
    const char* error;
  } cases[] = {
      {"a NUL among text", std::string("a\0b", 3), nul_message},
      {"UTF-16LE without a mark", std::string("h\0i\0\r\0\n\0", 8), utf16_message},
      {"UTF-16BE without a mark", std::string("\0h\0i\x4E\x2D", 6), utf16_message},
      {"an odd number of bytes", std::string("h\0i\0!", 5), nul_message},
      {"a zip archive, as a word processor's document is",
       std::string("PK\3\4\x14\0\0\0\x08\0\0\0!\0word/document.xml", 31), nul_message},
  };
  for (const auto& c : cases) {
    job j;
    std::string error;
    EXPECT_FALSE(make_text_job(c.bytes, small_page(), j, error)) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
    const std::string path = test_output_path("text_job/no_text.bin");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    text_file file;
    EXPECT_FALSE(file.open(path, error)) << c.what;
    EXPECT_TRUE(file.not_text()) << c.what;
    EXPECT_EQ(error, c.error) << c.what;
  }
}

TEST(TextJob, TinyPageStillHoldsALineOfACharacter) {
  page_geometry tiny;
  tiny.dpi_x = tiny.dpi_y = 300;
  tiny.width = tiny.height = 1;
  job j;
  std::string error;
  ASSERT_TRUE(make_text_job("ab", tiny, j, error));
  size_t pages = 0, lines = 0;
  for (const job_step& s : j.steps) {
    pages += s.kind == step_kind::page;
    lines += s.kind == step_kind::text_out;
  }
  EXPECT_EQ(pages, 2u);
  EXPECT_EQ(lines, 2u);
}

// The face's character map is looked up for the characters drawn, each once, not for the whole
// basic plane when the face is realised.
TEST(TextJob, TheFaceLooksUpOnlyTheCharactersDrawn) {
  page_geometry a4;
  a4.dpi_x = a4.dpi_y = 300;
  a4.width = 2480;
  a4.height = 3508;
  monospace_face face = realise_monospace_face(a4, 10);
  ASSERT_TRUE(face.glyphs) << "Courier New is installed for the tests";
  EXPECT_EQ(face.looked_up(), 0u);
  EXPECT_EQ(face.glyph_of(u'l'), 79u);
  EXPECT_EQ(face.glyph_of(u'1'), 20u);
  EXPECT_EQ(face.glyph_of(u'l'), 79u);
  EXPECT_EQ(face.looked_up(), 2u);
  EXPECT_EQ(face.glyph_of(u'\u4E2D'), 0u);  // not in the face
}

// A file read a piece at a time gives the characters the whole file gives, whatever the pieces
// cut: multi-byte characters, surrogate pairs and double-byte characters over many pieces.
TEST(TextJob, AFileReadInPiecesGivesEveryCharacter) {
  const struct {
    const char* name;
    const char* code_page;
    std::string sample;  // repeated to make the file
    std::u16string text;
    std::string mark;
  } cases[] = {
      {"utf8", "1252", "caf\xC3\xA9 \xF0\x9F\x98\x80\xE4\xB8\xAD\n", u"caf\u00E9 \U0001F600\u4E2D\n", ""},
      {"utf8-mark", "1252", "\xE2\x82\xAC" "1,", u"\u20AC1,", "\xEF\xBB\xBF"},
      {"latin1", "1252", "na\xEFve caf\xE9\t", u"na\u00EFve caf\u00E9\t", ""},
      {"sjis", "932", "\x83\x65\x83\x4C\x83\x58\x83\x67 ", u"\u30C6\u30AD\u30B9\u30C8 ", ""},
      {"utf16le", "1252", std::string("a\0=\xD8\x00\xDE", 6), u"a\U0001F600", "\xFF\xFE"},
      {"utf16be", "1252", std::string("\0a\xD8=\xDE\0", 6), u"a\U0001F600", "\xFE\xFF"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    quillon::scoped_environment env;
    env.set("QUILLON_CODEPAGE", c.code_page);
    std::string bytes = c.mark;
    std::u16string expected;
    while (bytes.size() < (size_t(300) << 10)) {
      bytes += c.sample;
      expected += c.text;
    }
    const std::string path = test_output_path("text_job/" + std::string(c.name) + ".txt");
    std::ofstream(path, std::ios::binary) << bytes;
    text_file file;
    std::string error;
    ASSERT_TRUE(file.open(path, error)) << error;
    std::u16string text, piece;
    size_t pieces = 0;
    do {
      ASSERT_TRUE(file.next(piece, error)) << error;
      text += piece;
      ++pieces;
    } while (!piece.empty());
    EXPECT_GT(pieces, 3u);
    EXPECT_TRUE(text == expected);
    std::u16string whole;
    ASSERT_TRUE(decode_text_file(bytes, whole, error)) << error;
    EXPECT_TRUE(whole == expected);
  }
}

// Pages laid out from characters that come a few at a time are the pages of the whole text, and
// the face comes with the first page only.
TEST(TextJob, PagesFromPiecesAreThePagesOfTheWholeText) {
  std::u16string text = u"one\ttwo three four five six seven\n\fpage\n\n\n\nx";
  text += {char16_t(0xD800), char16_t(0xDC00), u'y', char16_t(0xDBFF), u'z', u'\f'};
  for (int i = 0; i < 20; ++i) text += u"line " + std::u16string(size_t(i), u'w') + u"\n";
  job whole;
  std::string error;
  ASSERT_TRUE(make_text_job(text, small_page(), whole, error)) << error;
  for (size_t size : {1, 2, 7}) {
    size_t at = 0;
    text_pages pages(small_page(), default_text_face, [&](std::u16string& piece, std::string&) {
      piece = text.substr(std::min(at, text.size()), size);
      at += size;
      return true;
    });
    job parts;
    bool more = true;
    size_t page_count = 0;
    while (more) {
      job part;
      ASSERT_TRUE(pages.next_page(part, more, error)) << error;
      EXPECT_EQ(part.fonts.size(), page_count == 0 ? 1u : 0u);
      for (const job_step& s : part.steps) {
        parts.steps.push_back(s);
        if (s.kind == step_kind::text_out) {
          parts.texts.push_back(part.texts[size_t(s.text)]);
          parts.steps.back().text = int(parts.texts.size() - 1);
        }
      }
      ++page_count;
    }
    monospace_face face = realise_monospace_face(small_page(), 10);
    EXPECT_EQ(pages_of(parts, face), pages_of(whole, face)) << size;
  }
}

}  // namespace

namespace {

// A page of 40 columns and 20 rows at 72 dots per inch (a 6-pixel advance, 12-pixel lines).
page_geometry wide_page() {
  page_geometry g;
  g.dpi_x = g.dpi_y = 72;
  g.width = 72 + 240;
  g.height = 72 + 240;
  return g;
}

// The lines of a file laid out from a text_file that reads `piece_bytes` at a time, as
// "row:column:text" (see pages_of), all pages one after the other.
std::vector<std::string> printed_lines(const std::string& path, size_t piece_bytes, std::string& error) {
  text_file file(piece_bytes);
  if (!file.open(path, error)) return {};
  text_pages pages(wide_page(), file.face(), [&](std::u16string& piece, std::string& e) { return file.next(piece, e); });
  job all;
  bool more = true;
  while (more)
    if (!pages.next_page(all, more, error)) return {};
  std::vector<std::string> lines;
  for (const auto& page : pages_of(all, realise_monospace_face(wide_page(), 10, file.face().c_str())))
    lines.insert(lines.end(), page.begin(), page.end());
  return lines;
}

}  // namespace

// What a text file's lines read, however the file is cut into pieces as it is read: CR, LF and
// CR LF each end one line (a CR LF split between two pieces too), a cut inside a character waits
// for the rest of it (UTF-8, UTF-8 after a mark, Shift-JIS, UTF-16), the encoding is the whole
// file's, and a letter with its combining accent prints as the composed letter.
TEST(TextJob, TextFilesGiveTheirLinesWhereverTheyAreCut) {
  const struct {
    const char* name;
    const char* code_page;
    std::string bytes;
    std::vector<std::string> lines;  // "row:column:text", text in UTF-8
  } cases[] = {
      {"cr", "1252", "one\rtwo\rthree\r", {"0:0:one", "1:0:two", "2:0:three"}},
      {"lf", "1252", "one\ntwo\n", {"0:0:one", "1:0:two"}},
      {"crlf", "1252", "one\r\ntwo\r\n", {"0:0:one", "1:0:two"}},
      {"mixed", "1252", "a1\r\nb2\rc3\nd4", {"0:0:a1", "1:0:b2", "2:0:c3", "3:0:d4"}},
      {"blank lines", "1252", "a\r\r\nb\n\rc\n\n", {"0:0:a", "2:0:b", "4:0:c"}},
      {"utf8", "1252", "ab\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\r\n\xF0\x9F\x98\x80x \xC3\xA9t\xC3\xA9\r\nend",
       {"0:0:ab\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC", "1:0:\xEF\xBF\xBDx \xC3\xA9t\xC3\xA9", "2:0:end"}},
      {"utf8 after a mark", "1252", "\xEF\xBB\xBF\xE2\x82\xAC\xE2\x82\xAC\r\n\xE2\x82\xAC",
       {"0:0:\xE2\x82\xAC\xE2\x82\xAC", "1:0:\xE2\x82\xAC"}},
      // 本日 は, then テキスト: a trail byte of 本 is "{".
      {"shift-jis", "932", "\x96\x7B\x93\xFA \x82\xCD\r\n\x83\x65\x83\x4C\x83\x58\x83\x67\r",
       {"0:0:\xE6\x9C\xAC\xE6\x97\xA5 \xE3\x81\xAF", "1:0:\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88"}},
      {"utf16 le", "1252", std::string("\xFF\xFE" "a\0\r\0\n\0=\xD8\x00\xDE\r\0b\0", 16),
       {"0:0:a", "1:0:\xEF\xBF\xBD", "2:0:b"}},
      {"utf16 be", "1252", std::string("\xFE\xFF\0a\0\r\0b\0\n\0c", 12), {"0:0:a", "1:0:b", "2:0:c"}},
      {"combining marks", "1252", "Cafe\xCC\x81 ok\ncafe\xCC\x81\xCC\xA7!", {"0:0:Caf\xC3\xA9 ok", "1:0:caf\xC8\xA9\xCC\x81!"}},
      {"combining marks, 1250", "1250", "Zde\xCC\x8Cnek z\xCC\x8C", {"0:0:Zd\xC4\x9Bnek \xC5\xBE"}},
      {"combining marks, 1251", "1251", "\xD0\xB8\xCC\x86\xD0\xB5\xCC\x88", {"0:0:\xD0\xB9\xD1\x91"}},
      // Vietnamese in its code page writes a tone as a mark after the letter.
      {"code page marks, 1258", "1258", "Vi\xEA\xF2t H\xFDng", {"0:0:Vi\xE1\xBB\x87t H\xC6\xB0ng"}},
  };
  for (const auto& c : cases) {
    quillon::scoped_environment env;
    env.set("QUILLON_CODEPAGE", c.code_page);
    const std::string path = test_output_path("text_job/lines.txt");
    std::ofstream(path, std::ios::binary | std::ios::trunc) << c.bytes;
    for (size_t piece_bytes : {size_t(1), size_t(2), size_t(3), size_t(5), default_piece_bytes}) {
      std::string error;
      EXPECT_EQ(printed_lines(path, piece_bytes, error), c.lines) << c.name << ", pieces of " << piece_bytes << error;
    }
  }
}

// Each printed line is in visual order, as the bidirectional algorithm puts it: a paragraph takes
// the direction of its first strong letter (kept over the lines it wraps into), right-to-left
// runs read from the right, brackets in them are mirrored, and format characters print nothing.
TEST(TextJob, RightToLeftTextIsLaidOutInVisualOrder) {
  const std::u16string shalom = u"\u05E9\u05DC\u05D5\u05DD", shalom_seen = u"\u05DD\u05D5\u05DC\u05E9";
  std::u16string eight_words, eight_seen = u" " + shalom_seen;
  for (int i = 0; i < 8; ++i) eight_words += shalom + u" ";
  for (int i = 1; i < 8; ++i) eight_seen += u" " + shalom_seen;
  const struct {
    const char* what;
    std::u16string text;
    std::vector<std::u16string> lines;  // as seen, left to right
  } cases[] = {
      {"Hebrew", shalom + u" \u05E2\u05D5\u05DC\u05DD", {u"\u05DD\u05DC\u05D5\u05E2 " + shalom_seen}},
      {"Hebrew in a left-to-right line", u"I said " + shalom + u".", {u"I said " + shalom_seen + u"."}},
      {"Latin in a right-to-left line", shalom + u" abc.", {u".abc " + shalom_seen}},
      {"brackets", shalom + u" (\u05D0)", {u"(\u05D0) " + shalom_seen}},
      {"Arabic, its letters as stored", u"\u0645\u0631\u062D\u0628\u0627", {u"\u0627\u0628\u062D\u0631\u0645"}},
      {"format characters", u"a\u200Fb \u202B" + shalom + u"\u202C", {u"ab " + shalom_seen}},
      {"a wrapped paragraph keeps its direction", eight_words + u"abc.\nabc.", {eight_seen, u".abc", u"abc."}},
  };
  for (const auto& c : cases) {
    job j;
    std::string error;
    ASSERT_TRUE(make_text_job(c.text, wide_page(), j, error)) << error;
    std::vector<std::u16string> lines;
    for (const text_desc& t : j.texts) {
      lines.push_back(t.text);
      for (size_t i = 1; i < t.glyphs.size(); ++i) EXPECT_GT(t.glyphs[i].ptl.x, t.glyphs[i - 1].ptl.x) << c.what;
    }
    EXPECT_TRUE(lines == c.lines) << c.what << ": " << utf8_from_utf16(lines.empty() ? u"" : lines[0]);
  }
}
