// Classes through a real socket: joining by code, what members and outsiders see, the words a
// class assigns, and the rules of a timed test (deadline, one submission, grading).
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "support/test_server.h"
#include "teacher/teacher.h"

namespace lumo::server {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Fixture over a real server. Teacher work goes through teacher::run with captured streams, while
// learners use the HTTP client, so each test drives both paths against the same database.
class ClassesTest : public test::ServerTest {
protected:
    void configure(AppConfig& config) override {
        // Bundled content is read from the test data folder instead of the server's shipped one.
        config.bundledContentDir = fs::path(LUMO_SERVER_TEST_DATA) / "content";
    }

    // Registers a teacher through the API and grants the role as the admin command does.
    std::string makeTeacher(const std::string& email) {
        // Registration yields an ordinary account and token. The teacher role is granted
        // afterwards through the auth service, so the returned token belongs to a user who is now
        // also a teacher.
        const auto token = registerUser(email);
        app().auth().setTeacher(email, true);
        return token;
    }
    // Runs one teacher command as the given email by prefixing --as. out and err are cleared first
    // so each check sees only this command's output. The tests expect exit 0 on success, 1 on
    // refusals and bad files, and 2 on bad arguments.
    int teacher(const std::string& as, std::vector<std::string> args) {
        out.str("");
        err.str("");
        args.insert(args.begin(), {"--as", as});
        return teacher::run(args, db(), app().auth(), clock(), out, err);
    }
    // Writes the text into the test's data directory and returns its path for commands that read
    // files. Reusing a name overwrites the earlier file.
    std::string file(const std::string& name, const std::string& text) {
        const auto path = context().dataDir / name;
        std::ofstream(path) << text;
        return path.string();
    }
    // A class of the teacher's; answers {id, code}.
    std::pair<std::string, std::string> makeClass(const std::string& as, int capacity = 40) {
        EXPECT_EQ(teacher(as, {"create-class", "Lớp 10A1", "--capacity", std::to_string(capacity)}), 0) << err.str();
        const auto text = out.str();  // created class ID "…"; join code CODE (…)
        // Parses the success line by position. The 14 characters of "created class " are skipped,
        // and the id runs to the next space. The join code follows "join code " up to the next
        // space. Any change to that message's wording breaks these offsets.
        const auto id = text.substr(14, text.find(' ', 14) - 14);
        const auto at = text.find("join code ") + 10;
        return {id, text.substr(at, text.find(' ', at) - at)};
    }
    std::string makeTest(const std::string& as, const std::string& classId, const json& test) {
        EXPECT_EQ(teacher(as, {"create-test", classId, file("test.json", test.dump())}), 0) << err.str();
        const auto text = out.str();
        // Same positional parse: the 13 characters of "created test " come before the test id.
        return text.substr(13, text.find(' ', 13) - 13);
    }
    // Posts the answers, checks the expected status (200 unless given) and returns the body, which
    // holds the error code on refusals.
    json submit(const std::string& token, const std::string& testId, const json& answers, int status = 200) {
        const auto r = client().post("/v1/class/test/" + testId + "/submit", {{"answers", answers}}, token);
        EXPECT_EQ(r.status, status) << r.body;
        return r.json();
    }

    // Four questions, one of each kind, worth 1, 1, 2 and 4 points for a maximum of 8. The open
    // question has no key and waits for the teacher. The tests address them as q1 to q4 in this
    // order. durationMin and closesAt are added only when given.
    static json quiz(std::optional<int> durationMin = std::nullopt, std::string closesAt = "") {
        json t{{"title", "Kiểm tra Unit 1"},
               {"type", "quiz"},
               {"questions",
                {{{"kind", "mcq"}, {"prompt", "how do I ___ to the station?"}, {"options", {"get", "go", "arrive"}},
                  {"answer", 0}, {"points", 1}, {"feedback", "\"get to\" + nơi chốn."}},
                 {{"kind", "truefalse"}, {"prompt", "\"Turn left\" là rẽ phải."}, {"answer", false}, {"points", 1},
                  {"feedback", "\"left\" là bên trái."}},
                 {{"kind", "fill"}, {"prompt", "It's ___ the bank and the café."}, {"answers", {"between"}},
                  {"points", 2}, {"feedback", "between A and B."}},
                 {{"kind", "open"}, {"prompt", "Write 2–3 sentences."}, {"points", 4}, {"minWords", 5}}}}};
        if (durationMin) t["durationMin"] = *durationMin;
        if (!closesAt.empty()) t["closesAt"] = closesAt;
        return t;
    }

    // Output of the last teacher command, reset by teacher().
    std::ostringstream out, err;
};

TEST_F(ClassesTest, JoiningByCodeFollowsTheClassRules) {
    const auto teacherToken = makeTeacher("co.lan@school.vn");
    // A capacity of 1 makes the second learner's join the class_full case.
    const auto [id, code] = makeClass("co.lan@school.vn", 1);
    ASSERT_EQ(code.size(), 7u);
    // The join code is checked to be 7 characters with none of I, L, O, 0 or 1.
    EXPECT_EQ(code.find_first_of("ILO01"), std::string::npos) << code;
    const auto an = registerUser("an@example.com");
    const auto binh = registerUser("binh@example.com");

    struct Case {
        std::string token, code;
        int status;
        std::string error;
    };
    // Lowercased copy, padded with spaces in the cases below, to show that joining trims the code
    // and ignores case.
    std::string lower = code;
    for (auto& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // The cases share state and run in order. The first valid join takes the only seat, and the
    // repeated join still succeeds without taking a second one, so the other learner then gets
    // class_full. Reordering them changes the outcomes.
    const Case cases[] = {
        {an, "NOPE99", 400, "invalid_code"},
        {teacherToken, code, 409, "you_are_teacher"},
        {an, "  " + lower + " ", 200, ""},  // trimmed, any case
        {an, code, 200, ""},                // joining again is harmless and takes no second seat
        {binh, code, 409, "class_full"},
    };
    for (const auto& c : cases) {
        const auto r = client().post("/v1/class/join", {{"code", c.code}}, c.token);
        EXPECT_EQ(r.status, c.status) << c.code << " " << r.body;
        if (c.status == 200) {
            EXPECT_EQ(r.json()["classId"], id);
            EXPECT_EQ(r.json()["class"]["teacher"], "co.lan");  // no profile name: the address's local part
        } else {
            EXPECT_EQ(r.json()["error"], c.error) << c.code;
        }
    }
    // After archiving, even a learner who was refused only for lack of room now gets
    // class_archived. The existing member still lists the class, marked archived and without its
    // join code.
    ASSERT_EQ(teacher("co.lan@school.vn", {"archive-class", id}), 0) << err.str();
    const auto r = client().post("/v1/class/join", {{"code", code}}, binh);
    EXPECT_EQ(r.status, 409);
    EXPECT_EQ(r.json()["error"], "class_archived");

    const auto mine = client().get("/v1/class/mine", an).json();
    ASSERT_EQ(mine["learning"].size(), 1u);
    EXPECT_EQ(mine["learning"][0]["archived"], 1);
    EXPECT_FALSE(mine["learning"][0].contains("code"));
    // The learner who never got in has no classes listed.
    EXPECT_EQ(client().get("/v1/class/mine", binh).json()["learning"].size(), 0u);
}

TEST_F(ClassesTest, AClassIsSeenOnlyByItsTeacherAndMembers) {
    makeTeacher("co.lan@school.vn");
    makeTeacher("thay.minh@school.vn");
    const auto [id, code] = makeClass("co.lan@school.vn");
    const auto testId = makeTest("co.lan@school.vn", id, quiz());
    const auto member = registerUser("an@example.com");
    const auto outsider = registerUser("binh@example.com");
    ASSERT_EQ(client().post("/v1/class/join", {{"code", code}}, member).status, 200);
    ASSERT_EQ(teacher("co.lan@school.vn", {"add-lecture", id, file("l.json", R"({"title": "Bài 1", "body": "Nội dung"})")}), 0)
        << err.str();

    // Each read route of the class, its materials, its tests and the test itself answers 200 to
    // the member and 404 to a non-member.
    for (const std::string path : {"/v1/class/" + id, "/v1/class/" + id + "/materials", "/v1/class/" + id + "/tests",
                                   "/v1/class/test/" + testId}) {
        EXPECT_EQ(client().get(path, member).status, 200) << path;
        EXPECT_EQ(client().get(path, outsider).status, 404) << path;
    }
    // An outsider's submission is a 404 with error not_found, so an empty answer list is enough
    // here.
    EXPECT_EQ(submit(outsider, testId, json::array(), 404)["error"], "not_found");
    EXPECT_EQ(client().get("/v1/class/" + id + "/materials", member).json()["materials"][0]["title"], "Bài 1");
    // Another teacher cannot work on the class either.
    EXPECT_EQ(teacher("thay.minh@school.vn", {"members", id}), 1);
    EXPECT_NE(err.str().find("not yours"), std::string::npos);
    // The results command on the same test is refused with exit 1 as well.
    EXPECT_EQ(teacher("thay.minh@school.vn", {"results", testId}), 1);

    // The learner's copy of the test carries no answer key.
    const auto test = client().get("/v1/class/test/" + testId, member).json();
    // All four questions and the mcq options are still delivered, but no question carries answer,
    // answers or feedback.
    ASSERT_EQ(test["questions"].size(), 4u);
    for (const auto& q : test["questions"]) {
        EXPECT_FALSE(q.contains("answer")) << q;
        EXPECT_FALSE(q.contains("answers")) << q;
        EXPECT_FALSE(q.contains("feedback")) << q;
    }
    EXPECT_EQ(test["questions"][0]["options"], json({"get", "go", "arrive"}));
}

TEST_F(ClassesTest, AssignedWordsReachEveryMembersWordbook) {
    makeTeacher("co.lan@school.vn");
    const auto [id, code] = makeClass("co.lan@school.vn");
    const auto early = registerUser("an@example.com");
    ASSERT_EQ(client().post("/v1/class/join", {{"code", code}}, early).status, 200);
    // The YAML quotes "true" so it stays a text term rather than a boolean, and the check below
    // expects the term true.
    ASSERT_EQ(teacher("co.lan@school.vn",
                      {"assign-words", id,
                       file("w.yaml", "title: Từ vựng tuần 1\nterms:\n  - term: schedule\n    meaningVi: lịch trình\n"
                                      "  - term: \"true\"\n    meaningVi: đúng\n")}),
              0)
        << err.str();
    // This learner joins only after the words were assigned, so assignments must also reach
    // members who join later.
    const auto late = registerUser("binh@example.com");
    ASSERT_EQ(client().post("/v1/class/join", {{"code", code}}, late).status, 200);

    for (const auto& token : {early, late}) {
        const auto items = client().get("/v1/vocab?limit=200", token).json()["items"];
        std::set<std::string> terms;
        for (const auto& i : items) terms.insert(i["term"].get<std::string>());
        EXPECT_EQ(terms, (std::set<std::string>{"schedule", "true"}));
        // Each assigned term also gives one review card due at once: two per learner.
        EXPECT_EQ(client().get("/v1/srs/due", token).json()["cards"].size(), 2u);
    }
    const auto detail = client().get("/v1/class/" + id, late).json();
    EXPECT_EQ(detail["assignments"][0]["title"], "Từ vựng tuần 1");
    EXPECT_EQ(detail["assignments"][0]["termCount"], 2);
}

TEST_F(ClassesTest, AnswersAreGradedByKeyInTheOrderSent) {
    makeTeacher("co.lan@school.vn");
    const auto [id, code] = makeClass("co.lan@school.vn");
    const auto testId = makeTest("co.lan@school.vn", id, quiz());
    const auto an = registerUser("an@example.com");
    ASSERT_EQ(client().post("/v1/class/join", {{"code", code}}, an).status, 200);

    // Unknown or repeated questions are refused and use up nothing.
    submit(an, testId, {{{"questionId", "q9"}, {"answer", "0"}}}, 400);
    submit(an, testId, {{{"questionId", "q1"}, {"answer", "0"}}, {{"questionId", "q1"}, {"answer", "1"}}}, 400);

    // Answers are sent out of question order, and the returned items follow the order sent. q3
    // matches after trimming and ignoring case, for 2 of 2. q2 is wrong because the key is false,
    // for 0 of 1. q1 index 0 is right, for 1 of 1. q4 gets 0 of 4 until it is marked. The total is
    // 3 of 8.
    const auto result = submit(an, testId,
                               {{{"questionId", "q3"}, {"answer", "  BETWEEN  "}},
                                {{"questionId", "q2"}, {"answer", "true"}},
                                {{"questionId", "q1"}, {"answer", "0"}},
                                {{"questionId", "q4"}, {"answer", "Go straight and turn left at the bank."}}});
    EXPECT_EQ(result["maxScore"], 8);
    EXPECT_EQ(result["score"], 3);  // fill 2 + mcq 1; the essay waits for the teacher
    const auto& items = result["answers"];
    ASSERT_EQ(items.size(), 4u);
    const std::pair<int, int> expected[] = {{2, 2}, {0, 1}, {1, 1}, {0, 4}};
    for (std::size_t i = 0; i < 4; ++i) {
        EXPECT_EQ(items[i]["points"], expected[i].first) << i;
        EXPECT_EQ(items[i]["maxPoints"], expected[i].second) << i;
    }
    // A wrong answer's feedback carries that question's feedback text, and the open question's
    // feedback holds a fixed note about the teacher's marking.
    EXPECT_NE(items[1]["feedback"].get<std::string>().find("\"left\" là bên trái."), std::string::npos);
    EXPECT_NE(items[3]["feedback"].get<std::string>().find("Giáo viên"), std::string::npos);

    // One submission per learner.
    EXPECT_EQ(submit(an, testId, json::array(), 409)["error"], "already_submitted");
    auto tests = client().get("/v1/class/" + id + "/tests", an).json()["tests"];
    EXPECT_EQ(tests[0]["done"], true);
    EXPECT_EQ(tests[0]["score"], 3);
    EXPECT_EQ(tests[0]["myMax"], 8);

    // The teacher marks the essay; the learner's score follows.
    ASSERT_EQ(teacher("co.lan@school.vn", {"mark", testId, "an@example.com", "q4", "3", "Tốt, nhớ dùng \"the\"."}), 0)
        << err.str();
    // A mark of 5 is above q4's 4 points, so the command exits 1 and the earlier mark of 3 stays.
    // The score then reads 3 + 3 = 6.
    EXPECT_EQ(teacher("co.lan@school.vn", {"mark", testId, "an@example.com", "q4", "5"}), 1);  // over the maximum
    tests = client().get("/v1/class/" + id + "/tests", an).json()["tests"];
    EXPECT_EQ(tests[0]["score"], 6);
    ASSERT_EQ(teacher("co.lan@school.vn", {"members", id}), 0);
    // members prints email, display name and each test as [id] score/max, separated by tabs.
    EXPECT_NE(out.str().find("an@example.com\tan\t[" + testId + "] 6/8"), std::string::npos) << out.str();
}

TEST_F(ClassesTest, TheDeadlineIsFixedAtTheFirstLookAndEnforcedAfterAGrace) {
    makeTeacher("co.lan@school.vn");
    const auto [id, code] = makeClass("co.lan@school.vn");
    // Closes 20 minutes after the clock's start; 15 minutes to answer once opened.
    const Millis start = clock().now();
    const std::string closes = [&] {
        const std::time_t t = (start + 20 * 60'000) / 1000;
        char buf[40];
        // Formatted in UTC with a +00:00 offset, so the string names the same instant the server
        // parses back.
        std::strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S+00:00", std::gmtime(&t));
        return std::string(buf);
    }();
    // The closing time is written with whole seconds, so the deadline compared against drops the
    // milliseconds: integer division by 1000 and then multiplication by 1000 turn 5'000'123 into
    // 5'000'000.
    const Millis closesAt = (start + 20 * 60'000) / 1000 * 1000;
    const auto testId = makeTest("co.lan@school.vn", id, quiz(15, closes));
    const auto an = registerUser("an@example.com");
    const auto binh = registerUser("binh@example.com");
    const auto chi = registerUser("chi@example.com");
    for (const auto& t : {an, binh, chi}) ASSERT_EQ(client().post("/v1/class/join", {{"code", code}}, t).status, 200);

    // Reads the test as the given learner. The first read fixes that learner's deadline as the
    // earlier of first-open time plus the duration and the closing time.
    auto deadline = [&](const std::string& token) {
        return client().get("/v1/class/test/" + testId, token).json()["test"]["deadline"];
    };
    // Opened at start: start + 15 minutes comes before the closing time of start + 20 minutes.
    EXPECT_EQ(deadline(an), start + 15 * 60'000);  // the duration ends first
    clock().advance(std::chrono::minutes(10));
    // Opened 10 minutes in: start + 25 minutes is later than the closing time at start + 20, so
    // the closing time wins.
    EXPECT_EQ(deadline(binh), closesAt);  // the closing time ends first
    EXPECT_EQ(deadline(an), start + 15 * 60'000);  // a second look changes nothing

    // An's automatic submission at zero arrives within the grace and counts.
    clock().set(start + 15 * 60'000 + 20'000);
    EXPECT_EQ(submit(an, testId, {{{"questionId", "q1"}, {"answer", "0"}}})["score"], 1);
    // Binh is too late: the answers are kept for the teacher, without points.
    clock().set(closesAt + 31'000);
    EXPECT_EQ(submit(binh, testId, {{{"questionId", "q1"}, {"answer", "0"}}}, 409)["error"], "time_up");
    EXPECT_EQ(submit(binh, testId, {{{"questionId", "q1"}, {"answer", "0"}}}, 409)["error"], "already_submitted");
    // Chi never opened it: past the closing time there is nothing left to answer.
    EXPECT_EQ(deadline(chi), closesAt);
    EXPECT_EQ(submit(chi, testId, json::array(), 409)["error"], "time_up");

    // results prints each learner's line with a late marker, followed by that learner's answers
    // per question.
    ASSERT_EQ(teacher("co.lan@school.vn", {"results", testId}), 0);
    // Binh's answer is kept, without points.
    EXPECT_NE(out.str().find("binh@example.com\t0/8\tlate (no points)\n  q1\t0/1\t0\n"), std::string::npos) << out.str();
}

TEST_F(ClassesTest, TeacherCommandsRefuseOthersAndBadFiles) {
    registerUser("hs@example.com");
    // A registered user without the role gets exit 1 and "no teacher role". An email with no
    // account is refused as well.
    EXPECT_EQ(teacher("hs@example.com", {"create-class", "Lớp"}), 1);
    EXPECT_NE(err.str().find("no teacher role"), std::string::npos);
    EXPECT_EQ(teacher("nobody@example.com", {"classes"}), 1);

    makeTeacher("co.lan@school.vn");
    const auto [id, code] = makeClass("co.lan@school.vn");
    struct Case {
        const char* name;
        std::string text;
        const char* reason;
    };
    // Each bad file, JSON or YAML, must fail with exit 1 and an error that names the file and the
    // reason, down to a field path such as test.questions[0].answer. The last case refuses a
    // closesAt not written in the offset form used elsewhere.
    const Case cases[] = {
        {"bad.json", "{\"title\": ", "not valid JSON"},
        {"no-key.json", R"({"title": "T", "questions": [{"kind": "mcq", "prompt": "?", "options": ["a", "b"], "feedback": "x"}]})",
         "test.questions[0].answer: missing"},
        {"kind.yaml", "title: T\nquestions:\n  - kind: essay\n    prompt: Viết\n", "test.questions[0].kind"},
        {"closes.json", R"({"title": "T", "closesAt": "2027-01-31 23:59", "questions": [{"kind": "open", "prompt": "?"}]})",
         "test.closesAt"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(teacher("co.lan@school.vn", {"create-test", id, file(c.name, c.text)}), 1) << c.name;
        EXPECT_NE(err.str().find(c.name), std::string::npos) << err.str();
        EXPECT_NE(err.str().find(c.reason), std::string::npos) << err.str();
    }
    // Missing or malformed arguments give exit 2, distinct from 1 for refusals.
    EXPECT_EQ(teacher("co.lan@school.vn", {"create-class"}), 2);
    EXPECT_EQ(teacher("co.lan@school.vn", {"archive-class", "12x"}), 2);
    ASSERT_EQ(teacher("co.lan@school.vn", {"classes"}), 0);
    // classes lists the teacher's classes, join codes included.
    EXPECT_NE(out.str().find(code), std::string::npos);
}

// The demo class comes from bundled content and is joined with its own fixed code. Its teacher
// name is taken from the content, and a login attempt as that teacher gets 401.
TEST_F(ClassesTest, TheDemoClassIsLoadedOnceWithItsOwnCode) {
    const auto an = registerUser("an@example.com");
    const auto r = client().post("/v1/class/join", {{"code", "demo2027"}}, an);
    ASSERT_EQ(r.status, 200) << r.body;
    const auto id = r.json()["classId"].get<std::string>();
    EXPECT_EQ(r.json()["class"]["teacher"], "Giáo viên Lumo");
    const auto tests = client().get("/v1/class/" + id + "/tests", an).json()["tests"];
    ASSERT_EQ(tests.size(), 1u);
    EXPECT_EQ(tests[0]["title"], "Bài kiểm tra mẫu");
    // Nobody signs in as the demo teacher.
    EXPECT_EQ(client().post("/v1/auth/login", {{"email", "giao-vien-mau@lumo.invalid"}, {"password", "!"}}).status, 401);
}

}  // namespace
}  // namespace lumo::server
