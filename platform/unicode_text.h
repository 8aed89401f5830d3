// Unicode text composed as readers store it (normalization form C, through libunistring): a
// letter followed by its combining accent becomes the one precomposed letter where there is one.
#pragma once

#include <string>
#include <string_view>

namespace quillon {

// `text` in normalization form C (a lone surrogate becomes U+FFFD).
std::u16string compose_text(std::u16string_view text);

// Composes a text that comes a piece at a time, as compose_text composes it whole: the end of a
// piece that the next may still change (its last starter and the marks after it) waits for it.
class text_composer {
 public:
  // Appends to `out` the composed characters of the text so far that no later piece can change.
  void add(std::u16string_view piece, std::u16string& out);
  // The text has ended: appends what waited.
  void finish(std::u16string& out);

 private:
  std::u16string held_;  // composed characters the next piece may still change
  char16_t high_ = 0;    // the first half of a pair whose second half is still to come
};

}  // namespace quillon
