#include "tutor/offline_tutor.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <map>
#include <set>
#include <string_view>
#include <vector>

namespace lumo::server::tutor {

const char* const kOfflineNote =
    "(Gia sư đang chạy ngoại tuyến nên chỉ trò chuyện đơn giản. Muốn có gia sư AI đầy đủ, "
    "máy chủ cần được cấu hình một mô hình ngôn ngữ.)";
const char* const kOfflineNoteSpoken =
    "By the way, I am a simple offline tutor. A full tutor needs a language model on the server.";

namespace {

using Words = std::vector<std::string>;

std::uint32_t fnv1a(std::string_view text, std::uint32_t h = 2166136261u) {
    for (unsigned char c : text) {
        h ^= c;
        h *= 16777619u;
    }
    return h;
}

char lower(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// ASCII words, lower-cased unless `keepCase`; "don't" stays one word.
Words wordsOf(std::string_view text, bool keepCase = false) {
    Words out;
    std::string word;
    auto flush = [&] {
        while (!word.empty() && word.back() == '\'') word.pop_back();
        if (!word.empty()) out.push_back(word);
        word.clear();
    };
    for (char c : text) {
        const char l = lower(c);
        if ((l >= 'a' && l <= 'z') || (l == '\'' && !word.empty()))
            word.push_back(keepCase ? c : l);
        else if (c == '\xE2' || static_cast<unsigned char>(c) < 0x80)  // a typographic apostrophe starts with 0xE2
            flush();
    }
    flush();
    return out;
}

bool has(const Words& words, std::string_view w) { return std::find(words.begin(), words.end(), w) != words.end(); }

bool hasPhrase(const Words& words, std::initializer_list<std::string_view> phrase) {
    const std::size_t n = phrase.size();
    for (std::size_t i = 0; i + n <= words.size(); ++i)
        if (std::equal(phrase.begin(), phrase.end(), words.begin() + static_cast<long>(i))) return true;
    return false;
}

// Most of the letters are outside ASCII: Vietnamese, or another script.
bool mostlyNotEnglish(std::string_view text) {
    std::size_t ascii = 0, other = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        if ((c | 0x20) >= 'a' && (c | 0x20) <= 'z') ++ascii;
        else if (c >= 0xC0) ++other;  // the first byte of one non-ASCII character
    }
    // Vietnamese keeps many plain letters ("Tôi đi học") but almost every word has a mark.
    return other > 0 && other * 5 >= ascii;
}

const std::set<std::string_view>& stopWords() {
    static const std::set<std::string_view> words = {
        "a", "an", "the", "and", "or", "but", "so", "because", "if", "then", "than", "that", "this", "these", "those",
        "i", "me", "my", "mine", "myself", "you", "your", "yours", "he", "him", "his", "she", "her", "hers", "it", "its",
        "we", "us", "our", "they", "them", "their", "there", "here", "what", "which", "who", "whom", "whose", "when",
        "where", "why", "how", "am", "is", "are", "was", "were", "be", "been", "being", "do", "does", "did", "done",
        "have", "has", "had", "having", "will", "would", "shall", "should", "can", "could", "may", "might", "must",
        "not", "no", "yes", "very", "really", "too", "also", "just", "only", "much", "many", "more", "most", "some",
        "any", "all", "every", "each", "other", "another", "such", "own", "same", "to", "of", "in", "on", "at", "by",
        "for", "with", "about", "from", "into", "onto", "over", "under", "after", "before", "up", "down", "out", "off",
        "again", "always", "usually", "often", "sometimes", "never", "ever", "now", "today", "yesterday", "tomorrow",
        "tonight", "morning", "afternoon", "evening", "night", "day", "days", "week", "weekend", "year", "time",
        "things", "thing", "something", "anything", "nothing", "everything", "lot", "lots", "little", "bit", "kind",
        "don't", "doesn't", "didn't", "can't", "won't", "i'm", "i've", "i'll", "i'd", "it's", "that's", "there's",
        "you're", "isn't", "aren't", "wasn't", "weren't", "let's", "okay", "ok", "yeah", "well", "oh", "um", "hmm",
        "please", "thanks", "thank", "hello", "hi", "hey", "bye", "like", "likes", "liked", "love", "loves", "loved",
        "enjoy", "enjoys", "enjoyed", "want", "wants", "wanted", "need", "needs", "needed", "think", "thinks",
        "thought", "know", "knows", "knew", "go", "goes", "went", "gone", "going", "get", "gets", "got", "getting",
        "make", "makes", "made", "take", "takes", "took", "see", "sees", "saw", "seen", "come", "comes", "came",
        "feel", "feels", "felt", "say", "says", "said", "tell", "told", "try", "tried", "use", "used", "work",
        "play", "plays", "played", "watch", "watched", "eat", "eats", "ate", "drink", "drank", "read", "write",
        "wrote", "study", "studied", "learn", "learned", "live", "lives", "lived", "stay", "stayed", "wake", "woke",
        "start", "started", "finish", "finished", "help", "helped", "meet", "met", "buy", "bought", "cook",
        "cooked", "sleep", "slept", "visit", "visited", "swim", "run", "ran", "walk", "walked", "good", "great",
        "nice", "bad", "fine", "happy", "sad", "tired", "busy", "fun", "interesting", "boring", "big", "small",
        "new", "old", "best", "better", "favourite", "favorite", "early", "late", "sure", "maybe", "usual",
        "every", "first", "last", "next", "one", "two", "three", "four", "five", "lot", "able", "want", "wanna",
        "gonna", "im", "dont", "cant", "also", "even", "still", "already", "together", "home", "school", "work",
        "job", "name", "years", "hours", "minutes", "o'clock", "clock"};
    return words;
}

const std::set<std::string_view>& negativeWords() {
    static const std::set<std::string_view> words = {"sad", "tired", "sick", "ill", "bad", "angry", "bored", "boring",
                                                     "hate", "hates", "worried", "stressed", "lonely", "terrible",
                                                     "awful", "difficult", "hard", "headache", "upset", "cry"};
    return words;
}

const std::set<std::string_view>& positiveWords() {
    static const std::set<std::string_view> words = {"like", "love", "enjoy", "happy", "great", "good", "fun",
                                                     "nice", "wonderful", "excited", "beautiful", "delicious",
                                                     "favourite", "favorite", "interesting", "amazing", "best"};
    return words;
}

bool negated(const Words& w) {
    for (const auto& x : w)
        if (x == "not" || x == "don't" || x == "doesn't" || x == "didn't" || x == "never" || x == "dont" ||
            x == "isn't" || x == "wasn't" || x == "can't" || x == "no")
            return true;
    return false;
}

// What the learner talked about, as a phrase that fits "Can you tell me more about …?": the last
// content word with what belongs to it ("my mother" → "your mother", "a dog" → "the dog",
// "playing badminton", "fried rice" → "your fried rice", "Hanoi", "cats"). Empty when none.
std::string keyPhrase(const Words& words, const Words& original) {
    auto content = [](const std::string& w) {
        return w.size() >= 3 && !stopWords().count(w) && !negativeWords().count(w) && !positiveWords().count(w) &&
               w.find('\'') == std::string::npos;
    };
    for (std::size_t i = words.size(); i-- > 0;) {
        const auto& w = words[i];
        if (!content(w)) continue;
        // A name of a place or person, capitalised inside the sentence.
        const bool proper = i > 0 && original[i][0] >= 'A' && original[i][0] <= 'Z';
        if (proper) return original[i];
        std::string phrase = w;
        std::size_t before = i;
        if (i > 0 && content(words[i - 1])) phrase = words[--before] + " " + phrase;  // "fried rice"
        if (words[before].ends_with("ing") && words[before].size() > 4) return phrase;  // "playing badminton"
        if (before > 0 && words[before - 1].ends_with("ing") && words[before - 1].size() > 4)
            return words[before - 1] + " " + phrase;  // "playing badminton"
        static const std::map<std::string_view, std::string_view> owners = {
            {"my", "your"}, {"our", "your"}, {"a", "the"}, {"an", "the"}, {"the", "the"},
            {"his", "his"}, {"her", "her"}, {"their", "their"}, {"your", "my"}};
        if (before > 0)
            if (auto it = owners.find(words[before - 1]); it != owners.end()) return std::string(it->second) + " " + phrase;
        if (w.ends_with("ing") || (w.ends_with("s") && !w.ends_with("ss"))) return phrase;  // "swimming", "cats"
        return "your " + phrase;
    }
    return {};
}

std::string lowerTopic(std::string_view topic) {
    std::string t;
    for (char c : topic) t.push_back(lower(c));
    return t;
}

// Questions that keep the conversation on its topic.
std::vector<std::string> topicQuestions(const std::string& topic) {
    static const std::map<std::string, std::vector<std::string>> banks = {
        {"daily life",
         {"What time do you usually get up?", "What do you usually eat for breakfast?",
          "How do you usually go to school or work?", "What do you like to do in the evening?",
          "Who do you usually have dinner with?", "What do you do at the weekend?",
          "What is your favourite part of the day?", "Do you help with the housework at home?",
          "What did you do yesterday?", "What time do you usually go to bed?"}},
        {"school",
         {"What is your favourite subject?", "How do you go to school?", "Who is your best friend at school?",
          "What do you do at break time?", "Which subject is difficult for you?"}},
        {"family",
         {"How many people are there in your family?", "What do you like to do with your family?",
          "Who do you talk to most in your family?", "Where does your family like to go together?"}},
        {"food",
         {"What is your favourite food?", "Can you cook? What can you make?", "What do you usually eat for lunch?",
          "Do you like street food?", "What did you eat for dinner yesterday?"}},
        {"travel",
         {"Where did you go on your last holiday?", "Where do you want to travel next?",
          "Do you like travelling by train, by bus or by plane?", "What do you always take on a trip?"}},
        {"hobbies",
         {"What do you like to do in your free time?", "How often do you do your hobby?",
          "When did you start your hobby?", "Do you like sports? Which one?"}},
        {"work",
         {"What do you do?", "How do you go to work?", "What do you like about your job?",
          "What time do you start and finish work?"}},
    };
    if (auto it = banks.find(topic); it != banks.end()) return it->second;
    return {"What do you like about " + topic + "?", "Can you tell me about " + topic + " in your life?",
            "What is difficult about " + topic + " for you?", "What is new in " + topic + " for you this week?"};
}

constexpr std::string_view kNameIs[] = {"my", "name", "is"};

struct Builder {
    const TutorInput& in;
    std::uint32_t seed;

    template <class T, std::size_t N>
    std::string pick(const std::array<T, N>& options, std::uint32_t salt = 0) const {
        return options[(seed + salt) % N];
    }
    // `always`: greetings and goodbyes take the name whenever it is known.
    std::string withName(const std::string& text, char end, bool always = false) const {
        if (in.learnerName.empty() || (!always && seed % 2)) return text + end;
        return text + ", " + in.learnerName + end;
    }
    // A topic question the tutor has not asked yet in this conversation.
    std::string topicQuestion() const {
        const auto questions = topicQuestions(lowerTopic(in.topic));
        for (std::size_t k = 0; k < questions.size(); ++k) {
            const auto& q = questions[(seed + k) % questions.size()];
            bool asked = false;
            for (const auto& t : in.history)
                if (t.role == "assistant" && t.content.find(q) != std::string::npos) asked = true;
            if (!asked) return q;
        }
        return questions[seed % questions.size()];
    }
    std::string keywordQuestion(const std::string& phrase) const {
        static const std::array<const char*, 4> forms = {"Can you tell me more about %?", "What do you like about %?",
                                                         "How do you feel about %?", "What is special about %?"};
        std::string q = pick(forms, 1);
        q.replace(q.find('%'), 1, phrase);
        return q;
    }
};

// The last content word alone ("football").
std::string lastKeyword(const Words& words) {
    for (std::size_t i = words.size(); i-- > 0;)
        if (words[i].size() >= 3 && !stopWords().count(words[i]) && words[i].find('\'') == std::string::npos)
            return words[i];
    return {};
}

// A brief answer to a question put to the tutor; empty when it is not one of those.
// `aboutTutor`: the question was about the tutor, so it may be asked back.
std::string answerAbout(const Words& w, const Builder& b, bool& aboutTutor) {
    const auto phrase = lastKeyword(w);
    aboutTutor = true;
    if (hasPhrase(w, {"how", "are", "you"}) || hasPhrase(w, {"how", "about", "you"}) || hasPhrase(w, {"and", "you"}))
        return b.pick(std::array{"I'm fine, thank you!", "I'm doing well, thanks for asking!",
                                 "I'm great, thank you!"});
    if (hasPhrase(w, {"your", "name"}) || hasPhrase(w, {"who", "are", "you"}))
        return "I'm Lumo, your English tutor.";
    if (hasPhrase(w, {"how", "old"}) && has(w, "you"))
        return "I'm a computer program, so I don't have an age!";
    if ((has(w, "where") && has(w, "you")) && (has(w, "live") || has(w, "from")))
        return "I live in the Lumo app on your computer.";
    aboutTutor = false;
    if (hasPhrase(w, {"what", "time"}) || hasPhrase(w, {"what", "day"}))
        return "I can't see a clock, but your computer can tell you!";
    if (hasPhrase(w, {"help", "me"}))
        return "Of course! Write to me in English, and I will help you.";
    if (has(w, "mean") || has(w, "meaning"))
        return "Try to use that word in a sentence, and I will check it for you.";
    aboutTutor = true;
    if (has(w, "you") && (has(w, "like") || has(w, "love") || has(w, "enjoy") || has(w, "favourite") ||
                          has(w, "favorite"))) {
        if (phrase.empty()) return "I like talking with you in English!";
        return "I'm a computer program, so I can't try " + phrase + ", but I like to hear about it!";
    }
    if (has(w, "you") && (has(w, "do") || has(w, "job") || has(w, "work")))
        return "I help learners practise English every day.";
    aboutTutor = false;
    return {};
}

bool isQuestion(std::string_view text, const Words& w) {
    auto end = text.find_last_not_of(" \t\r\n");
    if (end != std::string_view::npos && text[end] == '?') return true;
    static const std::set<std::string_view> starts = {"what", "where", "when", "who", "why", "how", "which",
                                                      "do", "does", "did", "are", "is", "can", "could",
                                                      "would", "will", "have", "has", "should", "may"};
    return !w.empty() && starts.count(w.front()) && w.size() > 1;
}

std::string compose(const TutorInput& in, bool hasCorrections, std::uint32_t seed) {
    const Builder b{in, seed};
    const auto& text = in.lastMessage();
    const auto w = wordsOf(text);
    const auto phrase = keyPhrase(w, wordsOf(text, true));
    const auto original = wordsOf(text, true);
    std::vector<std::string> parts;

    if (mostlyNotEnglish(text) || w.empty()) {
        parts.push_back(b.pick(std::array{"Let's practise in English!", "Please try to write it in English.",
                                          "Can you say that in English?"}));
        parts.push_back(b.pick(std::array{"Start with something simple, like \"I usually…\".",
                                          "Short and simple sentences are fine."},
                               1));
        parts.push_back(b.topicQuestion());
    } else if (hasPhrase(w, {"good", "night"}) || has(w, "bye") || has(w, "goodbye") || hasPhrase(w, {"see", "you"})) {
        parts.push_back(b.withName(b.pick(std::array{"Goodbye", "Bye for now", "See you soon"}), '!', true));
        parts.push_back(b.pick(std::array{"You did great practice today.", "Thanks for practising with me.",
                                          "Come back and practise again soon."},
                               1));
    } else if ((w.front() == "hi" || w.front() == "hello" || w.front() == "hey" || hasPhrase(w, {"good", "morning"}) ||
                hasPhrase(w, {"good", "afternoon"}) || hasPhrase(w, {"good", "evening"})) &&
               w.size() <= 4) {
        parts.push_back(b.withName(b.pick(std::array{"Hello", "Hi", "Hi there"}), '!', true));
        parts.push_back(b.pick(std::array<std::string, 3>{"Nice to talk with you.", "I'm happy to see you.",
                                                       "Let's talk about " + lowerTopic(in.topic) + "."},
                               1));
        parts.push_back(b.topicQuestion());
    } else if (hasPhrase(w, {"my", "name", "is"}) && w.size() >= 4 && w.size() <= 8) {
        const auto at = static_cast<std::size_t>(std::search(w.begin(), w.end(), std::begin(kNameIs), std::end(kNameIs)) - w.begin());
        const auto& name = original[std::min(at + 3, original.size() - 1)];
        parts.push_back(b.pick(std::array{"Nice to meet you, ", "Hello, ", "What a nice name, "}) + name + "!");
        parts.push_back(b.topicQuestion());
    } else if (has(w, "thanks") || hasPhrase(w, {"thank", "you"})) {
        parts.push_back(b.pick(std::array{"You're welcome!", "No problem!", "My pleasure!"}));
        parts.push_back(b.topicQuestion());
    } else if (isQuestion(text, w)) {
        bool aboutTutor = false;
        auto answer = answerAbout(w, b, aboutTutor);
        if (answer.empty())
            answer = b.pick(std::array{"Good question!", "That's an interesting question.", "Hmm, good question."}) +
                     " " +
                     b.pick(std::array{"I'm a simple tutor, so I can only answer a little.",
                                       "I don't know much about that, but I like your question."},
                            1);
        parts.push_back(answer);
        if (aboutTutor) parts.push_back(b.pick(std::array{"What about you?", "And you?", "Now tell me about you."}, 2));
        parts.push_back(b.topicQuestion());
    } else if (w.size() <= 2 && (w.front() == "yes" || w.front() == "no" || w.front() == "ok" ||
                                 w.front() == "okay" || w.front() == "yeah" || w.front() == "maybe")) {
        parts.push_back(b.pick(std::array{"Okay!", "I see.", "All right."}));
        parts.push_back(b.pick(std::array{"Can you tell me a little more?", "Try to answer in a full sentence."}, 1));
        parts.push_back(b.topicQuestion());
    } else {
        bool negative = false, positive = false;
        for (const auto& x : w) {
            negative = negative || negativeWords().count(x);
            positive = positive || positiveWords().count(x);
        }
        if (positive && negated(w)) negative = true, positive = false;
        if (negative)
            parts.push_back(b.pick(std::array{"Oh, I'm sorry to hear that.", "Oh no, that's not nice.",
                                              "I understand. I hope things get better."}));
        else if (positive)
            parts.push_back(b.withName(b.pick(std::array{"That sounds great", "How nice", "That's wonderful"}), '!'));
        else
            parts.push_back(b.withName(b.pick(std::array{"I see", "Thanks for telling me", "Interesting"}), '.'));
        const bool being = w.size() >= 4 && (hasPhrase(w, {"i", "am", "a"}) || hasPhrase(w, {"i", "am", "an"}) ||
                                             hasPhrase(w, {"i'm", "a"}) || hasPhrase(w, {"i'm", "an"}));
        if (being && !phrase.empty() && phrase.starts_with("the "))
            parts.push_back("What do you like about being " + std::string(phrase[4] == 'a' || phrase[4] == 'e' ||
                                                                                  phrase[4] == 'i' || phrase[4] == 'o' ||
                                                                                  phrase[4] == 'u'
                                                                              ? "an "
                                                                              : "a ") +
                            phrase.substr(4) + "?");
        else if (negative || phrase.empty())
            parts.push_back(b.topicQuestion());
        else
            parts.push_back(b.keywordQuestion(phrase));
    }

    if (hasCorrections)
        parts.insert(parts.begin() + 1, b.pick(std::array{"Please look at my note on your English below.",
                                                          "Good try! Check the note below.",
                                                          "Look at the note below to make it even better."},
                                               3));
    // Spoken replies stay short: what answers the learner, and the question.
    if (in.voice && parts.size() > 2) parts = {parts.front(), parts.back()};
    std::string out;
    for (const auto& p : parts) out += (out.empty() ? "" : " ") + p;
    return out;
}

}  // namespace

std::string offlineReply(const TutorInput& input, bool hasCorrections) {
    std::string previous;
    for (const auto& t : input.history)
        if (t.role == "assistant") previous = t.content;
    const std::uint32_t seed = fnv1a(input.lastMessage(), static_cast<std::uint32_t>(input.history.size()) * 2654435761u);
    std::string reply = compose(input, hasCorrections, seed);
    // Another wording when this would say exactly what the tutor said last.
    for (std::uint32_t k = 1; k < 8 && !previous.empty() && previous.starts_with(reply); ++k)
        reply = compose(input, hasCorrections, seed + k);
    if (!input.tutorSpokeBefore) reply += input.voice ? std::string(" ") + kOfflineNoteSpoken : std::string("\n\n") + kOfflineNote;
    return reply;
}

}  // namespace lumo::server::tutor
