// Bounded scanning and editing of object texts.
#include "object_text.h"

#include <algorithm>
#include <cctype>
#include <climits>

namespace {

constexpr size_t npos = std::string_view::npos;

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Stops at a comment's line-end byte without consuming it; the next pass takes it as white space.
// The result never exceeds s.size().
size_t skip_white_space(std::string_view s, size_t i) {
    while (i < s.size()) {
        if (is_pdf_white_space(s[i])) {
            ++i;
        } else if (s[i] == '%') {  // a comment runs to the line end
            while (i < s.size() && s[i] != '\r' && s[i] != '\n') ++i;
        } else {
            break;
        }
    }
    return i;
}

// Returns i itself when s[i] is a delimiter or white space, giving an empty token.
size_t token_end(std::string_view s, size_t i) {
    while (i < s.size() && !is_pdf_white_space(s[i]) && !is_pdf_delimiter(s[i])) ++i;
    return i;
}

// An empty range is false, and signs or dots fail, so "-3.5" is never taken as the start of a
// reference.
bool all_digits(std::string_view s, size_t begin, size_t end) {
    if (begin >= end) return false;
    for (size_t i = begin; i < end; ++i)
        if (!is_digit(s[i])) return false;
    return true;
}

// After the ")" that closes the literal string opening at `i`, or npos.
size_t literal_end(std::string_view s, size_t i) {
    // Depth starts at 0, and the opening "(" at i raises it to 1. A backslash skips the next byte,
    // so "\)" does not close; for example, "(a(b)c\\))" ends at 9. An unbalanced string gives
    // npos.
    int depth = 0;
    for (; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\') {
            ++i;  // the escaped byte, whatever it is
        } else if (c == '(') {
            ++depth;
        } else if (c == ')') {
            if (--depth == 0) return i + 1;
        }
    }
    return npos;
}

// After the close that balances the "<<" or "[" at `i`, or npos.
size_t balanced_end(std::string_view s, size_t i) {
    // Literal strings and comments are skipped whole, so brackets inside them do not count. A
    // single "<" jumps to the next ">" as a hex string. A close that does not match the innermost
    // open fails. The function returns as soon as the outermost open is balanced.
    std::vector<char> open;  // '<' for "<<", '[' for "["
    while (i < s.size()) {
        char c = s[i];
        if (c == '(') {
            i = literal_end(s, i);
            if (i == npos) return npos;
            continue;
        }
        if (c == '%') {
            while (i < s.size() && s[i] != '\r' && s[i] != '\n') ++i;
            continue;
        }
        if (c == '<') {
            if (i + 1 < s.size() && s[i + 1] == '<') {
                open.push_back('<');
                i += 2;
            } else {
                size_t close = s.find('>', i + 1);
                if (close == npos) return npos;
                i = close + 1;
            }
            continue;
        }
        if (c == '[') {
            open.push_back('[');
            ++i;
            continue;
        }
        if (c == '>') {
            if (i + 1 >= s.size() || s[i + 1] != '>' || open.empty() || open.back() != '<') return npos;
            open.pop_back();
            i += 2;
            if (open.empty()) return i;
            continue;
        }
        if (c == ']') {
            if (open.empty() || open.back() != '[') return npos;
            open.pop_back();
            ++i;
            if (open.empty()) return i;
            continue;
        }
        ++i;
    }
    return npos;
}

}  // namespace

// NUL counts as white space, as PDF treats it.
bool is_pdf_white_space(char c) {
    return c == 0 || c == '\t' || c == '\n' || c == '\f' || c == '\r' || c == ' ';
}

bool is_pdf_delimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' ||
           c == '/' || c == '%';
}

// A leading number is widened to a reference only when the next two tokens are digits and a lone
// R. So "12 0 R /X" ends at 6, while "12 0 Rx" and "12 0" end at 2. "/Name/Next" ends at 5, since
// token_end stops at the second "/". A delimiter or white space at the start, such as ">>", gives
// npos.
size_t pdf_value_end(std::string_view s, size_t i) {
    if (i >= s.size()) return npos;
    char c = s[i];
    if (c == '[' || (c == '<' && i + 1 < s.size() && s[i + 1] == '<')) return balanced_end(s, i);
    if (c == '<') {
        size_t close = s.find('>', i + 1);
        return close == npos ? npos : close + 1;
    }
    if (c == '(') return literal_end(s, i);
    if (c == '/') return token_end(s, i + 1);
    if (is_pdf_delimiter(c) || is_pdf_white_space(c)) return npos;
    size_t end = token_end(s, i);
    if (all_digits(s, i, end)) {
        // "n g R" is one value.
        size_t g = skip_white_space(s, end);
        size_t g_end = token_end(s, g);
        if (all_digits(s, g, g_end)) {
            size_t r = skip_white_space(s, g_end);
            if (r < s.size() && s[r] == 'R' && token_end(s, r) == r + 1) return r + 1;
        }
    }
    return end;
}

// The match must be followed by the limit, white space or a delimiter, so "/Pages" does not match
// "/PagesX". Nothing is checked before the match. The limit is clamped to the text size, and a
// start at or past it finds nothing.
size_t find_pdf_key(std::string_view text, std::string_view key, size_t from, size_t limit) {
    limit = std::min(limit, text.size());
    if (key.empty() || limit < key.size()) return npos;
    for (size_t i = from; i + key.size() <= limit; ++i) {
        size_t k = 0;
        while (k < key.size() && std::tolower(static_cast<unsigned char>(text[i + k])) ==
                                     std::tolower(static_cast<unsigned char>(key[k])))
            ++k;
        if (k < key.size()) continue;
        size_t after = i + key.size();
        if (after == limit || is_pdf_white_space(text[after]) || is_pdf_delimiter(text[after])) return i;
    }
    return npos;
}

// The text is lowered and compared with the lowercase word, so case is ignored. Returning the size
// when the word is absent lets callers use the result directly as a scan limit.
size_t find_endobj(std::string_view text) {
    static constexpr std::string_view word = "endobj";
    for (size_t i = 0; i + word.size() <= text.size(); ++i) {
        size_t k = 0;
        while (k < word.size() && std::tolower(static_cast<unsigned char>(text[i + k])) == word[k]) ++k;
        if (k == word.size()) return i;
    }
    return text.size();
}

const dictionary_entry* top_level_dictionary::find(std::string_view key) const {
    // A key given twice: the last one, which readers take.
    for (auto e = entries.rbegin(); e != entries.rend(); ++e)
        if (text.substr(e->key_begin, e->key_end - e->key_begin) == key) return &*e;
    return nullptr;
}

// The dictionary is reset first, so a failed scan leaves no stale entries. Only the first "<<"
// before "endobj" counts; a dictionary after "endobj" is refused. Entries are read key by key
// until ">>", and each value is skipped through pdf_value_end, which leaves nested dictionaries
// unentered.
bool scan_top_level_dictionary(std::string_view s, top_level_dictionary& dict) {
    dict = top_level_dictionary{};
    dict.text = s;
    size_t limit = find_endobj(s);
    size_t open = s.find("<<");
    if (open == npos || open >= limit) return false;
    dict.open = open;
    size_t i = open + 2;
    for (;;) {
        i = skip_white_space(s, i);
        if (i >= limit) return false;
        if (s[i] == '>') {
            if (i + 1 >= limit || s[i + 1] != '>') return false;
            dict.close = i;
            return true;
        }
        // Anything other than a name where a key is due fails the whole scan.
        if (s[i] != '/') return false;
        dictionary_entry e{};
        e.key_begin = i;
        e.key_end = token_end(s, i + 1);
        e.value_begin = skip_white_space(s, e.key_end);
        e.value_end = pdf_value_end(s, e.value_begin);
        if (e.value_end == npos || e.value_end > limit) return false;
        dict.entries.push_back(e);
        i = e.value_end;
    }
}

// The replaced span runs from the key to the end of its value, so `entry` must carry its own key.
// Text after the old value stays, which is why replacing "/PageMode /UseThumbs" with "/PageMode
// /UseNone " leaves two spaces.
bool set_dictionary_entry(std::string& text, std::string_view key, const std::string& entry) {
    top_level_dictionary dict;
    if (!scan_top_level_dictionary(text, dict)) return false;
    if (const dictionary_entry* e = dict.find(key)) {
        text.replace(e->key_begin, e->value_end - e->key_begin, entry);
    } else {
        text.insert(dict.close, entry);
    }
    return true;
}

bool parse_object_header(std::string_view s, int& number, int& generation) {
    size_t i = skip_white_space(s, 0);
    long values[2] = {0, 0};
    for (long& v : values) {
        size_t end = token_end(s, i);
        // At most nine digits, so stol cannot overflow and the value fits in an int; "99999999999"
        // is refused here.
        if (!all_digits(s, i, end) || end - i > 9) return false;
        v = std::stol(std::string(s.substr(i, end - i)));
        i = skip_white_space(s, end);
    }
    // "obj" must be a whole token, so "objx" fails.
    if (s.substr(i, 3) != "obj" || token_end(s, i) != i + 3) return false;
    // Object number 0 is refused, and generations above 65535 are refused.
    if (values[0] <= 0 || values[1] > 65535) return false;
    number = static_cast<int>(values[0]);
    generation = static_cast<int>(values[1]);
    return true;
}
