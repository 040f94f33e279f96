#pragma once
// The text as the rules see it: tokens that keep their UTF-8 bytes and their UTF-16 place,
// and the sentences they form. Nothing is normalised, so offsets stay those of the input:
// decomposed Vietnamese and emoji count exactly as the client's editor counts them.

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace lumo::server::grammar {

enum class TokenKind {
    Word,    // letters (with their combining marks), inner apostrophes and hyphens, digits
    Number,  // digits, with inner "," or "." between digits
    Punct,   // one punctuation character
    Space,   // a run of white space
    Symbol,  // anything else: emoji (with their joiners and selectors), symbols
    Opaque,  // a web address or an e-mail address: never checked
};

struct Token {
    TokenKind kind = TokenKind::Symbol;
    std::size_t byteStart = 0, byteEnd = 0;  // in the input
    int u16Start = 0, u16End = 0;
    std::string_view text;                   // the input's bytes
    std::string lower;                       // Word: ASCII lower case, ’ read as '
    bool ascii = false;                      // Word: only A–Z, a–z, ' and -
    bool hasDigit = false;                   // Word: mixes letters and digits ("mp3")
    bool lineBreak = false;                  // Space: holds a line break
};

std::vector<Token> tokenize(std::string_view utf8);

struct Sentence {
    std::size_t first = 0, last = 0;  // token indices, inclusive, never white space at either end
    bool terminated = false;          // ends with . ! ? or …
    bool endsParagraph = false;       // followed by a line break or the end of the text
};

std::vector<Sentence> splitSentences(const std::vector<Token>& tokens);

// Characters (code points) of the text: what the 10,000 limit counts.
std::size_t characterCount(std::string_view utf8);

bool isUpperAscii(char c);
bool isLowerAscii(char c);

}  // namespace lumo::server::grammar
