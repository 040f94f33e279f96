/*
 * Converts saved words to JSON in two ways that must match. toJson builds an nlohmann object, and
 * writeJson writes the same keys, in the same sorted order, straight into a JsonWriter. termKey
 * decides when two terms are the same word: it trims them and lower-cases Latin letters decoded
 * from UTF-8, copying bytes that do not decode unchanged.
 */
#include "vocab/vocab_item.h"

#include "http/json_writer.h"

namespace lumo::server::vocab {

namespace {
bool isSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }
}  // namespace

// The id is sent as a decimal string, and absent optional fields are left out rather than written
// as null.
nlohmann::json toJson(const VocabItem& item) {
    nlohmann::json j{{"id", std::to_string(item.id)},
                     {"term", item.term},
                     {"sourceType", item.sourceType},
                     {"createdAt", item.createdAt}};
    if (item.ipa) j["ipa"] = *item.ipa;
    if (item.meaningVi) j["meaningVi"] = *item.meaningVi;
    if (item.sourceSentence) j["sourceSentence"] = *item.sourceSentence;
    if (item.examples) j["examples"] = *item.examples;
    return j;
}

void writeJson(http::JsonWriter& out, const VocabItem& item) {
    // The keys in toJson's (sorted) order.
    const auto optional = [&](const char* name, const std::optional<std::string>& value) {
        if (value) out.key(name).string(*value);
    };
    out.beginObject();
    out.key("createdAt").number(item.createdAt);
    optional("examples", item.examples);
    out.key("id").string(std::to_string(item.id));
    optional("ipa", item.ipa);
    optional("meaningVi", item.meaningVi);
    optional("sourceSentence", item.sourceSentence);
    out.key("sourceType").string(item.sourceType);
    out.key("term").string(item.term);
    out.endObject();
}

std::string trimmed(std::string_view text) {
    while (!text.empty() && isSpace(text.front())) text.remove_prefix(1);
    while (!text.empty() && isSpace(text.back())) text.remove_suffix(1);
    return std::string(text);
}

namespace {

// Lower case of the Latin letters a learner may type (ASCII, Latin-1, Latin Extended-A and the
// Vietnamese block); other code points stay as they are.
char32_t foldLatin(char32_t c) {
    if (c >= 'A' && c <= 'Z') return c + 32;
    // Latin-1 capitals from À to Þ move up by 32 to their small forms; 0xD7, the multiplication
    // sign, is skipped.
    if ((c >= 0xC0 && c <= 0xDE && c != 0xD7)) return c + 32;
    // In these ranges capitals and small letters alternate in pairs: the capital is the even code
    // point (the odd one from 0x139 to 0x148) and the small letter follows it. For example, 0x1EA0
    // becomes 0x1EA1.
    if (c >= 0x100 && c <= 0x137 && c % 2 == 0) return c + 1;
    if (c >= 0x139 && c <= 0x148 && c % 2 == 1) return c + 1;
    if (c >= 0x14A && c <= 0x177 && c % 2 == 0) return c + 1;
    // Ÿ pairs with ÿ, which sits back in Latin-1 at 0xFF.
    if (c == 0x178) return 0xFF;
    if (c >= 0x1E00 && c <= 0x1EFF && c % 2 == 0) return c + 1;
    return c;
}

void appendUtf8(std::string& out, char32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string termKey(std::string_view term) {
    const std::string text = trimmed(term);
    std::string key;
    key.reserve(text.size());
    for (std::size_t i = 0; i < text.size();) {
        const auto b = static_cast<unsigned char>(text[i]);
        // The lead byte gives the length: 0xxxxxxx means 1, 110xxxxx 2, 1110xxxx 3, 11110xxx 4.
        // Any other byte, or a sequence running past the end, is copied as a single byte.
        const int len = b < 0x80 ? 1 : (b >> 5) == 0x6 ? 2 : (b >> 4) == 0xE ? 3 : (b >> 3) == 0x1E ? 4 : 0;
        if (len == 0 || i + len > text.size()) {  // not UTF-8: keep the byte as it is
            key += text[i++];
            continue;
        }
        // 0x7F >> len masks the lead byte's payload bits: for a two-byte lead it keeps five bits.
        char32_t c = len == 1 ? b : b & (0x7F >> len);
        bool ok = true;
        for (int k = 1; k < len; ++k) {
            const auto cont = static_cast<unsigned char>(text[i + k]);
            if ((cont & 0xC0) != 0x80) ok = false;
            c = (c << 6) | (cont & 0x3F);
        }
        if (!ok) {
            key += text[i++];
            continue;
        }
        appendUtf8(key, foldLatin(c));
        i += len;
    }
    return key;
}

}  // namespace lumo::server::vocab
