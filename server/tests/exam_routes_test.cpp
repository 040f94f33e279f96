// Exam routes through a real socket: listing by type, starting an attempt without the key,
// submitting once, in time, by the attempt's owner only; the listening recordings.
#include "support/test_server.h"

#include "exams/paper.h"
#include "exams/routes.h"
#include "support/fake_chat_model.h"

#include <gtest/gtest.h>
#include <soci/soci.h>

#include <thread>

namespace lumo::server {
namespace {

using nlohmann::json;
using std::chrono::minutes;

class ExamRoutesTest : public test::ServerTest {
protected:
    void configure(AppConfig& config) override {
        // A function-local static, so the fixture folder is parsed once and shared by every server
        // the tests start.
        static const auto papers =
            std::make_shared<const exams::PaperSet>(exams::PaperSet::loadFolder(std::string(LUMO_SERVER_TEST_DATA) + "/exams"));
        config.papers = papers;
    }
    // Expects 200 and returns the body, which holds the attemptId and the public paper.
    json start(const std::string& token, const std::string& paper) {
        auto r = client().post("/v1/exams/" + paper + "/start", json::object(), token);
        EXPECT_EQ(r.status, 200) << r.body;
        return r.json();
    }
    // Wraps the answers in an "answers" field and leaves the status for each test to check, since
    // several tests expect refusals.
    test::HttpResponse submit(const std::string& token, const std::string& attempt, const json& answers) {
        return client().post("/v1/exams/attempt/" + attempt + "/submit", {{"answers", answers}}, token);
    }
};

TEST_F(ExamRoutesTest, listsThePublishedPapersOfATypeAndRefusesAnUnknownType) {
    const auto alice = registerUser("alice@example.com");
    auto r = client().get("/v1/exams?type=toeic", alice);
    ASSERT_EQ(r.status, 200) << r.body;
    const json papers = r.json()["papers"];
    ASSERT_EQ(papers.size(), 1u);  // toeic-02 is not published
    EXPECT_EQ(papers[0], json({{"id", "toeic-01"},
                               {"title", "TOEIC rút gọn (kiểm thử)"},
                               {"targetLevel", "550–750"},
                               {"timeLimitMin", 30},
                               {"published", true}}));
    // A known type with no published paper gives an empty list. An unknown or missing type is 400,
    // no token is 401, and starting an unpublished or unknown paper is 404 in both cases.
    EXPECT_EQ(client().get("/v1/exams?type=vstep", alice).json()["papers"], json::array());
    EXPECT_EQ(client().get("/v1/exams?type=toefl", alice).status, 400);
    EXPECT_EQ(client().get("/v1/exams", alice).status, 400);
    EXPECT_EQ(client().get("/v1/exams?type=toeic").status, 401);
    EXPECT_EQ(client().post("/v1/exams/toeic-02/start", json::object(), alice).status, 404);
    EXPECT_EQ(client().post("/v1/exams/nope-01/start", json::object(), alice).status, 404);
}

TEST_F(ExamRoutesTest, startingGivesThePaperWithoutItsKeyAndAnAttempt) {
    const auto alice = registerUser("alice@example.com");
    const json started = start(alice, "toeic-01");
    // The id arrives as a string of digits, which later tests turn back into the row id with
    // stoll.
    ASSERT_TRUE(started["attemptId"].is_string());
    const json& paper = started["paper"];
    EXPECT_EQ(paper["title"], "TOEIC rút gọn (kiểm thử)");
    ASSERT_EQ(paper["sections"].size(), 2u);
    const json& part = paper["sections"][0]["parts"][1];
    EXPECT_EQ(part["questions"][1], json({{"id", "toeic-01-q03"},
                                         {"kind", "mcq"},
                                         {"prompt", "When will the delivery arrive?"},
                                         {"options", {"By noon", "By three o'clock", "Tomorrow"}}}));
    // The URL is absolute, built from the server's own address and port. It names the recording by
    // paper id, section and part.
    const std::string url = part["audioUrl"];
    EXPECT_EQ(url, "http://127.0.0.1:" + std::to_string(app().port()) + "/v1/audio/exams/toeic-01-s0p1.wav");
    const std::string text = started.dump();
    for (const char* hidden : {"\"answer\"", "\"answers\"", "explanationVi", "\"audio\""})
        EXPECT_EQ(text.find(hidden), std::string::npos) << hidden;
}

TEST_F(ExamRoutesTest, submittingGradesOnTheTestsScaleAndStoresTheAnswersOnce) {
    const auto alice = registerUser("alice@example.com");
    const std::string attempt = start(alice, "toeic-01")["attemptId"];
    // q05 has a leading space yet is right, and q06 is an object where a string is expected. The
    // unknown key is ignored.
    const json answers = {{"toeic-01-q01", "0"}, {"toeic-01-q02", "0"}, {"toeic-01-q03", "1"},
                          {"toeic-01-q04", "0"}, {"toeic-01-q05", " room 204"}, {"toeic-01-q06", {{"x", 1}}},
                          {"not-a-question", "1"}};
    auto r = submit(alice, attempt, answers);
    ASSERT_EQ(r.status, 200) << r.body;
    // The test's order: listening, reading, then the total.
    EXPECT_LT(r.body.find("\"listening\""), r.body.find("\"reading\""));
    EXPECT_LT(r.body.find("\"reading\""), r.body.find("\"total\""));
    const json scores = r.json()["scores"];
    EXPECT_EQ(scores["listening"], 495);
    // Two of three reading answers right (the matching answer was malformed): raw 67 of 100.
    EXPECT_EQ(scores["reading"], 320);
    EXPECT_EQ(scores["total"], 815);
    EXPECT_NE(scores["label"].get<std::string>().find("rút gọn"), std::string::npos);

    // Submitting the same attempt a second time is refused with 409, even with the same answers.
    auto again = submit(alice, attempt, answers);
    EXPECT_EQ(again.status, 409);
    EXPECT_EQ(again.json()["error"], "already_submitted");

    const long long id = std::stoll(attempt);
    const auto stored = db().read([&](soci::session& s) {
        std::vector<std::string> rows;
        std::string q, a;
        double points = 0;
        // The indicator lets a null answer column show as "null" instead of failing the fetch.
        soci::indicator ind;
        soci::statement st = (s.prepare << "select question_id, answer, points from exam_answers where attempt_id = :a "
                                           "order by question_id",
                              soci::use(id), soci::into(q), soci::into(a, ind), soci::into(points));
        st.execute(false);
        while (st.fetch()) rows.push_back(q + "=" + (ind == soci::i_ok ? a : "null") + ":" + std::to_string(int(points)));
        return rows;
    });
    // Answers are stored as sent, untrimmed (" room 204"). The object answer is stored as null
    // with 0 points, and the unknown key leaves no row.
    EXPECT_EQ(stored, (std::vector<std::string>{"toeic-01-q01=0:1", "toeic-01-q02=0:1", "toeic-01-q03=1:1",
                                                "toeic-01-q04=0:1", "toeic-01-q05= room 204:1", "toeic-01-q06=null:0"}));
}

TEST_F(ExamRoutesTest, anEmptyAnswerMapScoresTheBottomOfTheScale) {
    const auto alice = registerUser("alice@example.com");
    const std::string attempt = start(alice, "ielts-01")["attemptId"];
    auto r = submit(alice, attempt, json::object());
    ASSERT_EQ(r.status, 200) << r.body;
    const json scores = r.json()["scores"];
    // With no answers at all, every IELTS score, overall included, is 0.0.
    for (const char* skill : {"listening", "reading", "writing", "speaking", "overall"}) EXPECT_EQ(scores[skill], 0.0) << skill;
}

TEST_F(ExamRoutesTest, anotherUsersAttemptIsNotFound) {
    const auto alice = registerUser("alice@example.com");
    const auto bob = registerUser("bob@example.com");
    const std::string attempt = start(alice, "toeic-01")["attemptId"];
    // Another user's attempt, an id with no row and an id that is not a number all give the same
    // 404.
    EXPECT_EQ(submit(bob, attempt, json::object()).status, 404);
    EXPECT_EQ(submit(alice, "999999", json::object()).status, 404);
    EXPECT_EQ(submit(alice, "abc", json::object()).status, 404);
    // Bob's try left it open for Alice.
    EXPECT_EQ(submit(alice, attempt, json::object()).status, 200);
}

TEST_F(ExamRoutesTest, answersThatAreNotAnObjectAreRefused) {
    const auto alice = registerUser("alice@example.com");
    const std::string attempt = start(alice, "toeic-01")["attemptId"];
    // A JSON array of answers, or a body without "answers", is refused with 400 and does not close
    // the attempt.
    EXPECT_EQ(submit(alice, attempt, json::array({"0"})).status, 400);
    EXPECT_EQ(client().post("/v1/exams/attempt/" + attempt + "/submit", json::object(), alice).status, 400);
    // Still open after the refusals.
    EXPECT_EQ(submit(alice, attempt, json::object()).status, 200);
}

TEST_F(ExamRoutesTest, afterTheTimeLimitAndGraceTheAnswersAreGradedAndKeptButTimeUp) {
    const auto alice = registerUser("alice@example.com");
    const std::string inTime = start(alice, "toeic-01")["attemptId"];
    const std::string late = start(alice, "toeic-01")["attemptId"];
    // Both attempts started at the same instant. 30 is the fixture's timeLimitMin, so this is the
    // last moment still accepted.
    clock().advance(minutes(30) + std::chrono::milliseconds(exams::kSubmitGrace));
    EXPECT_EQ(submit(alice, inTime, {{"toeic-01-q01", "0"}}).status, 200);  // the grace's last moment
    clock().advance(std::chrono::seconds(1));
    // One second past the limit and grace, the answers are still graded and kept, but the reply is
    // 409 time_up and the attempt is marked late.
    auto r = submit(alice, late, {{"toeic-01-q01", "0"}});
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.json()["error"], "time_up");
    const long long id = std::stoll(late);
    const auto [lateFlag, scores, answered] = db().read([&](soci::session& s) {
        int flag = 0;
        std::string text;
        int n = 0;
        s << "select late, scores from exam_attempts where id = :id", soci::use(id), soci::into(flag), soci::into(text);
        s << "select count(*) from exam_answers where attempt_id = :id and points = 1", soci::use(id), soci::into(n);
        return std::tuple{flag, text, n};
    });
    EXPECT_EQ(lateFlag, 1);
    EXPECT_EQ(json::parse(scores)["listening"], 165);  // one of three listening answers right
    EXPECT_EQ(answered, 1);
    // A late attempt counts as submitted, so it cannot be sent again.
    EXPECT_EQ(submit(alice, late, json::object()).json()["error"], "already_submitted");
}

TEST_F(ExamRoutesTest, aListeningPartIsSpokenOnceAndServedWithoutAToken) {
    // No token is sent. The first request produces the recording and caches it as a file.
    const auto r = client().get("/v1/audio/exams/toeic-01-s0p0.wav");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.header("content-type"), "audio/wav");
    ASSERT_GT(r.body.size(), 16000u);  // more than half a second of 16 kHz speech
    EXPECT_EQ(r.body.substr(0, 4), "RIFF");
    const auto cached = std::filesystem::directory_iterator(app().config().dataDir / "audio" / "exams");
    // Exactly one cached file, and the repeat request returns identical bytes, so a part is spoken
    // only once.
    EXPECT_EQ(std::distance(begin(cached), end(cached)), 1);
    EXPECT_EQ(client().get("/v1/audio/exams/toeic-01-s0p0.wav").body, r.body);

    for (const char* bad : {"toeic-01-s1p0.wav",     // a reading part has no recording
                            "toeic-02-s0p0.wav",     // not published
                            "toeic-01-s0p9.wav", "toeic-01-s00p0.wav", "toeic-01-s0p0.mp3", "..%2Fsecret.key"})
        EXPECT_EQ(client().get(std::string("/v1/audio/exams/") + bad).status, 404) << bad;
}

// With a language model configured, essays and typed speaking take its band.
class ExamModelRoutesTest : public ExamRoutesTest {
protected:
    void configure(AppConfig& config) override {
        ExamRoutesTest::configure(config);
        // Every chat request to the fake model is answered with band 7.5.
        _model.setContent(R"({"band": 7.5})");
        config.chatModel.url = _model.baseUrl();
        config.chatModel.model = "examiner";
    }
    test::FakeChatModel _model;
};

TEST_F(ExamModelRoutesTest, theModelBandsTheWrittenAnswers) {
    const auto alice = registerUser("alice@example.com");
    const std::string attempt = start(alice, "ielts-01")["attemptId"];
    auto r = submit(alice, attempt, {{"ielts-01-q05", "Cars should leave city centres because they pollute the air."},
                                     {"ielts-01-q06", "I enjoy the old market near the river."}});
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["scores"]["writing"], 7.5);
    EXPECT_EQ(r.json()["scores"]["speaking"], 7.5);
    // One model call per written answer. The first call carries the essay text.
    ASSERT_EQ(_model.seen().size(), 2u);
    EXPECT_NE(_model.seen()[0].body.find("they pollute the air"), std::string::npos);
}

// Marking by the model may take minutes for a paper with essays; answers that arrived in time
// are in time however long it takes.
TEST_F(ExamModelRoutesTest, answersThatArriveInTimeStayInTimeWhileTheModelMarksThem) {
    const auto alice = registerUser("alice@example.com");
    // The limit is read from the listing rather than written into the test.
    int limit = 0;
    const json papers = client().get("/v1/exams?type=ielts", alice).json()["papers"];
    for (const auto& p : papers)
        if (p["id"] == "ielts-01") limit = p["timeLimitMin"].get<int>();
    ASSERT_GT(limit, 0);
    const std::string attempt = start(alice, "ielts-01")["attemptId"];
    clock().advance(minutes(limit) + std::chrono::milliseconds(exams::kSubmitGrace));  // the last moment
    // Held mode keeps the model's reply back until release, so the submission stays in flight.
    _model.setMode(test::ChatFakeMode::Held);
    test::HttpResponse r;
    // Sent on a thread because submit blocks until the model replies.
    std::thread sending([&] { r = submit(alice, attempt, {{"ielts-01-q05", "Cars should leave city centres."}}); });
    // Polls up to 2000 × 10 ms, that is 20 seconds, for the request to reach the model.
    for (int i = 0; i < 2000 && _model.seen().empty(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // Releasing and joining before failing keeps the thread from outliving the test.
    if (_model.seen().empty()) {
        _model.release();
        sending.join();
        FAIL() << "the answers never reached the model";
    }
    // Five more minutes pass during marking. The 200 shows the time check uses the moment the
    // answers arrived.
    clock().advance(minutes(5));  // while the model is marking
    _model.release();
    sending.join();
    EXPECT_EQ(r.status, 200) << r.body;
}

}  // namespace
}  // namespace lumo::server
