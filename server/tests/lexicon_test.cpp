/*
 * Checks how Lexicon turns JSONL rows into entries and how it answers lookups. Rows are grouped
 * under one headword whatever their case or spacing, bad rows are refused with a "file:line: "
 * message, and a directory is loaded file by file in name order with duplicates caught across
 * files. A last test runs the bundled lexicon, when present, against shape limits and WordNet
 * sense counts.
 */
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>
#include <fstream>

#include "dict/lexicon.h"
#include "dict/wordnet.h"

using namespace lumo::server::dict;

namespace {

// Seven data rows fold into five headwords, because "run" has two rows and "God" and "god" share
// one key. Only "look up" and "ice cream" have two words.
constexpr std::string_view kRows = R"rows(# comment lines and blank lines are skipped

{"w":"run","pos":"verb","vi":["chạy","điều hành"],"wn":{"1":"chạy (bằng chân)","4":"điều hành, quản lý"},"ex":[{"en":"She runs every morning.","vi":"Sáng nào cô ấy cũng chạy."}]}
{"w":"look up","pos":"verb","vi":["tra cứu"]}
{"w":"run","pos":"noun","vi":["cuộc chạy"]}
{"w":"TV","pos":"noun","vi":["ti vi"]}
{"w":"ice cream","pos":"noun","vi":["kem"]}
{"w":"God","pos":"noun","vi":["Chúa"]}
{"w":"god","pos":"noun","vi":["thần"]}
)rows";

TEST(LexiconTest, FindsEveryPosOfAHeadwordInFileOrderWhateverTheCaseAndBlanks) {
    const auto lex = Lexicon::fromString(kRows);
    // 7 rows minus the second "run" minus the folded "god" leaves 5: run, look up, TV, ice cream,
    // god.
    EXPECT_EQ(lex.headwords(), 5u);
    EXPECT_EQ(lex.longestEntryWords(), 2u);

    // Surrounding spaces and case are ignored in the query, so "  RUN " reaches the "run" group
    // with both its rows.
    const auto run = lex.find("  RUN ");
    ASSERT_EQ(run.size(), 2u);  // the noun row came after another headword: still grouped
    EXPECT_EQ(run[0].pos, "verb");
    EXPECT_EQ(run[1].pos, "noun");
    EXPECT_EQ(run[0].vi, (std::vector<std::string>{"chạy", "điều hành"}));
    // The "wn" object's string keys become integer sense numbers; at(4) throws if key 4 was not
    // parsed.
    EXPECT_EQ(run[0].wordnetVi.at(4), "điều hành, quản lý");
    ASSERT_EQ(run[0].examples.size(), 1u);
    EXPECT_EQ(run[0].examples[0].vi, "Sáng nào cô ấy cũng chạy.");

    // An inner run of spaces counts as one, so "Look   up" matches the two-word headword.
    EXPECT_EQ(lex.find("Look   up").size(), 1u);
    EXPECT_EQ(lex.find("tv").front().word, "TV");  // the file's spelling is kept
    EXPECT_TRUE(lex.find("walk").empty());
    // An empty query returns an empty group rather than throwing.
    EXPECT_TRUE(lex.find("").empty());
    // A name and a common noun spelled alike are two rows one lookup finds.
    EXPECT_EQ(lex.find("GOD").size(), 2u);
    // With a pos, find returns a pointer. After trimming, " god " matches the lower-case row's
    // spelling exactly, so that row wins over "God".
    EXPECT_EQ(lex.find(" god ", "noun")->vi.front(), "thần");
    EXPECT_EQ(lex.find("God", "noun")->vi.front(), "Chúa");
    EXPECT_EQ(lex.find("gOD", "noun")->vi.front(), "Chúa");  // no exact spelling: the first
    ASSERT_NE(lex.find("run", "noun"), nullptr);
    // A pos the headword has no row for gives nullptr.
    EXPECT_EQ(lex.find("run", "adj"), nullptr);
}

TEST(LexiconTest, RefusesABadRowNamingFileAndLine) {
    struct Case {
        const char* row;
        const char* reason;
    };
    // Every reason is a substring the error message must contain; it does not have to be the whole
    // message.
    const Case cases[] = {
        {R"({"w":"cat","pos":"noun","vi":["mèo"])", "bad JSON"},
        {R"(["cat"])", "object"},
        {R"({"pos":"noun","vi":["mèo"]})", "missing \"w\""},
        {R"({"w":"  ","pos":"noun","vi":["mèo"]})", "empty \"w\""},
        {R"({"w":"cat","vi":["mèo"]})", "missing \"pos\""},
        {R"({"w":"cat","pos":"noun"})", "missing \"vi\""},
        {R"({"w":"cat","pos":"noun","vi":[]})", "non-empty list"},
        {R"({"w":"cat","pos":"noun","vi":["mèo",""]})", "empty meaning"},
        {R"({"w":"cat","pos":"noun","vi":[3]})", "must be a string"},
        {R"({"w":"cat","pos":"name","vi":["mèo"]})", "unknown pos \"name\""},
        {R"({"w":"cat","pos":"noun","vi":["mèo"],"wn":{"one":"mèo"}})", "\"one\" is not a positive"},
        {R"({"w":"cat","pos":"noun","vi":["mèo"],"wn":{"0":"mèo"}})", "\"0\" is not a positive"},
        {R"({"w":"cat","pos":"noun","vi":["mèo"],"wn":{"1":""}})", "empty meaning"},
        {R"({"w":"cat","pos":"noun","vi":["mèo"],"ex":[{"en":"A cat."}]})", "example without \"vi\""},
        {R"({"w":"cat","pos":"noun","vi":["mèo"],"ex":[{"vi":"Con mèo."}]})", "example without \"en\""},
        {R"({"w":"run","pos":"verb","vi":["chạy"]})", "duplicate"},
        {R"({"w":" run ","pos":"verb","vi":["chạy"]})", "duplicate"},
        {"{\"w\":\"cat\",\"pos\":\"noun\",\"vi\":[\"m\xC3\"]}", "bad JSON"},  // broken UTF-8
    };
    for (const auto& c : cases) {
        const std::string text = std::string(R"({"w":"run","pos":"verb","vi":["chạy"]})") + "\n\n" + c.row + "\n";
        try {
            Lexicon::fromString(text, "en_vi_07.jsonl");
            ADD_FAILURE() << "accepted: " << c.row;
        } catch (const std::runtime_error& e) {
            const std::string what = e.what();
            EXPECT_EQ(what.rfind("en_vi_07.jsonl:3: ", 0), 0u) << what;
            EXPECT_NE(what.find(c.reason), std::string::npos) << c.row << " -> " << what;
        }
    }
}

TEST(LexiconTest, LoadsEveryJsonlFileInNameOrderAndSeesDuplicatesAcrossFiles) {
    // Putting the process id in the directory name keeps concurrent test runs apart.
    const auto dir = std::filesystem::temp_directory_path() / ("lumo-lexicon-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    auto write = [&](const char* name, std::string_view text) {
        // The temporary ofstream is destroyed at the end of the statement, so the file is flushed
        // and closed before loadDir reads it.
        std::ofstream(dir / name) << text;
    };
    // "02" is written before "01", so the noun coming first below shows the order comes from file
    // names, not creation order.
    write("en_vi_02.jsonl", R"({"w":"cat","pos":"verb","vi":["nôn"]})" "\n");
    write("en_vi_01.jsonl", "\xEF\xBB\xBF" R"({"w":"cat","pos":"noun","vi":["con mèo"]})" "\n");  // with a BOM
    // A file without the .jsonl extension is ignored and its text is never parsed.
    write("notes.txt", "not a lexicon file\n");
    const auto lex = Lexicon::loadDir(dir);
    ASSERT_EQ(lex.find("cat").size(), 2u);
    EXPECT_EQ(lex.find("cat")[0].pos, "noun");

    write("en_vi_03.jsonl", "\n" R"({"w":"cat","pos":"noun","vi":["mèo"]})" "\n");
    try {
        Lexicon::loadDir(dir);
        ADD_FAILURE() << "a duplicate in another file was accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_NE(std::string(e.what()).find("en_vi_03.jsonl:2: duplicate"), std::string::npos) << e.what();
    }
    std::filesystem::remove_all(dir);
    // Once the directory is gone, loading it is an error, not an empty lexicon.
    EXPECT_THROW(Lexicon::loadDir(dir), std::runtime_error);
}

// The bundled lexicon, when this checkout has it: the shape every row must keep.
TEST(LexiconTest, BundledLexiconHasTheFileShape) {
    // The macro expands to a string literal, and adjacent literals join into one path.
    const std::filesystem::path dir = LUMO_SERVER_SHARE_DIR "/lexicon";
    bool any = false;
    if (std::filesystem::is_directory(dir))
        for (const auto& f : std::filesystem::directory_iterator(dir)) any = any || f.path().extension() == ".jsonl";
    // The test is skipped unless the directory holds at least one .jsonl file.
    if (!any) GTEST_SKIP() << "no lexicon files in " << dir;

    const auto lex = Lexicon::loadDir(dir);  // throws on a bad row, a bad pos or a duplicate
    EXPECT_GE(lex.headwords(), 5000u);
    const WordNet wordnet(LUMO_WORDNET_TEST_DIR);
    for (const auto& group : lex.all())
        for (const LexEntry& e : group) {
            const std::string id = e.word + " " + e.pos;
            // Headwords must be stored trimmed and with single spaces, the same form find
            // normalises queries to.
            EXPECT_TRUE(e.word.front() != ' ' && e.word.back() != ' ' && e.word.find("  ") == std::string::npos) << id;
            EXPECT_LE(e.vi.size(), 6u) << id;
            EXPECT_LE(e.examples.size(), 2u) << id;
            if (e.wordnetVi.empty()) continue;
            // wnPosFromKey maps the lexicon's pos name to a WordNet pos and gives nullopt for
            // parts of speech WordNet lacks.
            const auto pos = wnPosFromKey(e.pos);
            ASSERT_TRUE(pos.has_value()) << id << ": WordNet senses on a pos WordNet does not have";
            // A sense number past the last sense would never reach a sense group.
            EXPECT_LE(e.wordnetVi.rbegin()->first, static_cast<int>(wordnet.senses(e.word, *pos).size())) << id;
        }
}

}  // namespace
