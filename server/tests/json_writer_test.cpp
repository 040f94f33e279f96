// JSON written straight into a buffer must be the very bytes the documents' dump gives, so
// that a list written either way reads the same to the client.
#include "http/json_writer.h"
#include "vocab/vocab_item.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

namespace lumo::server {
namespace {

using nlohmann::json;

std::string dumped(const json& j) { return j.dump(-1, ' ', false, json::error_handler_t::replace); }

std::string written(std::string_view text) {
    http::JsonWriter w(1);  // grows as it goes
    w.string(text);
    return std::move(w).take();
}

TEST(JsonWriter, stringsAreEscapedAsTheDocumentsDumpEscapesThem) {
    const std::vector<std::string> texts = {
        "",
        "plain",
        "exactly8",                      // one whole word of the eight-byte scan
        "seven77", "nine99999",          // a partial word after a whole one
        "say \"hi\"\\ now",
        std::string("tab\tnew\nline\rcr\bbs\ffeed") + '\x01' + '\x1f' + '\x7f' + std::string(1, '\0') + "end",
        "Tiếng Việt có dấu: ăn, ở, ữ",
        "Vie\xcc\xa3t decomposed",       // a combining mark after a plain letter
        "emoji \xf0\x9f\x98\x80 then a quote \"",
        "12345678\"12345678\\",         // specials right after whole words
        "[{\"en\":\"An example.\",\"vi\":\"Một ví dụ.\"}]",
        "/wɜːd/",
    };
    for (const auto& text : texts) EXPECT_EQ(written(text), dumped(json(text))) << text;
}

TEST(JsonWriter, textThatIsNotUtf8BecomesReplacementCharacters) {
    const std::vector<std::string> texts = {
        "bad \xff byte", "cut \xe1\xba", "overlong \xc0\xaf", "surrogate \xed\xa0\x80", "past \xf4\x90\x80\x80",
        "lone continuation \x80 in the middle of a long line", "\xc3",
    };
    for (const auto& text : texts) {
        const std::string out = written(text);
        const auto parsed = json::parse(out, nullptr, false);
        ASSERT_FALSE(parsed.is_discarded()) << out;
        const std::string back = parsed.get<std::string>();
        EXPECT_NE(back.find("\xEF\xBF\xBD"), std::string::npos) << out;
        // What was valid around the bad bytes is kept.
        const auto firstWord = text.substr(0, text.find(' '));
        if (firstWord.size() > 1) EXPECT_EQ(back.rfind(firstWord, 0), 0u) << out;
    }
}

TEST(JsonWriter, containersNumbersAndLiteralsMatchTheDocument) {
    http::JsonWriter w;
    w.beginObject();
    w.key("a").beginArray().number(0).number(-42).number(9007199254740993LL).boolean(true).boolean(false).null();
    w.beginObject().endObject().beginArray().endArray().endArray();
    w.key("b").string("x");
    w.key("c").beginObject().key("d").number(1).endObject();
    w.endObject();
    const std::string out = std::move(w).take();
    const json expected = {{"a", {0, -42, 9007199254740993LL, true, false, nullptr, json::object(), json::array()}},
                           {"b", "x"},
                           {"c", {{"d", 1}}}};
    EXPECT_EQ(out, dumped(expected));
}

TEST(JsonWriter, aSavedWordIsWrittenAsItsDocument) {
    vocab::VocabItem full{7, "say \"cheese\"", "/tʃiːz/", "phô mai\n", "Say \"cheese\"!", R"([{"en":"a","vi":"b"}])",
                          "ocr", 1741132800000};
    vocab::VocabItem bare{8, "x", std::nullopt, std::nullopt, std::nullopt, std::nullopt, "manual", 0};
    vocab::VocabItem empty{9, "y", "", "", "", "", "clipboard", -1};
    for (const auto& item : {full, bare, empty}) {
        http::JsonWriter w;
        vocab::writeJson(w, item);
        EXPECT_EQ(std::move(w).take(), dumped(vocab::toJson(item))) << item.id;
    }
}

}  // namespace
}  // namespace lumo::server
