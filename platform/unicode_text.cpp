#include "unicode_text.h"

#include <unictype.h>
#include <uninorm.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>

namespace quillon {

namespace {

// Holds at most this many characters back: a run of marks without a starter is passed on.
constexpr size_t longest_held = 64 << 10;

bool high_surrogate(char16_t c) { return c >= 0xD800 && c <= 0xDBFF; }
bool low_surrogate(char16_t c) { return c >= 0xDC00 && c <= 0xDFFF; }

// Where the last starter (a character of combining class 0) of `text` begins; 0 when it has none.
// Characters after it can combine only with it or with each other.
size_t last_starter(std::u16string_view text) {
  for (size_t i = text.size(); i > 0; --i) {
    size_t at = i - 1;
    ucs4_t c = text[at];
    if (low_surrogate(text[at]) && at > 0 && high_surrogate(text[at - 1])) {
      --at;
      c = 0x10000 + ((ucs4_t(text[at]) - 0xD800) << 10) + (ucs4_t(text[at + 1]) - 0xDC00);
    }
    if (uc_combining_class(c) == UC_CCC_NR) return at;
    i = at + 1;
  }
  return 0;
}

}  // namespace

std::u16string compose_text(std::u16string_view text) {
  if (text.empty()) return {};
  // A lone surrogate is no character: it stands as U+FFFD, which the normalizer takes.
  std::u16string whole(text);
  for (size_t i = 0; i < whole.size(); ++i) {
    if (high_surrogate(whole[i]) && i + 1 < whole.size() && low_surrogate(whole[i + 1]))
      ++i;
    else if (high_surrogate(whole[i]) || low_surrogate(whole[i]))
      whole[i] = u'\uFFFD';
  }
  size_t length = 0;
  uint16_t* composed = u16_normalize(UNINORM_NFC, reinterpret_cast<const uint16_t*>(whole.data()), whole.size(),
                                     nullptr, &length);
  // Only a failed allocation stops it: the text is kept as it is.
  if (!composed) return whole;
  std::u16string out(reinterpret_cast<const char16_t*>(composed), length);
  std::free(composed);
  return out;
}

void text_composer::add(std::u16string_view piece, std::u16string& out) {
  if (piece.empty()) return;
  std::u16string text = held_;
  if (high_) text.push_back(high_);
  text += piece;
  // A pair cut after its first half waits for its second.
  high_ = high_surrogate(text.back()) ? text.back() : 0;
  if (high_) text.pop_back();
  // Below U+0300 every character is composed already and a starter: only the last may still
  // take a mark.
  if (std::all_of(text.begin(), text.end(), [](char16_t c) { return c < 0x300; })) {
    held_ = text.empty() ? std::u16string() : text.substr(text.size() - 1);
    out.append(text, 0, text.size() - held_.size());
    return;
  }
  held_ = compose_text(text);
  size_t keep = last_starter(held_);
  if (held_.size() - keep > longest_held) keep = held_.size();
  out.append(held_, 0, keep);
  held_.erase(0, keep);
}

void text_composer::finish(std::u16string& out) {
  if (high_) held_.push_back(u'\uFFFD');
  out += held_;
  held_.clear();
  high_ = 0;
}

}  // namespace quillon
