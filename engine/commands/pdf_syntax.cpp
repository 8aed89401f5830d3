// Tokenizer and value parser for PDF files we read.
#include "pdf_syntax.h"

#include <cerrno>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <unordered_map>

namespace {

bool is_digit(char c) { return c >= '0' && c <= '9'; }

// Gives the value of a hexadecimal digit in either case, or -1 for any other byte, so callers test
// the result for >= 0.
int hex_digit(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A plain unsigned integer token at `pos` that fits an int; `end` past it.
bool small_integer_at(std::string_view s, size_t pos, long& value, size_t& end) {
    // A token longer than ten characters is refused before any digit is read. A sign is not a
    // digit, so "-1" or "+1" is refused here. "2147483648" passes the length test but fails the
    // INT_MAX test.
    end = pdf_token_end(s, pos);
    if (end == pos || end - pos > 10) return false;
    long v = 0;
    for (size_t i = pos; i < end; ++i) {
        if (!is_digit(s[i])) return false;
        v = v * 10 + (s[i] - '0');
    }
    if (v > INT_MAX) return false;
    value = v;
    return true;
}

// A number token (integer or real); false when the token is not a number.
bool parse_number(std::string_view s, size_t pos, size_t end, pdf_value& out) {
    // Accepts an optional sign, then digits with at most one dot: "1.2.3" fails at the second dot,
    // and "-" or "." alone fails for want of digits.
    std::string_view token = s.substr(pos, end - pos);
    size_t i = 0;
    if (i < token.size() && (token[i] == '+' || token[i] == '-')) ++i;
    bool digits = false, dot = false;
    for (; i < token.size(); ++i) {
        if (is_digit(token[i])) {
            digits = true;
        } else if (token[i] == '.' && !dot) {
            dot = true;
        } else {
            return false;
        }
    }
    if (!digits) return false;
    std::string copy(token);
    errno = 0;
    double real = std::strtod(copy.c_str(), nullptr);
    // A token without a dot is first read as an integer. When strtoll reports overflow through
    // errno, the token is kept as a real from strtod instead.
    if (!dot) {
        errno = 0;
        long long integer = std::strtoll(copy.c_str(), nullptr, 10);
        if (errno == 0) {
            out.kind = pdf_kind::integer;
            out.integer = integer;
            out.real = static_cast<double>(integer);
            return true;
        }
    }
    out.kind = pdf_kind::real;
    out.real = real;
    // A double outside the range of long long cannot be converted to it, so the truncated integer
    // is given only within about ±9.2e18 and is 0 beyond.
    out.integer = (real > -9.2e18 && real < 9.2e18) ? static_cast<long long>(real) : 0;
    return true;
}

bool parse_at(std::string_view s, size_t& pos, pdf_value& out, int depth);

// Each item is parsed one level deeper. Reaching the end of the text before "]" refuses the whole
// array.
bool parse_array(std::string_view s, size_t& pos, pdf_value& out, int depth) {
    out.kind = pdf_kind::array;
    ++pos;  // "["
    for (;;) {
        pos = pdf_skip_white(s, pos);
        if (pos >= s.size()) return false;
        if (s[pos] == ']') {
            ++pos;
            return true;
        }
        pdf_value item;
        if (!parse_at(s, pos, item, depth + 1)) return false;
        out.items.push_back(std::move(item));
    }
}

// Dictionaries of more entries than this find a repeated key through an index.
constexpr size_t INDEXED_DICTIONARY = 16;

// The keys a dictionary holds so far: a bit per key's length and ends (a key whose bit is not
// set is new without a look), then an index once the dictionary is large.
struct dictionary_keys {
    // Bit filter over the keys seen so far. A clear bit proves a key is new, while a set bit may
    // be a collision and leads to a scan. The key "Type" takes bit (4*31 + 84*7 + 101) & 63 = 813
    // & 63 = 45.
    uint64_t bits = 0;
    // Built once, on the first call that finds the dictionary at INDEXED_DICTIONARY entries, from
    // all entries before the new one.
    std::unordered_map<std::string, size_t> index;  // key -> entry
};

// Takes the dictionary's last entry, just parsed, as its key's value: a key given again replaces
// the value given before it (and the entry goes), as readers take the last.
void keep_last_of_key(pdf_value& dict, dictionary_keys& keys) {
    // Runs after each entry is appended, so every earlier key is already unique and at most one
    // earlier entry can match.
    auto& entries = dict.entries;
    const std::string& key = entries.back().first;
    const size_t last = entries.size() - 1;
    size_t earlier = last;
    if (last < INDEXED_DICTIONARY) {
        const uint64_t bit = uint64_t{1} << ((key.size() * 31 + (key.empty() ? 0 : key.front() * 7 + key.back())) & 63);
        if (!(keys.bits & bit)) {
            keys.bits |= bit;
            return;
        }
        for (size_t i = 0; i < last && earlier == last; ++i)
            if (entries[i].first == key) earlier = i;
    } else {
        if (keys.index.empty())
            for (size_t i = 0; i < last; ++i) keys.index.emplace(entries[i].first, i);
        // emplace inserts nothing when the key is already present and returns the existing entry's
        // position. A new key is recorded at its own position, which then equals `last`.
        earlier = keys.index.emplace(key, last).first->second;
    }
    if (earlier == last) return;
    // The earlier entry keeps its place and takes the new value, so "<</A 1 /B 2 /A 3>>" holds A
    // 3, then B 2.
    entries[earlier].second = std::move(entries.back().second);
    entries.pop_back();
}

bool parse_dictionary(std::string_view s, size_t& pos, pdf_value& out, int depth) {
    out.kind = pdf_kind::dictionary;
    // The caller has already seen "<<" at `pos`.
    pos += 2;  // "<<"
    dictionary_keys keys;
    for (;;) {
        pos = pdf_skip_white(s, pos);
        if (pos >= s.size()) return false;
        if (s[pos] == '>') {
            // A single ">" not followed by a second ">" refuses the dictionary.
            if (pos + 1 >= s.size() || s[pos + 1] != '>') return false;
            pos += 2;
            return true;
        }
        if (s[pos] != '/') return false;
        pdf_value key;
        if (!parse_at(s, pos, key, depth + 1)) return false;
        pos = pdf_skip_white(s, pos);
        out.entries.emplace_back();
        pdf_entry& entry = out.entries.back();
        entry.first = std::move(key.text);
        // A value is omitted only when ">" follows the key at once. The null gets an empty span,
        // and the next pass through the loop checks for ">>".
        if (pos < s.size() && s[pos] == '>') {  // a key without a value: taken as null
            entry.second = pdf_null();
            entry.second.begin = entry.second.end = pos;
        } else if (!parse_at(s, pos, entry.second, depth + 1)) {
            return false;
        }
        keep_last_of_key(out, keys);
    }
}

// The name runs to the next white space or delimiter. "#" followed by two hex digits inside the
// token is decoded, so "/A#20B" reads as "A B". A lone "#" is kept as it is, and "/" alone gives
// an empty name.
bool parse_name(std::string_view s, size_t& pos, pdf_value& out) {
    size_t end = pdf_token_end(s, pos + 1);
    out.kind = pdf_kind::name;
    for (size_t i = pos + 1; i < end; ++i) {
        if (s[i] == '#' && i + 2 < end && hex_digit(s[i + 1]) >= 0 && hex_digit(s[i + 2]) >= 0) {
            out.text += static_cast<char>(hex_digit(s[i + 1]) * 16 + hex_digit(s[i + 2]));
            i += 2;
        } else {
            out.text += s[i];
        }
    }
    pos = end;
    return true;
}

bool parse_at(std::string_view s, size_t& pos, pdf_value& out, int depth) {
    // Each array or dictionary level adds one to `depth`, so nesting deeper than PDF_MAX_NESTING
    // fails here, before any recursion.
    if (depth > PDF_MAX_NESTING) return false;
    pos = pdf_skip_white(s, pos);
    if (pos >= s.size()) return false;
    // Clears every field a value reused by the caller may still hold.
    out = pdf_value{};
    out.begin = pos;
    char c = s[pos];
    bool ok = false;
    if (c == '[') {
        ok = parse_array(s, pos, out, depth);
    } else if (c == '<' && pos + 1 < s.size() && s[pos + 1] == '<') {
        ok = parse_dictionary(s, pos, out, depth);
    } else if (c == '<') {
        out.kind = pdf_kind::string;
        out.hex = true;
        ok = parse_hex_string(s, pos, out.text, pos);
    } else if (c == '(') {
        out.kind = pdf_kind::string;
        ok = parse_literal_string(s, pos, out.text, pos);
    } else if (c == '/') {
        ok = parse_name(s, pos, out);
    } else if (is_pdf_delimiter(c)) {
        ok = false;  // ")", ">", "]", "{", "}" cannot start a value
    } else {
        size_t end = pdf_token_end(s, pos);
        long number = 0, generation = 0;
        size_t number_end = 0, generation_end = 0;
        if (small_integer_at(s, pos, number, number_end)) {
            // "n g R" is one value.
            size_t g = pdf_skip_white(s, number_end);
            if (g > number_end && small_integer_at(s, g, generation, generation_end) && generation <= 65535) {
                size_t r = pdf_skip_white(s, generation_end);
                if (r > generation_end && r < s.size() && s[r] == 'R' && pdf_token_end(s, r) == r + 1) {
                    out.kind = pdf_kind::reference;
                    out.number = static_cast<int>(number);
                    out.generation = static_cast<int>(generation);
                    pos = r + 1;
                    out.end = pos;
                    return true;
                }
            }
        }
        if (parse_number(s, pos, end, out)) {
            ok = true;
        } else {
            std::string_view word = s.substr(pos, end - pos);
            if (word == "null") {
                out.kind = pdf_kind::null;
            } else if (word == "true" || word == "false") {
                out.kind = pdf_kind::boolean;
                out.boolean = word == "true";
            } else {
                // Any other word, such as "obj", "stream" or "R", becomes a keyword holding its
                // text.
                out.kind = pdf_kind::keyword;
                out.text = std::string(word);
            }
            ok = end > pos;
        }
        pos = end;
    }
    out.end = pos;
    return ok;
}

}  // namespace

const pdf_value* pdf_value::get(std::string_view key) const {
    // Keys are kept unique by keep_last_of_key, so the first match is the only one.
    if (kind != pdf_kind::dictionary) return nullptr;
    for (const auto& entry : entries)
        if (entry.first == key) return &entry.second;
    return nullptr;
}

size_t pdf_skip_white(std::string_view s, size_t i) {
    while (i < s.size()) {
        if (is_pdf_white_space(s[i])) {
            ++i;
        } else if (s[i] == '%') {
            while (i < s.size() && s[i] != '\r' && s[i] != '\n') ++i;
        } else {
            break;
        }
    }
    return i;
}

size_t pdf_token_end(std::string_view s, size_t i) {
    while (i < s.size() && !is_pdf_white_space(s[i]) && !is_pdf_delimiter(s[i])) ++i;
    return i;
}

bool parse_pdf_value(std::string_view text, size_t& pos, pdf_value& out) {
    // Parses into a copy, so the caller's `pos` moves only on success.
    size_t at = pos;
    if (!parse_at(text, at, out, 0)) return false;
    pos = at;
    return true;
}

// Expects `begin` at the opening "(". That parenthesis is not stored, while balanced inner
// parentheses are stored as bytes. On failure `bytes` holds whatever was read before the text ran
// out.
bool parse_literal_string(std::string_view s, size_t begin, std::string& bytes, size_t& end) {
    bytes.clear();
    int depth = 0;
    for (size_t i = begin; i < s.size(); ++i) {
        char c = s[i];
        if (c == '\\') {
            if (++i >= s.size()) return false;
            char e = s[i];
            switch (e) {
                case 'n': bytes += '\n'; break;
                case 'r': bytes += '\r'; break;
                case 't': bytes += '\t'; break;
                case 'b': bytes += '\b'; break;
                case 'f': bytes += '\f'; break;
                case '\r':  // a line continuation: the backslash and the line end mean nothing
                    if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
                    break;
                case '\n': break;
                default:
                    if (e >= '0' && e <= '7') {
                        int value = e - '0';
                        // An octal escape takes at most three digits, and the value is cut to a
                        // byte: "\777" is 511, stored as 0xFF.
                        for (int k = 0; k < 2 && i + 1 < s.size() && s[i + 1] >= '0' && s[i + 1] <= '7'; ++k)
                            value = value * 8 + (s[++i] - '0');
                        bytes += static_cast<char>(value & 0xFF);
                    } else {
                        bytes += e;  // "\(", "\)", "\\" and any other byte stand for themselves
                    }
            }
            continue;
        }
        if (c == '(') {
            if (depth++ == 0) continue;
        } else if (c == ')') {
            if (--depth == 0) {
                end = i + 1;
                return true;
            }
        } else if (c == '\r') {
            // A line end inside a string reads as one LF.
            if (i + 1 < s.size() && s[i + 1] == '\n') ++i;
            bytes += '\n';
            continue;
        }
        bytes += c;
    }
    return false;
}

// Starts past the "<". White space between digits is ignored, and any other non-hex byte refuses
// the string. "<41 4>" gives 0x41 then 0x40.
bool parse_hex_string(std::string_view s, size_t begin, std::string& bytes, size_t& end) {
    bytes.clear();
    int high = -1;
    for (size_t i = begin + 1; i < s.size(); ++i) {
        char c = s[i];
        if (c == '>') {
            if (high >= 0) bytes += static_cast<char>(high << 4);
            end = i + 1;
            return true;
        }
        if (is_pdf_white_space(c)) continue;
        int d = hex_digit(c);
        if (d < 0) return false;
        if (high < 0) {
            high = d;
        } else {
            bytes += static_cast<char>(high << 4 | d);
            high = -1;
        }
    }
    return false;
}

// Each byte gives two upper-case digits, high nibble first.
std::string pdf_hex_digits(std::string_view bytes) {
    static const char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size() * 2);
    for (unsigned char c : bytes) {
        out += digits[c >> 4];
        out += digits[c & 15];
    }
    return out;
}

// Both integers go through small_integer_at, so signed or overlong tokens are refused. Object
// number 0 and generations above 65535 are refused as well. `pos` moves only on success.
bool parse_object_head(std::string_view s, size_t& pos, int& number, int& generation) {
    size_t i = pdf_skip_white(s, pos);
    long values[2] = {0, 0};
    for (long& v : values) {
        size_t end = 0;
        if (!small_integer_at(s, i, v, end)) return false;
        i = pdf_skip_white(s, end);
    }
    if (!pdf_keyword_at(s, i, "obj")) return false;
    if (values[0] <= 0 || values[1] > 65535) return false;
    number = static_cast<int>(values[0]);
    generation = static_cast<int>(values[1]);
    pos = i + 3;
    return true;
}

bool pdf_keyword_at(std::string_view s, size_t pos, std::string_view word) {
    // The `pos <= size` test keeps substr from throwing. The token-end test refuses "objx" while
    // accepting "obj<<", since "<" is a delimiter.
    return pos <= s.size() && s.substr(pos, word.size()) == word && pdf_token_end(s, pos) == pos + word.size();
}
