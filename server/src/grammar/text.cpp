/*
 * Turns UTF-8 input into tokens and sentences without changing a byte. A cursor decodes one code
 * point at a time and counts its bytes and UTF-16 units together. tokenize groups code points into
 * words, numbers, punctuation, white space, symbols and addresses, with character classes from
 * ICU. splitSentences then walks that token list to mark sentence bounds. Malformed bytes never
 * stop the walk, and each token's text views the input, so the input must outlive the tokens.
 */
#include "grammar/text.h"

#include <unicode/uchar.h>

#include <algorithm>
#include <array>

namespace lumo::server::grammar {

namespace {

constexpr char32_t kInvalid = 0xFFFD;

// One code point at i; an invalid byte counts as one replacement character of one byte.
char32_t decode(std::string_view s, std::size_t i, std::size_t& len) {
    const auto b = static_cast<unsigned char>(s[i]);
    len = 1;
    if (b < 0x80) return b;
    // The lead byte fixes how many continuation bytes follow and supplies the top bits. For "é"
    // (C3 A9), C3 gives extra 1 and bits 0x03, A9 adds 0x29, and the result is 0xE9 with len 2.
    int extra = 0;
    char32_t cp = 0;
    if ((b & 0xE0) == 0xC0) extra = 1, cp = b & 0x1F;
    else if ((b & 0xF0) == 0xE0) extra = 2, cp = b & 0x0F;
    else if ((b & 0xF8) == 0xF0) extra = 3, cp = b & 0x07;
    else return kInvalid;
    if (i + extra >= s.size()) return kInvalid;
    for (int k = 1; k <= extra; ++k) {
        const auto c = static_cast<unsigned char>(s[i + k]);
        if ((c & 0xC0) != 0x80) return kInvalid;
        cp = (cp << 6) | (c & 0x3F);
    }
    static constexpr std::array<char32_t, 4> minimum{0, 0x80, 0x800, 0x10000};
    // Overlong forms (C0 80 for zero), values past the Unicode range and surrogate halves are
    // rejected, as UTF-8 requires. len stays 1, so only the lead byte is consumed.
    if (cp < minimum[extra] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) return kInvalid;
    len = static_cast<std::size_t>(extra) + 1;
    return cp;
}

// A code point at or above 0x10000 is a surrogate pair in UTF-16, so an emoji counts 2 units and
// "é" counts 1. An invalid byte counts 1.
int utf16Units(char32_t cp) { return cp >= 0x10000 ? 2 : 1; }

bool isMark(char32_t cp) {
    const auto t = u_charType(static_cast<UChar32>(cp));
    return t == U_NON_SPACING_MARK || t == U_COMBINING_SPACING_MARK || t == U_ENCLOSING_MARK;
}
bool isLetter(char32_t cp) { return u_isalpha(static_cast<UChar32>(cp)); }
bool isDigit(char32_t cp) { return u_isdigit(static_cast<UChar32>(cp)); }
bool isSpace(char32_t cp) { return u_isUWhiteSpace(static_cast<UChar32>(cp)); }
bool isApostrophe(char32_t cp) { return cp == '\'' || cp == 0x2019; }
bool isHyphen(char32_t cp) { return cp == '-'; }
bool isJoiner(char32_t cp) {
    // Zero-width joiner, variation selectors, skin tones: parts of the emoji before them.
    return cp == 0x200D || (cp >= 0xFE00 && cp <= 0xFE0F) || (cp >= 0x1F3FB && cp <= 0x1F3FF) ||
           (cp >= 0xE0020 && cp <= 0xE007F);
}
bool isTrailingPunct(char c) {
    return c == '.' || c == ',' || c == ';' || c == ':' || c == '!' || c == '?' || c == ')' || c == '"' || c == '\'';
}

struct Cursor {
    std::string_view s;
    std::size_t byte = 0;
    int u16 = 0;
    bool atEnd() const { return byte >= s.size(); }
    char32_t peek(std::size_t* len = nullptr) const {
        std::size_t l = 0;
        const char32_t cp = decode(s, byte, l);
        if (len) *len = l;
        return cp;
    }
    // Returns 0 at the end of the input, which is neither letter nor digit. So a trailing
    // apostrophe, hyphen, comma or dot is never taken into a word or number.
    char32_t peekAfter() const {  // the code point after the current one
        std::size_t l = 0;
        decode(s, byte, l);
        if (byte + l >= s.size()) return 0;
        std::size_t l2 = 0;
        return decode(s, byte + l, l2);
    }
    void advance() {
        std::size_t l = 0;
        const char32_t cp = decode(s, byte, l);
        byte += l;
        u16 += utf16Units(cp);
    }
};

// A run of non-space characters that is a web or e-mail address: its byte length, else 0.
std::size_t addressLength(std::string_view s, std::size_t from) {
    std::size_t end = from;
    while (end < s.size() && s[end] != ' ' && s[end] != '\n' && s[end] != '\t' && s[end] != '\r') ++end;
    std::string_view run = s.substr(from, end - from);
    const bool url = run.find("://") != std::string_view::npos || run.starts_with("www.");
    const auto at = run.find('@');
    const bool mail = at != std::string_view::npos && at > 0 && run.find('.', at) != std::string_view::npos;
    if (!url && !mail) return 0;
    while (!run.empty() && isTrailingPunct(run.back())) run.remove_suffix(1);
    return run.size();
}

}  // namespace

bool isUpperAscii(char c) { return c >= 'A' && c <= 'Z'; }
bool isLowerAscii(char c) { return c >= 'a' && c <= 'z'; }

std::size_t characterCount(std::string_view utf8) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < utf8.size();) {
        std::size_t len = 0;
        decode(utf8, i, len);
        i += len;
        ++n;
    }
    return n;
}

// Each pass makes one token from the cursor's place. It tries, in turn, white space, an address, a
// word or number, one punctuation mark, and else a symbol. Each branch moves the cursor past at
// least one code point. End offsets, the text view and, for words, the lower-case key are then
// filled in.
std::vector<Token> tokenize(std::string_view s) {
    std::vector<Token> out;
    Cursor c{s};
    bool runStart = true;  // at the start of a run of non-space characters
    while (!c.atEnd()) {
        Token t;
        t.byteStart = c.byte;
        t.u16Start = c.u16;
        const char32_t cp = c.peek();
        if (isSpace(cp)) {
            t.kind = TokenKind::Space;
            while (!c.atEnd() && isSpace(c.peek())) {
                if (c.peek() == '\n' || c.peek() == 0x2028 || c.peek() == 0x2029) t.lineBreak = true;
                c.advance();
            }
            runStart = true;
        } else if (const std::size_t addr = runStart ? addressLength(s, c.byte) : 0) {
            t.kind = TokenKind::Opaque;
            while (c.byte < t.byteStart + addr) c.advance();
            runStart = false;
        } else if (isLetter(cp) || isDigit(cp)) {
            bool letters = false, digits = false, ascii = true;
            while (!c.atEnd()) {
                const char32_t x = c.peek();
                if (isLetter(x) || isMark(x)) {
                    letters = true;
                    if (x > 0x7F) ascii = false;
                } else if (isDigit(x)) {
                    digits = true;
                    if (x > 0x7F) ascii = false;
                } else if ((isApostrophe(x) || isHyphen(x)) && letters && isLetter(c.peekAfter())) {
                    // inside a word: "don't", "well-known"
                } else if ((x == ',' || x == '.') && digits && !letters && isDigit(c.peekAfter())) {
                    // inside a number: "10,000", "3.5"
                } else {
                    break;
                }
                c.advance();
            }
            // A run with any letter is a Word: "mp3" and "3rd" are Words with hasDigit, while
            // "2024" and "10,000" are Numbers.
            t.kind = letters ? TokenKind::Word : TokenKind::Number;
            t.ascii = ascii;
            t.hasDigit = letters && digits;
            runStart = false;
        } else if (u_ispunct(static_cast<UChar32>(cp))) {
            t.kind = TokenKind::Punct;
            c.advance();
            runStart = false;
        } else {
            t.kind = TokenKind::Symbol;
            c.advance();
            // Joiners, selectors and marks after the first code point stay with it. After a
            // zero-width joiner the next non-space code point is taken too, so a joined emoji
            // sequence makes one Symbol token.
            while (!c.atEnd() && (isJoiner(c.peek()) || isMark(c.peek()))) {
                const bool zwj = c.peek() == 0x200D;
                c.advance();
                if (zwj && !c.atEnd() && !isSpace(c.peek())) c.advance();  // the joined emoji
            }
            runStart = false;
        }
        t.byteEnd = c.byte;
        t.u16End = c.u16;
        t.text = s.substr(t.byteStart, t.byteEnd - t.byteStart);
        if (t.kind == TokenKind::Word) {
            // ’ is three bytes; the lower-case key reads it as '.
            for (std::size_t i = 0; i < t.text.size(); ++i) {
                const char ch = t.text[i];
                // Only ASCII letters are lowered and other bytes are copied. A curly apostrophe
                // becomes one "'", so "don’t" and "don't" share the key "don't".
                if (t.text.compare(i, 3, "\xE2\x80\x99") == 0) {
                    t.lower.push_back('\'');
                    i += 2;
                } else {
                    t.lower.push_back(isUpperAscii(ch) ? static_cast<char>(ch - 'A' + 'a') : ch);
                }
            }
            if (t.ascii) t.ascii = t.lower.find_first_not_of("abcdefghijklmnopqrstuvwxyz'-0123456789") == std::string::npos;
        }
        out.push_back(std::move(t));
    }
    return out;
}

namespace {

// A full stop after such a word does not end the sentence, so "Dr. Lee" and "J. Smith" stay whole.
// The list matches the lower-case key, while an initial must be a capital in the text itself.
bool isAbbreviation(const Token& word) {
    static const std::array<std::string_view, 18> known{"mr", "mrs", "ms", "dr", "prof", "st", "jr", "sr", "vs",
                                                        "etc", "e.g", "i.e", "approx", "dept", "no", "mt", "ave", "u.s"};
    if (word.kind != TokenKind::Word) return false;
    if (word.text.size() == 1 && isUpperAscii(word.text[0])) return true;  // an initial: "J. Smith"
    return std::find(known.begin(), known.end(), word.lower) != known.end();
}

bool isTerminal(const Token& t) {
    return t.kind == TokenKind::Punct && (t.text == "." || t.text == "!" || t.text == "?" || t.text == "\xE2\x80\xA6");
}
bool isCloser(const Token& t) {
    return t.kind == TokenKind::Punct &&
           (t.text == "\"" || t.text == "'" || t.text == ")" || t.text == "\xE2\x80\x9D" || t.text == "\xE2\x80\x99");
}

}  // namespace

// Leading white space is skipped, then a sentence runs until a white space token holding a line
// break (unterminated) or a terminal mark followed by white space or the end. In "Hi Dr. Lee!
// Bye", the "." after "Dr" is passed over and "!" ends a terminated sentence. "Bye" then runs to
// the end, unterminated, with endsParagraph set.
std::vector<Sentence> splitSentences(const std::vector<Token>& tokens) {
    std::vector<Sentence> out;
    std::size_t i = 0;
    const std::size_t n = tokens.size();
    while (i < n) {
        while (i < n && tokens[i].kind == TokenKind::Space) ++i;
        if (i >= n) break;
        Sentence s;
        s.first = i;
        std::size_t j = i;
        for (; j < n; ++j) {
            const Token& t = tokens[j];
            if (t.kind == TokenKind::Space && t.lineBreak) break;
            if (!isTerminal(t)) continue;
            if (t.text == "." && j > 0 && isAbbreviation(tokens[j - 1])) continue;
            // Take a run of terminals ("?!", "...") and closing quotes with the sentence.
            std::size_t k = j + 1;
            while (k < n && (isTerminal(tokens[k]) || isCloser(tokens[k]))) ++k;
            // A terminal run glued to a following token is no end. j jumps to the run's last token
            // so the scan resumes after it.
            if (k < n && tokens[k].kind != TokenKind::Space) {
                j = k - 1;  // "3.5", "file.txt" or a missing space: not an end
                continue;
            }
            s.terminated = true;
            // j moves past the closers, so a closing quote after "!" belongs to the sentence it
            // closes.
            j = k;
            break;
        }
        // [i, j) holds the sentence, maybe ending in white space.
        std::size_t last = j;
        while (last > i && tokens[last - 1].kind == TokenKind::Space) --last;
        if (last == i) {
            i = j + 1;
            continue;
        }
        s.last = last - 1;
        std::size_t after = j;
        while (after < n && tokens[after].kind == TokenKind::Space && !tokens[after].lineBreak) ++after;
        s.endsParagraph = after >= n || tokens[after].lineBreak;
        out.push_back(s);
        i = j;
    }
    return out;
}

}  // namespace lumo::server::grammar
