/*
 * Reads a line-oriented text description of a print job into a job value. The text has a required
 * "qjob 1" header, then object definitions (brushes, line attributes, clips, paths, fonts, text
 * runs, bitmaps, colour translations), each filed by name into a per-kind table, and drawing steps
 * that refer to those objects by table index. parse_job cuts the text into lines, tokenize splits
 * each line into tokens, and one parser instance dispatches each line on its first word. The
 * parser's name table persists across lines, so a step can only use objects defined on earlier
 * lines. Any error is thrown as a failure and reported with its line number; once every line
 * parses, check_job_structure checks the order of page, endpage, band and drawing steps.
 */
#include "job.h"

#include <charconv>
#include <cmath>
#include <limits>
#include <map>

namespace quillon::print_host {

namespace {

// Largest bitmap a recorded job may describe, and longest string.
constexpr uint64_t max_bitmap_bytes = uint64_t(256) << 20;
constexpr size_t max_text_units = 65535;
// Path coordinates whose 28.4 form fits in 32 bits.
constexpr double max_coordinate = double(std::numeric_limits<LONG>::max() / 16);

// A token remembers whether it came from a quoted string, so split keeps it as a word even when it
// holds '=', and name_word and flag_word treat it differently from a bare word.
struct token {
  std::string text;
  bool quoted = false;
};

// Thrown by every parsing helper and caught only in parse_job, which prefixes the message with the
// number of the line being read.
struct failure {
  std::string message;
};

// Splits a line into tokens; quoted strings keep their blanks and take escapes.
std::vector<token> tokenize(const std::string& line) {
  std::vector<token> out;
  size_t i = 0;
  while (i < line.size()) {
    char c = line[i];
    // Carriage return counts as a blank, so lines ending in CR LF read the same as lines ending in
    // LF.
    if (c == ' ' || c == '\t' || c == '\r') {
      ++i;
      continue;
    }
    // A '#' starts a comment only where a new token would begin; inside a bare word or a quoted
    // string it is kept as text.
    if (c == '#') break;
    token t;
    if (c == '"') {
      t.quoted = true;
      ++i;
      bool closed = false;
      while (i < line.size()) {
        char d = line[i++];
        if (d == '"') {
          closed = true;
          break;
        }
        if (d == '\\') {
          // A backslash as the last character leaves closed false, so the string is reported as
          // not closed.
          if (i >= line.size()) break;
          char e = line[i++];
          switch (e) {
            case 'n': t.text += '\n'; break;
            case 't': t.text += '\t'; break;
            case '"': t.text += '"'; break;
            case '\\': t.text += '\\'; break;
            // Only the four escapes above are accepted; any other character after a backslash
            // fails the line.
            default: throw failure{std::string("unknown escape \\") + e};
          }
          continue;
        }
        t.text += d;
      }
      if (!closed) throw failure{"a quoted string is not closed"};
    } else {
      // A word ends at a blank; an option's value may hold a quoted string (style="Bold").
      while (i < line.size() && line[i] != ' ' && line[i] != '\t' && line[i] != '\r') {
        // Inside a bare word a quoted stretch is copied without escape handling and its quotes are
        // dropped, and the token stays unquoted: style="a b" becomes the single word style=a b,
        // which split then reads as an option.
        if (line[i] == '"') {
          ++i;
          while (i < line.size() && line[i] != '"') t.text += line[i++];
          if (i >= line.size()) throw failure{"a quoted string is not closed"};
          ++i;
          continue;
        }
        t.text += line[i++];
      }
    }
    out.push_back(std::move(t));
  }
  return out;
}

// Accepts an optional sign, then decimal digits or 0x/0X hex digits, and every remaining character
// must be consumed. For example "-0x10" gives -16, and "12a" fails because 'a' is left over.
int64_t parse_integer(const std::string& s, int64_t low, int64_t high, const char* what) {
  std::string_view v(s);
  bool negative = false;
  if (!v.empty() && (v[0] == '-' || v[0] == '+')) {
    negative = v[0] == '-';
    v.remove_prefix(1);
  }
  int base = 10;
  // The size > 2 test means a bare "0x" stays decimal and is rejected, because from_chars stops at
  // the 'x'.
  if (v.size() > 2 && v[0] == '0' && (v[1] == 'x' || v[1] == 'X')) {
    base = 16;
    v.remove_prefix(2);
  }
  uint64_t magnitude = 0;
  // from_chars into an unsigned type takes no sign of its own, so a second sign such as "+-5"
  // fails here.
  auto [end, ec] = std::from_chars(v.data(), v.data() + v.size(), magnitude, base);
  if (v.empty() || ec != std::errc() || end != v.data() + v.size())
    throw failure{std::string("bad ") + what + " '" + s + "'"};
  // The magnitude must fit int64_t before the sign is applied; only then is the caller's range
  // checked.
  if (magnitude > uint64_t(std::numeric_limits<int64_t>::max()))
    throw failure{std::string(what) + " '" + s + "' is out of range"};
  int64_t value = negative ? -int64_t(magnitude) : int64_t(magnitude);
  if (value < low || value > high) throw failure{std::string(what) + " '" + s + "' is out of range"};
  return value;
}

LONG parse_long(const std::string& s, const char* what = "number") {
  // Accepts the full range of LONG; callers needing a narrower range use parse_integer directly.
  return LONG(parse_integer(s, std::numeric_limits<LONG>::min(), std::numeric_limits<LONG>::max(), what));
}

ULONG parse_word(const std::string& s, const char* what) {
  // Negative input is refused by the low bound of 0.
  return ULONG(parse_integer(s, 0, std::numeric_limits<ULONG>::max(), what));
}

double parse_real(const std::string& s, const char* what) {
  double v = 0;
  const char* begin = s.data();
  // from_chars does not accept a leading '+', so it is skipped here; "inf" and "nan" can be read
  // by from_chars but are refused by the isfinite test.
  if (!s.empty() && s[0] == '+') ++begin;
  auto [end, ec] = std::from_chars(begin, s.data() + s.size(), v);
  if (s.empty() || ec != std::errc() || end != s.data() + s.size() || !std::isfinite(v))
    throw failure{std::string("bad ") + what + " '" + s + "'"};
  return v;
}

FIX parse_fix(const std::string& s) {
  double v = parse_real(s, "coordinate");
  if (std::fabs(v) > max_coordinate) throw failure{"coordinate '" + s + "' is out of range"};
  return FIX(std::lround(v * 16));
}

// Empty fields are kept: "a,,b" gives three entries and "" gives one empty entry, so a trailing
// comma yields an empty item that the number parsers then reject.
std::vector<std::string> split_list(const std::string& s) {
  std::vector<std::string> out;
  size_t start = 0;
  while (true) {
    size_t comma = s.find(',', start);
    out.push_back(s.substr(start, comma == std::string::npos ? std::string::npos : comma - start));
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  return out;
}

std::vector<LONG> parse_longs(const std::string& s, size_t count_low, size_t count_high, const char* what) {
  std::vector<std::string> parts = split_list(s);
  // The item count is checked before any item is parsed, so a wrong count is reported as a bad
  // list, not as a bad number.
  if (parts.size() < count_low || parts.size() > count_high)
    throw failure{std::string("bad ") + what + " '" + s + "'"};
  std::vector<LONG> out;
  for (const std::string& p : parts) out.push_back(parse_long(p, what));
  return out;
}

POINTL parse_point(const std::string& s, const char* what) {
  std::vector<LONG> v = parse_longs(s, 2, 2, what);
  return POINTL{v[0], v[1]};
}

RECTL parse_rect_list(const std::string& s, const char* what) {
  std::vector<LONG> v = parse_longs(s, 4, 4, what);
  return RECTL{v[0], v[1], v[2], v[3]};
}

enum class object_kind { brush, line, clip, path, font, text, bitmap, xlate };

// Used only to build error messages about names of the wrong kind.
const char* kind_name(object_kind k) {
  switch (k) {
    case object_kind::brush: return "brush";
    case object_kind::line: return "line";
    case object_kind::clip: return "clip";
    case object_kind::path: return "path";
    case object_kind::font: return "font";
    case object_kind::text: return "text";
    case object_kind::bitmap: return "bitmap";
    case object_kind::xlate: return "xlate";
  }
  return "object";
}

// Holds per-line state (words_, quoted_, options_, used_), which split resets for each line, plus
// the header flag and the name table, which persist for the whole job. Each handler must read all
// of its options through option() before calling add or add_call, because both end with done(),
// which rejects any option not yet read.
class parser {
 public:
  explicit parser(job& j) : job_(j) {}

  void line(const std::vector<token>& t) {
    // Blank and comment-only lines give no tokens and are skipped, even before the header.
    if (t.empty()) return;
    if (!header_seen_) {
      // Only token text is compared, so the header must be the first non-empty line but may be
      // written with quotes.
      if (t.size() != 2 || t[0].text != "qjob" || t[1].text != "1")
        throw failure{"a recorded job starts with the line 'qjob 1'"};
      header_seen_ = true;
      return;
    }
    split(t);
    // A line made only of key=value options leaves no word to dispatch on.
    if (words_.empty()) throw failure{"a line starts with what it is (page, path, fillpath, ...)"};
    const std::string& verb = words_[0];
    if (verb == "document") return document();
    if (verb == "devmode") return devmode();
    if (verb == "brush") return brush();
    if (verb == "line") return line_attrs();
    if (verb == "clip") return clip();
    if (verb == "path") return path();
    if (verb == "rawpath") return rawpath();
    if (verb == "font") return font();
    if (verb == "text") return text();
    if (verb == "bitmap") return bitmap();
    if (verb == "xlate") return xlate();
    if (verb == "page" || verb == "endpage") return page_step(verb == "page" ? step_kind::page : step_kind::end_page);
    if (verb == "band") return band();
    if (verb == "fillpath" || verb == "strokepath" || verb == "strokefillpath") return path_call(verb);
    if (verb == "textout") return text_out();
    if (verb == "bitblt") return bit_blt();
    if (verb == "stretchblt" || verb == "stretchbltrop") return stretch_blt(verb == "stretchbltrop");
    if (verb == "copybits") return copy_bits();
    throw failure{"unknown line '" + verb + "'"};
  }

  void finish() {
    // Catches input with no non-empty line at all, where line() never saw the header.
    if (!header_seen_) throw failure{"a recorded job starts with the line 'qjob 1'"};
  }

  // Set by parse_job before each line and copied into every step by new_step, so
  // check_job_structure can name the offending line.
  int line_number = 0;

 private:
  // Splits the tokens into positional words and key=value options (quoted tokens are words).
  void split(const std::vector<token>& t) {
    words_.clear();
    quoted_.clear();
    options_.clear();
    used_.clear();
    for (const token& k : t) {
      size_t eq = k.quoted ? std::string::npos : k.text.find('=');
      // eq > 0 makes a token that starts with '=' a positional word; only the first '=' splits, so
      // "a=b=c" gives key a with value b=c.
      if (eq != std::string::npos && eq > 0) {
        std::string key = k.text.substr(0, eq);
        if (options_.count(key)) throw failure{"option '" + key + "' given twice"};
        options_[key] = k.text.substr(eq + 1);
      } else {
        words_.push_back(k.text);
        quoted_.push_back(k.quoted);
      }
    }
  }

  // Every option given must have been understood.
  void done() {
    // Runs last on each line; by then every known option has been marked in used_ by option().
    for (const auto& [key, value] : options_)
      if (!used_.count(key)) throw failure{"unknown option '" + key + "' for '" + words_[0] + "'"};
  }

  std::optional<std::string> option(const std::string& key) {
    auto it = options_.find(key);
    if (it == options_.end()) return std::nullopt;
    // Marking the key here is what lets done() tell understood options from unknown ones.
    used_.insert({key, true});
    return it->second;
  }

  // Removes the first unquoted match at or after index from, shifting later words down. This
  // invalidates references into words_, which is why line_attrs, font and bitmap copy the name
  // before calling it.
  bool flag_word(size_t from, const std::string& word) {
    for (size_t i = from; i < words_.size(); ++i)
      if (words_[i] == word && !quoted_[i]) {
        words_.erase(words_.begin() + std::ptrdiff_t(i));
        quoted_.erase(quoted_.begin() + std::ptrdiff_t(i));
        return true;
      }
    return false;
  }

  void need_words(size_t low, size_t high, const char* usage) {
    if (words_.size() < low || words_.size() > high) throw failure{std::string("usage: ") + usage};
  }

  const std::string& name_word(size_t i) {
    const std::string& n = words_[i];
    // "page" is reserved because source_word reads it as the page surface, and "none" is reserved
    // as well; quoted names are refused.
    if (n.empty() || quoted_[i] || n == "page" || n == "none") throw failure{"bad object name '" + n + "'"};
    return n;
  }

  // Redefining a name replaces its entry: later lines get the new object (possibly of another
  // kind), steps already recorded keep the old index, and the old object stays in its table.
  void define(const std::string& name, object_kind k, int index) { names_[name] = {k, index}; }

  // Adds an object to its table under its name and finishes the line.
  template <typename T>
  void add(std::vector<T>& table, T value, const std::string& name, object_kind k) {
    // The name maps to the object's position in its table, which is the index that steps store.
    table.push_back(std::move(value));
    define(name, k, int(table.size() - 1));
    done();
  }

  int lookup(const std::string& name, object_kind k) {
    auto it = names_.find(name);
    if (it == names_.end()) throw failure{std::string("no ") + kind_name(k) + " named '" + name + "'"};
    // A name defined as another kind fails here rather than yielding an index into the wrong
    // table.
    if (it->second.first != k)
      throw failure{"'" + name + "' is a " + kind_name(it->second.first) + ", not a " + kind_name(k)};
    return it->second.second;
  }

  int object_option(const std::string& key, object_kind k) {
    std::optional<std::string> v = option(key);
    // An absent option gives NO_OBJECT; a present one must name an object of the right kind.
    return v ? lookup(*v, k) : NO_OBJECT;
  }

  void before_pages(const char* what) {
    // Any recorded step, a page included, closes the window for document-wide settings.
    if (!job_.steps.empty()) throw failure{std::string("'") + what + "' must come before the first page"};
  }

  void document() {
    before_pages("document");
    need_words(2, 2, "document \"NAME\" | document none");
    job_.name_given = true;
    // Only a bare none clears the name; a quoted "none" sets the literal name none.
    if (!quoted_[1] && words_[1] == "none")
      job_.document_name.reset();
    else
      job_.document_name = words_[1];
    done();
  }

  void devmode() {
    before_pages("devmode");
    need_words(1, 1, "devmode KEY=N ...");
    // fields and keys are parallel arrays matched by position, so a new devmode key needs a slot
    // at the same index in both.
    std::optional<short>* fields[] = {&job_.devmode.orientation, &job_.devmode.paper,
                                      &job_.devmode.width,       &job_.devmode.length,
                                      &job_.devmode.scale,       &job_.devmode.quality,
                                      &job_.devmode.yresolution, &job_.devmode.color};
    const char* keys[] = {"orientation", "paper", "width", "length", "scale", "quality", "yresolution", "color"};
    for (size_t i = 0; i < std::size(keys); ++i)
      if (std::optional<std::string> v = option(keys[i]))
        *fields[i] = short(parse_integer(*v, std::numeric_limits<short>::min(), std::numeric_limits<short>::max(),
                                         keys[i]));
    done();
  }

  void brush() {
    need_words(3, 4, "brush NAME solid COLOR | brush NAME pattern");
    const std::string& name = name_word(1);
    BRUSHOBJ b;
    // solid takes exactly one colour word and pattern takes none; any other shape falls through to
    // the usage error.
    if (words_[2] == "solid" && words_.size() == 4) {
      ULONG c = parse_word(words_[3], "colour");
      // The colour is a 0x00BBGGRR word, so the top byte must be zero; 0x0000FF sets only the RR
      // byte.
      if (c > 0xFFFFFF) throw failure{"colour '" + words_[3] + "' is not a 0x00BBGGRR word"};
      b = solid_brush(c);
    } else if (words_[2] == "pattern" && words_.size() == 3) {
      b = pattern_brush();
    } else {
      throw failure{"usage: brush NAME solid COLOR | brush NAME pattern"};
    }
    add(job_.brushes, std::move(b), name, object_kind::brush);
  }

  void line_attrs() {
    need_words(2, 5, "line NAME [geometric] [alternate] [startgap] [options]");
    // Copied, not referenced, because the flag_word calls below erase from words_.
    const std::string name = name_word(1);
    line_attributes la;
    if (flag_word(2, "geometric")) la.fl |= LA_GEOMETRIC;
    if (flag_word(2, "alternate")) la.fl |= LA_ALTERNATE;
    if (flag_word(2, "startgap")) la.fl |= LA_STARTGAP;
    // After the flag words are removed, only the verb and name may remain; all other settings come
    // as options.
    need_words(2, 2, "line NAME [geometric] [alternate] [startgap] [options]");
    if (std::optional<std::string> v = option("width")) {
      // The flags are read first so that the width takes a float for geometric lines and an
      // integer otherwise.
      if (la.fl & LA_GEOMETRIC)
        la.elWidth.e = float(parse_real(*v, "width"));
      else
        la.elWidth.l = parse_long(*v, "width");
    }
    if (std::optional<std::string> v = option("join")) {
      if (*v == "round") la.iJoin = JOIN_ROUND;
      else if (*v == "bevel") la.iJoin = JOIN_BEVEL;
      else if (*v == "miter") la.iJoin = JOIN_MITER;
      else throw failure{"bad join '" + *v + "'"};
    }
    if (std::optional<std::string> v = option("cap")) {
      if (*v == "round") la.iEndCap = ENDCAP_ROUND;
      else if (*v == "square") la.iEndCap = ENDCAP_SQUARE;
      else if (*v == "butt") la.iEndCap = ENDCAP_BUTT;
      else throw failure{"bad cap '" + *v + "'"};
    }
    if (std::optional<std::string> v = option("miter")) la.eMiterLimit = float(parse_real(*v, "miter limit"));
    if (std::optional<std::string> v = option("style")) {
      std::vector<float> lengths;
      // style=1.5,2 gives the lengths 1.5 and 2, handed to set_style in the order written.
      for (const std::string& p : split_list(*v)) lengths.push_back(float(parse_real(p, "style length")));
      la.set_style(lengths);
    }
    add(job_.lines, std::move(la), name, object_kind::line);
  }

  void clip() {
    if (words_.size() < 3) throw failure{"usage: clip NAME trivial|rect|complex L T R B ..."};
    const std::string& name = name_word(1);
    const std::string& kind = words_[2];
    // The numbers after the kind come in groups of four, and all are parsed before the kind is
    // checked, so a bad number is reported ahead of a usage error.
    if ((words_.size() - 3) % 4 != 0) throw failure{"a clip rectangle takes four numbers L T R B"};
    std::vector<RECTL> rects;
    for (size_t i = 3; i < words_.size(); i += 4)
      rects.push_back(RECTL{parse_long(words_[i]), parse_long(words_[i + 1]), parse_long(words_[i + 2]),
                            parse_long(words_[i + 3])});
    clip_desc c;
    // trivial with no rectangle means the page bounds; trivial with one rectangle keeps it and
    // sets page_bounds false.
    if (kind == "trivial" && rects.size() <= 1) {
      c.complexity = DC_TRIVIAL;
      c.page_bounds = rects.empty();
    } else if (kind == "rect" && rects.size() == 1) {
      c.complexity = DC_RECT;
      c.page_bounds = false;
    } else if (kind == "complex" && !rects.empty()) {
      c.complexity = DC_COMPLEX;
      c.page_bounds = false;
    } else {
      throw failure{"usage: clip NAME trivial [L T R B] | clip NAME rect L T R B | clip NAME complex L T R B ..."};
    }
    c.rects = std::move(rects);
    add(job_.clips, std::move(c), name, object_kind::clip);
  }

  POINTFIX fix_point(size_t i) {
    // Both coordinates must be present; a missing second one fails here instead of reading past
    // words_.
    if (i + 1 >= words_.size()) throw failure{"a point takes two coordinates"};
    return POINTFIX{parse_fix(words_[i]), parse_fix(words_[i + 1])};
  }

  void path() {
    if (words_.size() < 2) throw failure{"usage: path NAME [split=N] SEGMENT..."};
    const std::string& name = name_word(1);
    // Default of 64 when no split= is given; a given value must lie in 1 to 2^20 and is passed to
    // path_builder.
    size_t split_at = 64;
    if (std::optional<std::string> v = option("split")) split_at = size_t(parse_integer(*v, 1, 1 << 20, "split"));
    path_builder b(split_at);
    size_t i = 2;
    while (i < words_.size()) {
      const std::string& op = words_[i++];
      if (op == "M") {
        b.move_to(fix_point(i));
        i += 2;
      } else if (op == "L") {
        size_t n = 0;
        // L takes point pairs until the next segment letter: "L 10 0 10 10" makes two line_to
        // calls.
        while (i < words_.size() && words_[i] != "M" && words_[i] != "L" && words_[i] != "C" && words_[i] != "Z") {
          b.line_to(fix_point(i));
          i += 2;
          ++n;
        }
        if (n == 0) throw failure{"L takes at least one point"};
      } else if (op == "C") {
        size_t n = 0;
        while (i < words_.size() && words_[i] != "M" && words_[i] != "L" && words_[i] != "C" && words_[i] != "Z") {
          // A curve needs six more words (two control points and an end point), checked before any
          // is parsed.
          if (i + 5 >= words_.size()) throw failure{"C takes three points a curve"};
          POINTFIX c1 = fix_point(i), c2 = fix_point(i + 2), e = fix_point(i + 4);
          b.bezier_to(c1, c2, e);
          i += 6;
          ++n;
        }
        if (n == 0) throw failure{"C takes three points a curve"};
      } else if (op == "Z") {
        b.close_figure();
      } else {
        throw failure{"unknown path segment '" + op + "' (M, L, C or Z)"};
      }
    }
    add(job_.paths, b.records(), name, object_kind::path);
  }

  void rawpath() {
    if (words_.size() < 2) throw failure{"usage: rawpath NAME [FLAGS X Y ...] ..."};
    const std::string name = name_word(1);
    // Brackets may touch their neighbours: "[BZ" "1]" "[EC]".
    std::vector<std::string> parts = {words_[0], words_[1]};
    for (size_t w = 2; w < words_.size(); ++w) {
      std::string word = words_[w];
      while (!word.empty() && word.front() == '[') {
        parts.push_back("[");
        word.erase(0, 1);
      }
      size_t closing = 0;
      while (!word.empty() && word.back() == ']') {
        ++closing;
        word.pop_back();
      }
      if (!word.empty()) parts.push_back(word);
      parts.insert(parts.end(), closing, "]");
    }
    // words_ is replaced here, which is why the name above was copied rather than referenced.
    words_ = parts;
    std::vector<path_record> records;
    size_t i = 2;
    while (i < words_.size()) {
      if (words_[i] != "[") throw failure{"a raw record starts with '['"};
      ++i;
      if (i >= words_.size()) throw failure{"a raw record is not closed with ']'"};
      path_record r;
      const std::string& flags = words_[i++];
      // "-" means a record with no flags; otherwise each letter adds one flag, and repeated
      // letters add the same flag again.
      if (flags != "-") {
        for (char c : flags) {
          switch (c) {
            case 'B': r.flags |= PD_BEGINSUBPATH; break;
            case 'E': r.flags |= PD_ENDSUBPATH; break;
            case 'C': r.flags |= PD_CLOSEFIGURE; break;
            case 'Z': r.flags |= PD_BEZIERS; break;
            default: throw failure{"bad record flags '" + flags + "' (letters B E C Z, or -)"};
          }
        }
      }
      // Points are read in pairs up to the closing bracket, and the record is stored with the
      // flags and points as written.
      while (i < words_.size() && words_[i] != "]") {
        r.points.push_back(fix_point(i));
        i += 2;
      }
      if (i >= words_.size()) throw failure{"a raw record is not closed with ']'"};
      ++i;
      records.push_back(std::move(r));
    }
    add(job_.paths, std::move(records), name, object_kind::path);
  }

  void font() {
    need_words(4, 7, "font NAME \"FACE\" EM [device] [noxform] [nometrics] [options]");
    const std::string name = name_word(1);
    font_description d;
    d.family = utf16_from_utf8(words_[2]);
    if (d.family.empty()) throw failure{"a font needs a face name"};
    if (flag_word(4, "device")) d.type = FO_TYPE_DEVICE;
    if (flag_word(4, "noxform")) d.has_xform = false;
    if (flag_word(4, "nometrics")) d.has_metrics = false;
    // After the flag words are removed, exactly verb, name, face and em height must remain.
    need_words(4, 4, "font NAME \"FACE\" EM [device] [noxform] [nometrics] [options]");
    double em = parse_real(words_[3], "em height");
    if (!(em > 0 && em < 1e6)) throw failure{"em height '" + words_[3] + "' is out of range"};
    // Reads one optional font-unit option into field, bounded below by low and above by 32767.
    auto font_units = [this](const char* key, FWORD& field, int64_t low) {
      if (std::optional<std::string> v = option(key)) field = FWORD(parse_integer(*v, low, 32767, key));
    };
    // units= has a low bound of 1, so a given value cannot make the division below use zero.
    font_units("units", d.units_per_em, 1);
    font_units("ascent", d.ascender, -32768);
    font_units("descent", d.descender, -32768);
    font_units("width", d.average_width, -32768);
    // The maximum advance is taken from the average width read just above, so the two always
    // match.
    d.max_advance = d.average_width;
    if (std::optional<std::string> v = option("sim")) {
      for (const std::string& s : split_list(*v)) {
        if (s == "bold") d.type |= FO_SIM_BOLD;
        else if (s == "italic") d.type |= FO_SIM_ITALIC;
        else throw failure{"bad simulation '" + s + "' (bold, italic)"};
      }
    }
    if (std::optional<std::string> v = option("style")) d.style = utf16_from_utf8(*v);
    double scale_x = 1;
    if (std::optional<std::string> v = option("scalex")) scale_x = parse_real(*v, "scalex");
    // Scales font units to the em height: em 12 with units=2048 gives about 0.00586 per unit;
    // scalex multiplies only the x scale.
    float down = float(em / d.units_per_em);
    d.xform = XFORML{float(down * scale_x), 0, 0, down, 0, 0};
    // The first font gets 1 and each later one the next number, so values differ while the table
    // only grows.
    d.uniq = ULONG(job_.fonts.size() + 1);
    add(job_.fonts, std::move(d), name, object_kind::font);
  }

  void text() {
    if (words_.size() < 5) throw failure{"usage: text NAME \"STRING\" X Y [X Y ...] [options]"};
    const std::string& name = name_word(1);
    text_desc t;
    t.text = utf16_from_utf8(words_[2]);
    if (t.text.size() > max_text_units) throw failure{"the string is longer than 65535 units"};
    // After the string, the words must form whole X Y pairs.
    if ((words_.size() - 3) % 2 != 0) throw failure{"a glyph position takes two numbers X Y"};
    std::vector<POINTL> pos;
    for (size_t i = 3; i < words_.size(); i += 2)
      pos.push_back(POINTL{parse_long(words_[i]), parse_long(words_[i + 1])});
    // With step= only the first position is given, and unit i is placed at the first position plus
    // i times the step: "AB" at 10 20 with step=7 gives 10,20 and 17,20; a missing Y step keeps y
    // fixed.
    if (std::optional<std::string> v = option("step")) {
      std::vector<LONG> s = parse_longs(*v, 1, 2, "step");
      if (pos.size() != 1) throw failure{"step= takes the first position only"};
      for (size_t i = 1; i < t.text.size(); ++i) {
        int64_t x = int64_t(pos[0].x) + int64_t(s[0]) * int64_t(i);
        int64_t y = int64_t(pos[0].y) + (s.size() > 1 ? int64_t(s[1]) * int64_t(i) : 0);
        // Sums are formed in int64_t so positions beyond the LONG range are caught instead of
        // wrapping.
        if (x < std::numeric_limits<LONG>::min() || x > std::numeric_limits<LONG>::max() ||
            y < std::numeric_limits<LONG>::min() || y > std::numeric_limits<LONG>::max())
          throw failure{"the positions run out of range"};
        pos.push_back(POINTL{LONG(x), LONG(y)});
      }
      // An empty string with step= still has its start point, so it is cleared to match zero
      // units; without step= an empty string always fails the count below, because at least one
      // pair is required.
      if (t.text.empty()) pos.clear();
    }
    if (pos.size() != t.text.size())
      throw failure{"the string has " + std::to_string(t.text.size()) + " units but " + std::to_string(pos.size()) +
                    " positions"};
    std::vector<HGLYPH> glyphs;
    if (std::optional<std::string> v = option("glyphs")) {
      for (const std::string& g : split_list(*v)) glyphs.push_back(parse_word(g, "glyph"));
      if (glyphs.size() != t.text.size()) throw failure{"glyphs= needs one handle per unit of the string"};
    }
    for (size_t i = 0; i < pos.size(); ++i)
      t.glyphs.push_back(GLYPHPOS{glyphs.empty() ? HGLYPH(t.text[i]) : glyphs[i], nullptr, pos[i]});
    if (std::optional<std::string> v = option("enum")) {
      // enum=N hides the positions and sets the batch size, from 1 to 65535.
      t.positions_visible = false;
      t.batch = ULONG(parse_integer(*v, 1, 65535, "enum batch"));
    }
    if (std::optional<std::string> v = option("charinc")) t.char_inc = parse_word(*v, "charinc");
    if (std::optional<std::string> v = option("accel")) t.accel = parse_word(*v, "accel");
    if (std::optional<std::string> v = option("bk")) t.background = parse_rect_list(*v, "bk");
    add(job_.texts, std::move(t), name, object_kind::text);
  }

  void bitmap() {
    if (words_.size() < 5) throw failure{"usage: bitmap NAME BPP W H [bottomup] ROW..."};
    const std::string name = name_word(1);
    bitmap_desc b;
    // bottomup may appear anywhere from index 5 on and is removed before the row count is checked.
    b.top_down = !flag_word(5, "bottomup");
    // The range check allows any value from 1 to 32; the switch then narrows it to the six
    // supported depths.
    int64_t bpp = parse_integer(words_[2], 1, 32, "bits per pixel");
    switch (bpp) {
      case 1: b.format = BMF_1BPP; break;
      case 4: b.format = BMF_4BPP; break;
      case 8: b.format = BMF_8BPP; break;
      case 16: b.format = BMF_16BPP; break;
      case 24: b.format = BMF_24BPP; break;
      case 32: b.format = BMF_32BPP; break;
      default: throw failure{"bits per pixel '" + words_[2] + "' (1, 4, 8, 16, 24 or 32)"};
    }
    b.width = LONG(parse_integer(words_[3], 1, 1 << 20, "width"));
    b.height = LONG(parse_integer(words_[4], 1, 1 << 20, "height"));
    // Rows are rounded up to whole bytes with no further padding: width 10 at 4 bits per pixel
    // gives (40 + 7) / 8 = 5 bytes, so each row is 10 hex digits.
    b.row_bytes = (size_t(b.width) * size_t(bpp) + 7) / 8;
    // The size limit is checked before reserve, so an oversized bitmap fails without allocating.
    if (uint64_t(b.row_bytes) * uint64_t(b.height) > max_bitmap_bytes) throw failure{"the bitmap is too large"};
    if (words_.size() - 5 != size_t(b.height))
      throw failure{"the bitmap has " + std::to_string(b.height) + " rows but " + std::to_string(words_.size() - 5) +
                    " are given"};
    b.pixels.reserve(b.row_bytes * size_t(b.height));
    for (size_t r = 5; r < words_.size(); ++r) {
      const std::string& hex = words_[r];
      // Row numbers in messages count from 1, since the first row is word 5.
      if (hex.size() != b.row_bytes * 2)
        throw failure{"row " + std::to_string(r - 4) + " has " + std::to_string(hex.size()) + " digits, not " +
                      std::to_string(b.row_bytes * 2)};
      for (size_t k = 0; k < hex.size(); k += 2) {
        unsigned v = 0;
        auto [end, ec] = std::from_chars(hex.data() + k, hex.data() + k + 2, v, 16);
        // Both digits must be consumed, so a row holding a sign or a non-hex character fails.
        if (ec != std::errc() || end != hex.data() + k + 2)
          throw failure{"row " + std::to_string(r - 4) + " is not hexadecimal"};
        b.pixels.push_back(BYTE(v));
      }
    }
    add(job_.bitmaps, std::move(b), name, object_kind::bitmap);
  }

  void xlate() {
    if (words_.size() < 3) throw failure{"usage: xlate NAME table C... | bgr | bitfields R G B | trivial"};
    const std::string& name = name_word(1);
    xlate_desc x;
    const std::string& kind = words_[2];
    // table needs at least one colour; the other kinds take an exact word count.
    if (kind == "table" && words_.size() >= 4) {
      x.kind = xlate_desc::table;
      for (size_t i = 3; i < words_.size(); ++i) x.entries.push_back(parse_word(words_[i], "colour"));
    } else if (kind == "bgr" && words_.size() == 3) {
      x.kind = xlate_desc::bgr;
    } else if (kind == "bitfields" && words_.size() == 6) {
      x.kind = xlate_desc::bitfields;
      for (int k = 0; k < 3; ++k) x.masks[k] = parse_word(words_[3 + size_t(k)], "mask");
    } else if (kind == "trivial" && words_.size() == 3) {
      x.kind = xlate_desc::trivial;
    } else {
      throw failure{"usage: xlate NAME table C... | bgr | bitfields R G B | trivial"};
    }
    add(job_.xlates, std::move(x), name, object_kind::xlate);
  }

  job_step new_step(step_kind kind) const {
    // Records the current line so a structure error can point back at it.
    job_step step;
    step.kind = kind;
    step.line = line_number;
    return step;
  }

  // Adds a step to the job and finishes the line.
  void add_call(const job_step& s) {
    // Like add, this must come after every option() call of the handler, because done() follows.
    job_.steps.push_back(s);
    done();
  }

  void page_step(step_kind kind) {
    need_words(1, 1, kind == step_kind::page ? "page" : "endpage");
    add_call(new_step(kind));
  }

  void band() {
    need_words(3, 3, "band X Y");
    job_step s = new_step(step_kind::band);
    s.band = POINTL{parse_long(words_[1]), parse_long(words_[2])};
    add_call(s);
  }

  MIX mix_option() {
    std::optional<std::string> v = option("mix");
    // Without mix= the step uses MIX_COPYPEN.
    return v ? parse_word(*v, "mix") : MIX_COPYPEN;
  }

  FLONG fill_mode_option() {
    std::optional<std::string> v = option("mode");
    // A missing mode= means alternate.
    if (!v || *v == "alternate") return FP_ALTERNATEMODE;
    if (*v == "winding") return FP_WINDINGMODE;
    throw failure{"bad fill mode '" + *v + "' (alternate, winding)"};
  }

  void optional_point(const char* key, std::optional<POINTL>& out) {
    if (std::optional<std::string> v = option(key)) out = parse_point(*v, key);
  }

  // Options are read only for the kinds that use them; the rest stay unread and make done() fail,
  // so "fillpath p line=l" is refused with unknown option 'line'.
  void path_call(const std::string& verb) {
    need_words(2, 2, "fillpath|strokepath|strokefillpath PATH [options]");
    step_kind kind = verb == "fillpath" ? step_kind::fill_path
                     : verb == "strokepath" ? step_kind::stroke_path
                                            : step_kind::stroke_fill_path;
    job_step s = new_step(kind);
    s.path = lookup(words_[1], object_kind::path);
    s.clip = object_option("clip", object_kind::clip);
    s.brush = object_option("brush", object_kind::brush);
    optional_point("brushorg", s.brush_origin);
    s.mix = mix_option();
    if (kind != step_kind::fill_path) {
      s.line_attrs = object_option("line", object_kind::line);
      if (std::optional<std::string> v = option("xform")) {
        std::vector<std::string> parts = split_list(*v);
        // The 4-number form leaves the last two entries of the transform at zero.
        if (parts.size() != 4 && parts.size() != 6) throw failure{"xform= takes 4 or 6 numbers"};
        float m[6] = {0, 0, 0, 0, 0, 0};
        for (size_t i = 0; i < parts.size(); ++i) m[i] = float(parse_real(parts[i], "xform"));
        s.xform = XFORML{m[0], m[1], m[2], m[3], m[4], m[5]};
      }
    }
    if (kind != step_kind::stroke_path) s.fill_mode = fill_mode_option();
    if (kind == step_kind::stroke_fill_path) s.fill_brush = object_option("fill", object_kind::brush);
    add_call(s);
  }

  void text_out() {
    need_words(3, 3, "textout TEXT FONT [options]");
    job_step s = new_step(step_kind::text_out);
    s.text = lookup(words_[1], object_kind::text);
    s.font = lookup(words_[2], object_kind::font);
    s.clip = object_option("clip", object_kind::clip);
    s.brush = object_option("brush", object_kind::brush);
    s.opaque_brush = object_option("opaquebrush", object_kind::brush);
    if (std::optional<std::string> v = option("opaque")) s.opaque = parse_rect_list(*v, "opaque");
    if (std::optional<std::string> v = option("extra")) s.extra = parse_rect_list(*v, "extra");
    optional_point("origin", s.origin);
    s.mix = mix_option();
    add_call(s);
  }

  RECTL rect_words(size_t i) {
    return RECTL{parse_long(words_[i]), parse_long(words_[i + 1]), parse_long(words_[i + 2]),
                 parse_long(words_[i + 3])};
  }

  // The reserved word page selects the page surface; any other word must name a bitmap.
  int source_word(const std::string& w) { return w == "page" ? PAGE_SURFACE : lookup(w, object_kind::bitmap); }

  void bitmap_options(job_step& s) {
    s.clip = object_option("clip", object_kind::clip);
    s.xlate = object_option("xlate", object_kind::xlate);
    s.mask = object_option("mask", object_kind::bitmap);
    optional_point("maskpt", s.mask_point);
  }

  void bit_blt() {
    need_words(5, 5, "bitblt L T R B [options]");
    job_step s = new_step(step_kind::bit_blt);
    s.target = rect_words(1);
    if (std::optional<std::string> v = option("src")) s.source = source_word(*v);
    optional_point("srcpt", s.source_point);
    if (std::optional<std::string> v = option("rop")) s.rop = parse_word(*v, "rop");
    s.brush = object_option("brush", object_kind::brush);
    optional_point("brushorg", s.brush_origin);
    bitmap_options(s);
    add_call(s);
  }

  // rop= and brush= are read only for stretchbltrop, so stretchblt refuses them; htorg= is stored
  // in brush_origin.
  void stretch_blt(bool rop) {
    need_words(10, 10, rop ? "stretchbltrop L T R B SRC SL ST SR SB [options]"
                           : "stretchblt L T R B SRC SL ST SR SB [options]");
    job_step s = new_step(rop ? step_kind::stretch_blt_rop : step_kind::stretch_blt);
    s.target = rect_words(1);
    s.source = source_word(words_[5]);
    s.source_rect = rect_words(6);
    optional_point("htorg", s.brush_origin);
    if (std::optional<std::string> v = option("mode")) s.stretch_mode = parse_word(*v, "mode");
    if (rop) {
      if (std::optional<std::string> v = option("rop")) s.rop = parse_word(*v, "rop");
      s.brush = object_option("brush", object_kind::brush);
    }
    bitmap_options(s);
    add_call(s);
  }

  void copy_bits() {
    need_words(6, 6, "copybits L T R B SRC [options]");
    job_step s = new_step(step_kind::copy_bits);
    s.target = rect_words(1);
    s.source = source_word(words_[5]);
    optional_point("srcpt", s.source_point);
    s.clip = object_option("clip", object_kind::clip);
    s.xlate = object_option("xlate", object_kind::xlate);
    add_call(s);
  }

  // The job being filled; parse_job owns it and has reset it before parsing.
  job& job_;
  bool header_seen_ = false;
  // words_ and quoted_ are parallel and always grow or shrink together.
  std::vector<std::string> words_;
  std::vector<bool> quoted_;
  std::map<std::string, std::string> options_;
  // Used only as a set of option keys that have been read.
  std::map<std::string, bool> used_;
  // Never cleared, so a name stays visible to every later line.
  std::map<std::string, std::pair<object_kind, int>> names_;
};

}  // namespace

bool parse_job(const std::string& text, job& out, std::string& error) {
  // Resets out first, so no state from an earlier job survives, even on failure.
  out = job{};
  parser p(out);
  size_t start = 0;
  int number = 0;
  try {
    // Using <= reads a final line without a newline; text ending in '\n' adds one empty line, and
    // empty text gives one empty line, after which finish reports the missing header.
    while (start <= text.size()) {
      size_t end = text.find('\n', start);
      if (end == std::string::npos) end = text.size();
      p.line_number = ++number;
      p.line(tokenize(text.substr(start, end - start)));
      start = end + 1;
    }
    p.finish();
  } catch (const failure& f) {
    // number is the line being read when the failure was thrown; for a failure from finish it is
    // the last line.
    error = "line " + std::to_string(number) + ": " + f.message;
    return false;
  }
  // Only a job whose every line parsed reaches the structure check, whose result is returned.
  return check_job_structure(out, error);
}

// Walks the steps once, tracking whether a page is open and whether the current page uses bands. A
// page is banded if any band step appears before its endpage, and on such a page the first step
// after page must be a band.
bool check_job_structure(const job& j, std::string& error) {
  bool in_page = false, banded = false, first = false;
  int page_line = 0;
  auto fail = [&error](int line, const std::string& message) {
    // A line of 0 or less leaves out the "line N: " prefix.
    error = (line > 0 ? "line " + std::to_string(line) + ": " : std::string()) + message;
    return false;
  };
  for (size_t i = 0; i < j.steps.size(); ++i) {
    const job_step& s = j.steps[i];
    switch (s.kind) {
      case step_kind::page:
        if (in_page) return fail(s.line, "a page begins before the last one ended (endpage)");
        in_page = true;
        first = true;
        page_line = s.line;
        banded = false;
        // Looks ahead to the matching endpage, or to the end of the steps, to decide whether this
        // page is banded.
        for (size_t k = i + 1; k < j.steps.size() && j.steps[k].kind != step_kind::end_page; ++k)
          if (j.steps[k].kind == step_kind::band) banded = true;
        continue;
      case step_kind::end_page:
        if (!in_page) return fail(s.line, "endpage without a page");
        in_page = false;
        continue;
      case step_kind::band:
        if (!in_page) return fail(s.line, "a band outside a page");
        break;
      default:
        if (!in_page) return fail(s.line, "a drawing call outside a page");
        // first is still true only for the step straight after page: page, band, fillpath passes,
        // but page, fillpath, band fails here.
        if (banded && first) return fail(s.line, "a drawing call before the first band of a banded page");
        break;
    }
    // Reached only by band and drawing steps; page and endpage skip it through continue.
    first = false;
  }
  // An unclosed page is reported at the line of its page step.
  if (in_page) return fail(page_line, "the page has no endpage");
  return true;
}

}  // namespace quillon::print_host
