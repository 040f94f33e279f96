/*
 * Turns a test written as JSON into checked Question and TestForm values, converts them to and
 * from the stored JSON and the learner's JSON, and grades answers against the key. parseTest
 * validates the file form and numbers the questions q1, q2 and so on by position. storedQuestions
 * and questionsFromStored carry that result through the database, and learnerQuestion leaves the
 * key out before a test is sent. grade pairs each answer with its question through gradeOne, which
 * scores keyed kinds at once and leaves open answers pending for a teacher, adding essay hints
 * when given. Malformed input raises FormatError with a path such as tests[0].questions[2] in the
 * message.
 */
#include "classes/test_form.h"

#include <algorithm>
#include <ctime>
#include <set>

#include "classes/format.h"
#include "vocab/vocab_item.h"

namespace lumo::server::classes {

namespace {

// With at most 200 questions of at most 100 points each, maxScore cannot exceed 20000.
constexpr int kMaxQuestions = 200;
constexpr int kMaxPoints = 100;

// Unknown keys are refused, so a misspelt member fails instead of being ignored. points defaults
// to 1 and must lie in 1..100. Each kind reads only its own members; a member that only another
// kind uses, such as options on a fill question, is allowed but dropped.
Question parseQuestion(const Json& j, const std::string& where) {
    format::requireObject(j, where);
    format::onlyKeys(j, {"kind", "prompt", "options", "answer", "answers", "points", "feedback", "minWords"}, where);
    Question q;
    q.kind = format::text(j, "kind", where);
    q.prompt = format::text(j, "prompt", where, true, 4000);
    q.points = static_cast<int>(format::integer(j, "points", where, 1, kMaxPoints).value_or(1));
    q.feedback = format::text(j, "feedback", where, false, 4000);
    if (q.kind == "mcq") {
        const Json& options = format::array(j, "options", where);
        // Two to five options, none of them blank after trimming, are kept as written. The answer
        // index must be within 0..n-1, so with 4 options an answer of 4 is refused.
        if (options.size() < 2 || options.size() > 5) throw FormatError(where + ".options: needs 2 to 5 options");
        for (std::size_t i = 0; i < options.size(); ++i) {
            if (!options[i].is_string() || format::trimmed(options[i].get<std::string>()).empty())
                throw FormatError(where + ".options[" + std::to_string(i) + "]: expected a text");
            q.options.push_back(options[i].get<std::string>());
        }
        q.answerIndex = static_cast<int>(
            *format::integer(j, "answer", where, 0, static_cast<long long>(options.size()) - 1, true));
    } else if (q.kind == "truefalse") {
        const auto it = j.find("answer");
        if (it == j.end() || !it->is_boolean()) throw FormatError(where + ".answer: expected true or false");
        q.answerTrue = it->get<bool>();
    } else if (q.kind == "fill") {
        const Json& answers = format::array(j, "answers", where);
        // Each accepted answer must be non-empty after normalisedAnswer, so an answer of only
        // spaces is refused. The texts are kept as written and normalised again at grading time.
        if (answers.empty()) throw FormatError(where + ".answers: needs at least one accepted answer");
        for (std::size_t i = 0; i < answers.size(); ++i) {
            if (!answers[i].is_string() || normalisedAnswer(answers[i].get<std::string>()).empty())
                throw FormatError(where + ".answers[" + std::to_string(i) + "]: expected a text");
            q.accepted.push_back(answers[i].get<std::string>());
        }
    } else if (q.kind == "open") {
        // minWords of 0 means no minimum.
        q.minWords = static_cast<int>(format::integer(j, "minWords", where, 0, 5000).value_or(0));
    } else {
        throw FormatError(where + ".kind: expected mcq, truefalse, fill or open");
    }
    // Keyed questions must explain their key, because that feedback is appended to every graded
    // item.
    if (q.kind != "open" && format::trimmed(q.feedback).empty())
        throw FormatError(where + ".feedback: say why the key is right");
    return q;
}

// Reads an mcq answer of one or two ASCII digits as an option index: "2" and "02" both give 2,
// while "", "-1", "x" or "123" give -1, which matches no answerIndex.
int decimalIndex(std::string_view s) {
    if (s.empty() || s.size() > 2) return -1;
    int v = 0;
    for (char c : s) {
        if (c < '0' || c > '9') return -1;
        v = v * 10 + (c - '0');
    }
    return v;
}

}  // namespace

// The sum of question points; three questions of 1, 2 and 5 points give 8.
int TestForm::maxScore() const {
    int sum = 0;
    for (const auto& q : questions) sum += q.points;
    return sum;
}

// Parses by fixed positions: the date at 0..9, 'T' or a space at 10, hours and minutes at 11..15,
// optional seconds at 17..18, then the offset. num returns -1 for a non-digit or for a field that
// runs past the end, and the range check below refuses that.
std::optional<Millis> parseIsoTime(std::string_view t) {
    // YYYY-MM-DDTHH:MM[:SS](Z|±HH:MM)
    auto num = [&](std::size_t pos, std::size_t len) -> int {
        if (pos + len > t.size()) return -1;
        int v = 0;
        for (std::size_t i = pos; i < pos + len; ++i) {
            if (t[i] < '0' || t[i] > '9') return -1;
            v = v * 10 + (t[i] - '0');
        }
        return v;
    };
    if (t.size() < 17 || t[4] != '-' || t[7] != '-' || (t[10] != 'T' && t[10] != ' ') || t[13] != ':') return std::nullopt;
    std::tm tm{};
    tm.tm_year = num(0, 4) - 1900;
    tm.tm_mon = num(5, 2) - 1;
    tm.tm_mday = num(8, 2);
    tm.tm_hour = num(11, 2);
    tm.tm_min = num(14, 2);
    std::size_t pos = 16;
    if (pos < t.size() && t[pos] == ':') {
        // A colon at 16 without two digits after it makes num return -1, so the time is refused.
        tm.tm_sec = num(17, 2);
        pos = 19;
    }
    // tm_sec may be 60, which allows a leap second.
    if (tm.tm_year < 0 || tm.tm_mon < 0 || tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour < 0 ||
        tm.tm_hour > 23 || tm.tm_min < 0 || tm.tm_min > 59 || tm.tm_sec < 0 || tm.tm_sec > 60)
        return std::nullopt;
    int offsetMin = 0;
    if (pos < t.size() && t[pos] == 'Z' && pos + 1 == t.size()) {
        offsetMin = 0;
    } else if (pos + 6 == t.size() && (t[pos] == '+' || t[pos] == '-') && t[pos + 3] == ':') {
        const int h = num(pos + 1, 2), m = num(pos + 4, 2);
        // Offsets above 14 hours are refused. "+07:30" gives 450 minutes and "-05:00" gives -300.
        if (h < 0 || h > 14 || m < 0 || m > 59) return std::nullopt;
        offsetMin = (t[pos] == '+' ? 1 : -1) * (h * 60 + m);
    } else {
        return std::nullopt;  // a time without its offset is ambiguous
    }
    const int mday = tm.tm_mday;
    // timegm, a POSIX/GNU extension rather than standard C++, reads tm as UTC and normalises it in
    // place; that normalisation is what lets the next line spot an impossible day.
    const std::time_t utc = ::timegm(&tm);
    if (tm.tm_mday != mday) return std::nullopt;  // 31 February rolled over
    // The offset is subtracted to reach UTC: 10:00 with "+07:00" is read as 10:00 UTC, and 420
    // minutes less gives 03:00 UTC, then seconds become milliseconds.
    return (static_cast<Millis>(utc) - offsetMin * 60LL) * 1000;
}

// type defaults to quiz. durationMin must be 1..1440 minutes. closesAt is optional but must carry
// an offset when given. Question ids come only from position, so reordering the questions in the
// file gives them new ids.
TestForm parseTest(const Json& j, const std::string& where) {
    format::requireObject(j, where);
    format::onlyKeys(j, {"title", "type", "durationMin", "closesAt", "questions"}, where);
    TestForm form;
    form.title = format::text(j, "title", where, true, 200);
    form.type = format::text(j, "type", where, false);
    if (form.type.empty()) form.type = "quiz";
    if (form.type != "quiz" && form.type != "placement" && form.type != "exit")
        throw FormatError(where + ".type: expected quiz, placement or exit");
    if (auto d = format::integer(j, "durationMin", where, 1, 24 * 60)) form.durationMin = static_cast<int>(*d);
    if (auto closes = format::text(j, "closesAt", where, false); !closes.empty()) {
        form.closesAt = parseIsoTime(closes);
        if (!form.closesAt) throw FormatError(where + ".closesAt: expected a time such as 2027-01-31T23:59:00+07:00");
    }
    const Json& questions = format::array(j, "questions", where);
    if (questions.empty()) throw FormatError(where + ".questions: needs at least one question");
    if (questions.size() > kMaxQuestions) throw FormatError(where + ".questions: more than 200 questions");
    for (std::size_t i = 0; i < questions.size(); ++i) {
        auto q = parseQuestion(questions[i], where + ".questions[" + std::to_string(i) + "]");
        q.id = "q" + std::to_string(i + 1);
        form.questions.push_back(std::move(q));
    }
    return form;
}

// The stored form keeps the key and the feedback for grading. An open question with minWords 0
// gets no minWords member, and questionsFromStored reads that absence back as 0.
Json storedQuestions(const TestForm& form) {
    Json out = Json::array();
    for (const auto& q : form.questions) {
        Json j{{"id", q.id}, {"kind", q.kind}, {"prompt", q.prompt}, {"points", q.points}, {"feedback", q.feedback}};
        if (q.kind == "mcq") {
            j["options"] = q.options;
            j["answer"] = q.answerIndex;
        } else if (q.kind == "truefalse") {
            j["answer"] = q.answerTrue;
        } else if (q.kind == "fill") {
            j["answers"] = q.accepted;
        } else if (q.minWords > 0) {
            j["minWords"] = q.minWords;
        }
        out.push_back(std::move(j));
    }
    return out;
}

// Expects the stored form that storedQuestions writes. j.at throws nlohmann's own exception on a
// missing member, not FormatError. Any kind other than mcq, truefalse or fill is read as open.
std::vector<Question> questionsFromStored(const Json& stored) {
    std::vector<Question> out;
    for (const auto& j : stored) {
        Question q;
        q.id = j.at("id").get<std::string>();
        q.kind = j.at("kind").get<std::string>();
        q.prompt = j.at("prompt").get<std::string>();
        q.points = j.at("points").get<int>();
        q.feedback = j.value("feedback", "");
        if (q.kind == "mcq") {
            q.options = j.at("options").get<std::vector<std::string>>();
            q.answerIndex = j.at("answer").get<int>();
        } else if (q.kind == "truefalse") {
            q.answerTrue = j.at("answer").get<bool>();
        } else if (q.kind == "fill") {
            q.accepted = j.at("answers").get<std::vector<std::string>>();
        } else {
            q.minWords = j.value("minWords", 0);
        }
        out.push_back(std::move(q));
    }
    return out;
}

// Only id, kind, prompt and points are sent, plus options for mcq and minWords for open; no
// answer, accepted list or feedback.
Json learnerQuestion(const Question& q) {
    Json j{{"id", q.id}, {"kind", q.kind}, {"prompt", q.prompt}, {"points", q.points}};
    if (q.kind == "mcq") j["options"] = q.options;
    if (q.kind == "open" && q.minWords > 0) j["minWords"] = q.minWords;
    return j;
}

// Drops leading and trailing white space and turns each inner run into one space, so "
// New\t\tYork " becomes "New York" before vocab::termKey. A space is written only before the next
// non-space character, which is why trailing white space disappears.
std::string normalisedAnswer(std::string_view text) {
    std::string collapsed;
    bool space = false;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v') {
            space = true;
            continue;
        }
        if (space && !collapsed.empty()) collapsed += ' ';
        space = false;
        collapsed += c;
    }
    return vocab::termKey(collapsed);
}

// Counts the starts of runs of non-space characters: " a  bc d" gives 3. Only space, tab, newline
// and carriage return separate words here.
int countWords(std::string_view text) {
    int n = 0;
    bool inWord = false;
    for (char c : text) {
        const bool sp = c == ' ' || c == '\t' || c == '\n' || c == '\r';
        if (!sp && !inWord) ++n;
        inWord = !sp;
    }
    return n;
}

namespace {

// The item starts at 0 points out of q.points, with empty feedback. keyed awards all or nothing
// and builds the feedback from the key text and q.feedback, with its own prefix when the answer is
// empty.
GradedItem gradeOne(const Question& q, const std::string& answer, const EssayHints& hints) {
    GradedItem item{q.id, answer, 0, q.points, {}, false};
    auto keyed = [&](bool right, const std::string& key) {
        item.points = right ? q.points : 0;
        item.feedback = right ? "Đúng. " + q.feedback
                              : std::string(answer.empty() ? "Chưa trả lời. " : "Chưa đúng. ") + "Đáp án: " + key + ". " + q.feedback;
    };
    if (q.kind == "mcq") {
        // The answer "1" is right only when answerIndex is 1. The key shown is the option's text,
        // not its index.
        keyed(decimalIndex(answer) == q.answerIndex, q.options[static_cast<std::size_t>(q.answerIndex)]);
    } else if (q.kind == "truefalse") {
        const bool given = answer == "true";
        // Only the exact texts "true" and "false" can be right; "True" or "yes" always scores 0.
        keyed((answer == "true" || answer == "false") && given == q.answerTrue, q.answerTrue ? "Đúng" : "Sai");
    } else if (q.kind == "fill") {
        const auto mine = normalisedAnswer(answer);
        bool right = false;
        // The answer is right when any accepted answer normalises to the same text as the
        // learner's. An answer that is blank after normalising is never right. The key shown is
        // the first accepted answer.
        for (const auto& a : q.accepted) right = right || (!mine.empty() && normalisedAnswer(a) == mine);
        keyed(right, q.accepted.front());
    } else {
        item.pending = true;
        const int words = countWords(answer);
        // An open answer with no words is not left for the teacher: it keeps 0 points and is
        // closed.
        if (words == 0) {
            item.pending = false;
            item.feedback = "Chưa trả lời.";
            return item;
        }
        item.feedback = "Giáo viên sẽ chấm câu này.";
        // A shortfall is only noted, for example 80 words against a minimum of 150, and the points
        // are left to the teacher.
        if (q.minWords > 0 && words < q.minWords)
            item.feedback += " Bài viết có " + std::to_string(words) + " từ, yêu cầu ít nhất " +
                             std::to_string(q.minWords) + " từ.";
        // hints may be an empty std::function, as TestStore::submit passes for late work; each
        // hint goes on its own line.
        if (hints)
            for (const auto& h : hints(answer)) item.feedback += "\n" + h;
    }
    return item;
}

}  // namespace

// Each answer is matched by a linear search. seen refuses a second answer to the same id.
// Unanswered questions follow in question order with an empty answer, so a call that does not
// throw returns one item per question. For questions q1..q3 and answers [q3, q1], the items are
// q3, q1, q2.
std::vector<GradedItem> grade(const std::vector<Question>& questions,
                              const std::vector<std::pair<std::string, std::string>>& answers,
                              const EssayHints& hints) {
    std::vector<GradedItem> items;
    std::set<std::string> seen;
    for (const auto& [id, answer] : answers) {
        const auto it = std::find_if(questions.begin(), questions.end(), [&](const Question& q) { return q.id == id; });
        if (it == questions.end()) throw FormatError("unknown question " + id);
        if (!seen.insert(id).second) throw FormatError("question " + id + " answered twice");
        items.push_back(gradeOne(*it, answer, hints));
    }
    for (const auto& q : questions)
        if (!seen.count(q.id)) items.push_back(gradeOne(q, "", hints));
    return items;
}

Json toJson(const GradedItem& item) {
    Json j{{"questionId", item.questionId},
           {"answer", item.answer},
           {"points", item.points},
           {"maxPoints", item.maxPoints},
           {"feedback", item.feedback}};
    // pending is written only when true; gradedFromJson reads its absence as false, and a missing
    // answer or feedback as "".
    if (item.pending) j["pending"] = true;
    return j;
}

GradedItem gradedFromJson(const Json& j) {
    return GradedItem{j.at("questionId").get<std::string>(), j.value("answer", ""), j.at("points").get<int>(),
                      j.at("maxPoints").get<int>(), j.value("feedback", ""), j.value("pending", false)};
}

}  // namespace lumo::server::classes
