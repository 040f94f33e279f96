#include <gtest/gtest.h>

#include <algorithm>

#include "dict/morphology.h"

using namespace lumo::server::dict;

namespace {

const Morphology& morphology() {
    static const Morphology m(LUMO_WORDNET_TEST_DIR);
    return m;
}

TEST(MorphologyTest, FindsBaseFormsFromExceptionListsAndSuffixRules) {
    struct Case {
        const char* word;
        std::vector<std::string> expected;  // in order; the word itself first when WordNet knows it
    };
    const Case cases[] = {
        {"running", {"running", "run"}},  // a noun of its own and, through the list, the verb
        {"geese", {"goose"}},
        {"better", {"better", "good", "well"}},
        {"taught", {"teach"}},
        {"went", {"go"}},
        {"cats", {"cat"}},               // noun rule s -> ""
        {"churches", {"church"}},        // ches -> ch
        {"studies", {"study"}},          // ies -> y, noun and verb give the same form once
        {"hoped", {"hope", "hop"}},      // ed -> e, and ed -> "" as morphy also tries
        {"bigger", {"bigger", "big"}},   // the adjective list
        {"Looked  Up ", {"look up"}},    // a phrasal verb inflects its head
        {"ice creams", {"ice cream"}},   // a compound noun inflects its last word
        {"run", {"run"}},
        {"qzxv", {}},
        {"", {}},
    };
    for (const auto& c : cases) EXPECT_EQ(morphology().lemmas(c.word), c.expected) << c.word;
}

TEST(MorphologyTest, OnePosKeepsOnlyThatPosForms) {
    EXPECT_EQ(morphology().lemmas("better", WnPos::Adv), (std::vector<std::string>{"better", "well"}));
    EXPECT_EQ(morphology().lemmas("running", WnPos::Verb), (std::vector<std::string>{"run"}));
    EXPECT_EQ(morphology().lemmas("geese", WnPos::Verb), std::vector<std::string>{});
}

TEST(MorphologyTest, TagCountsSumEverySenseOfTheLemmaOnly) {
    const auto& wn = morphology().wordnet();
    EXPECT_EQ(wn.tagCount("running"), 9u);   // 2 + 2 + 1 + 1 + 3, not "running mate" nor "runner"
    EXPECT_EQ(wn.tagCount("Ice Cream"), wn.tagCount("ice_cream"));
    EXPECT_GT(wn.tagCount("ice cream"), 0u);
    EXPECT_EQ(wn.tagCount("qzxvq"), 0u);
    EXPECT_EQ(wn.tagCount(""), 0u);
}

TEST(MorphologyTest, MissingWordNetFolderIsAnError) {
    EXPECT_THROW(Morphology("/nonexistent/wordnet"), std::runtime_error);
}

}  // namespace
