// Courses through a real socket: the catalogue, lessons opening in order and by date, what a
// lesson puts into the wordbook, quizzes, discussion and the certificate with its public check.
#include <gtest/gtest.h>

#include <fstream>

#include "courses/bundled_content.h"
#include "support/test_server.h"

namespace lumo::server {
namespace {

using nlohmann::json;
namespace fs = std::filesystem;

// Course id in the test data; lesson ids take the form mini-course-<chapter>-<lesson>.
constexpr const char* kCourse = "mini-course";

class CoursesTest : public test::ServerTest {
protected:
    void configure(AppConfig& config) override {
        // Loads bundled content from the test data folder, which holds a single course.
        config.bundledContentDir = fs::path(LUMO_SERVER_TEST_DATA) / "content";
    }
    // Registers a new learner, enrols them in the test course and returns the token, checking the
    // enrolment along the way.
    std::string enrolled(const std::string& email) {
        const auto token = registerUser(email);
        EXPECT_EQ(client().post(std::string("/v1/course/") + kCourse + "/enroll", json::object(), token).status, 200);
        return token;
    }
    test::HttpResponse lesson(const std::string& token, const std::string& id) {
        return client().get("/v1/course/lesson/" + id, token);
    }
    json detail(const std::string& token) { return client().get(std::string("/v1/course/") + kCourse, token).json(); }
    // Opens every lesson of chapter 1 and answers its quiz.
    void finishChapterOne(const std::string& token, bool rightAnswers = true) {
        for (const char* id : {"mini-course-1-1", "mini-course-1-2", "mini-course-1-3"})
            ASSERT_EQ(lesson(token, id).status, 200) << id;
        const auto quiz = lesson(token, "mini-course-1-4").json()["tests"][0];
        const auto r = client().post("/v1/class/test/" + quiz["id"].get<std::string>() + "/submit",
                                     {{"answers",
                                       {{{"questionId", "q1"}, {"answer", rightAnswers ? "0" : "1"}},
                                        {{"questionId", "q2"}, {"answer", "true"}}}}},
                                     token);
        ASSERT_EQ(r.status, 200) << r.body;
    }
};

// No rating field appears until a rating exists. Two are inserted directly, 4 and 5 stars, so the
// average is (4 + 5) / 2 = 4.5 with a count of 2.
TEST_F(CoursesTest, CatalogueShowsTheCourseAndARatingOnlyWhenThereIsOne) {
    const auto an = registerUser("an@example.com");
    auto courses = client().get("/v1/course/catalog", an).json()["courses"];
    ASSERT_EQ(courses.size(), 1u);
    EXPECT_EQ(courses[0]["id"], kCourse);
    // items counts the course's five lessons, the same total that progress uses.
    EXPECT_EQ(courses[0]["items"], 5);
    EXPECT_EQ(courses[0]["level"], "beginner");
    EXPECT_EQ(courses[0]["enrolled"], false);
    EXPECT_FALSE(courses[0].contains("rating"));
    EXPECT_FALSE(detail(an).contains("rating"));

    // Ratings need real user ids, so each rater is inserted first and its id is read back with
    // returning.
    db().write([](soci::session& s) {
        for (int stars : {4, 5}) {
            long long user = 0;
            const std::string email = "r" + std::to_string(stars) + "@example.com";
            s << "insert into users (email, password_hash, created_at) values (:e, 'x', 0) returning id",
                soci::use(email), soci::into(user);
            s << "insert into course_ratings (course_id, user_id, stars, created_at) values ('mini-course', :u, :s, 0)",
                soci::use(user), soci::use(stars);
        }
    });
    ASSERT_EQ(client().post(std::string("/v1/course/") + kCourse + "/enroll", json::object(), an).status, 200);
    courses = client().get("/v1/course/catalog", an).json()["courses"];
    EXPECT_EQ(courses[0]["rating"], 4.5);
    EXPECT_EQ(courses[0]["enrolled"], true);
    EXPECT_EQ(detail(an)["rating"], json({{"avg", 4.5}, {"count", 2}}));
}

TEST_F(CoursesTest, LessonsOpenInOrderAndChaptersByDate) {
    // A non-enrolled learner gets not_enrolled. After enrolling, a lesson whose predecessor is
    // unopened is 403 lesson_locked, and an unknown id is 404.
    EXPECT_EQ(lesson(registerUser("outsider@example.com"), "mini-course-1-1").json()["error"], "not_enrolled");
    const auto an = enrolled("an@example.com");
    // The enrolment time that the chapter-two unlock date is counted from.
    const Millis enrolledAt = clock().now();

    auto r = lesson(an, "mini-course-1-2");
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.json()["error"], "lesson_locked");
    EXPECT_EQ(lesson(an, "nope-1-1").status, 404);

    finishChapterOne(an);
    auto course = detail(an);
    // Four of the five lessons are done: 4 / 5 = 80 percent.
    EXPECT_EQ(course["progress"], json({{"done", 4}, {"total", 5}, {"percent", 80}}));
    EXPECT_EQ(course["modules"][0]["doneCount"], 4);
    EXPECT_EQ(course["modules"][1]["locked"], true);
    // Chapter two opens three days after enrolment, 3 × 24 × 3600 × 1000 = 259'200'000 ms later.
    // Until then its lessons answer 423 chapter_locked, distinct from the 403 used for order.
    EXPECT_EQ(course["modules"][1]["unlockAt"], enrolledAt + 3 * 24 * 3600 * 1000LL);
    r = lesson(an, "mini-course-2-1");
    EXPECT_EQ(r.status, 423);
    EXPECT_EQ(r.json()["error"], "chapter_locked");

    // Advancing exactly 72 hours reaches the unlock time, and that is enough to open the chapter.
    clock().advance(std::chrono::hours(72));
    EXPECT_EQ(lesson(an, "mini-course-2-1").status, 200);
    EXPECT_EQ(detail(an)["modules"][1]["locked"], false);
}

// A quiz lesson whose quizzes are all in but which was never marked (its other quiz was taken
// out of the course, or two were submitted at once) is marked when it is opened.
TEST_F(CoursesTest, AQuizLessonWithEveryQuizInIsDoneWhenOpened) {
    const auto an = enrolled("an@example.com");
    finishChapterOne(an);
    // Removing the progress row leaves the quiz lesson unmarked. Opening it marks it again,
    // because its quiz submission is still on record.
    db().write([](soci::session& s) { s << "delete from lesson_progress where lesson_id = 'mini-course-1-4'"; });
    ASSERT_EQ(detail(an)["progress"]["done"], 3);
    const auto r = lesson(an, "mini-course-1-4");
    ASSERT_EQ(r.status, 200) << r.body;
    EXPECT_EQ(r.json()["lesson"]["done"], true);
    EXPECT_EQ(detail(an)["progress"]["done"], 4);
}

TEST_F(CoursesTest, LessonContentWordsAndRecording) {
    const auto an = enrolled("an@example.com");
    // The first lesson must be opened before the vocabulary lesson, which adds its two terms with
    // one due card each.
    ASSERT_EQ(lesson(an, "mini-course-1-1").status, 200);
    const auto vocab = lesson(an, "mini-course-1-2").json()["lesson"];
    EXPECT_EQ(vocab["termCount"], 2);
    const auto items = client().get("/v1/vocab?limit=200", an).json()["items"];
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(client().get("/v1/srs/due", an).json()["cards"].size(), 2u);

    const auto video = lesson(an, "mini-course-1-3").json()["lesson"];
    const std::string url = video["url"];
    // The recording path is public and derived from the lesson id. A lesson without a script has
    // no recording, and an encoded path separator in the name gets 404.
    const std::string path = "/v1/audio/lesson/mini-course-1-3.wav";
    ASSERT_TRUE(url.ends_with(path)) << url;
    const auto wav = client().get(path);  // public, like every recording
    ASSERT_EQ(wav.status, 200) << wav.body;
    EXPECT_EQ(wav.header("content-type"), "audio/wav");
    EXPECT_EQ(wav.body.substr(0, 4), "RIFF");
    EXPECT_EQ(client().get("/v1/audio/lesson/mini-course-1-1.wav").status, 404);  // no script
    EXPECT_EQ(client().get("/v1/audio/lesson/..%2Fsecret.wav").status, 404);
}

TEST_F(CoursesTest, CommentsNeedEnrolmentAnOpenLessonAndAReasonableLength) {
    const auto an = enrolled("an@example.com");
    const auto outsider = registerUser("binh@example.com");
    const std::string path = "/v1/course/lesson/mini-course-1-1/comments";
    EXPECT_EQ(client().post(path, {{"body", "hello"}}, outsider).status, 403);
    EXPECT_EQ(client().get(path, outsider).status, 403);

    // Blank text and 2001 characters are refused, while exactly 2000 is accepted. Padded text is
    // stored trimmed, as the read below shows.
    const std::pair<std::string, int> cases[] = {
        {"   ", 400}, {std::string(2001, 'a'), 400}, {std::string(2000, 'a'), 201}, {"  Bài này hay quá!  ", 201}};
    for (const auto& [text, status] : cases)
        EXPECT_EQ(client().post(path, {{"body", text}}, an).status, status) << text.size();
    // The name is set after both comments were posted, yet it shows on them, so the comment's name
    // reflects the current profile at read time.
    ASSERT_EQ(client().put("/v1/class/profile/me", {{"fullName", "Nguyễn Văn An"}}, an).status, 200);

    const auto comments = client().get(path, an).json()["comments"];
    // Only the two accepted comments, listed in posting order.
    ASSERT_EQ(comments.size(), 2u);
    EXPECT_EQ(comments[1]["body"], "Bài này hay quá!");
    EXPECT_EQ(comments[1]["name"], "Nguyễn Văn An");
    EXPECT_TRUE(comments[1]["createdAt"].is_number_integer());
    EXPECT_EQ(client().get("/v1/course/lesson/nope-1-1/comments", an).status, 404);

    // Not on a lesson that is not open yet.
    auto r = client().post("/v1/course/lesson/mini-course-1-2/comments", {{"body", "sớm quá"}}, an);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.json()["error"], "lesson_locked");
    r = client().post("/v1/course/lesson/mini-course-2-1/comments", {{"body", "sớm quá"}}, an);
    EXPECT_EQ(r.status, 423);
}

// Eligibility needs every lesson done, not a pass mark. The wrong-answer run scores 1 of 3 and
// still earns the certificate once chapter two's lesson is opened, with grade 33 as 1/3 in whole
// percent.
TEST_F(CoursesTest, CertificateOnlyWhenEveryLessonIsDoneAndItChecksPublicly) {
    const auto an = enrolled("an.nguyen@example.com");
    const std::string path = std::string("/v1/course/") + kCourse + "/certificate";
    EXPECT_EQ(client().get(path, registerUser("binh@example.com")).status, 403);
    finishChapterOne(an, false);  // 1 of 3 points on the quiz
    auto r = client().get(path, an);
    EXPECT_EQ(r.status, 403);
    EXPECT_EQ(r.json()["error"], "not_eligible");
    EXPECT_EQ(detail(an)["certificate"], json({{"issued", false}, {"eligible", false}}));

    clock().advance(std::chrono::hours(72));
    ASSERT_EQ(lesson(an, "mini-course-2-1").status, 200);
    EXPECT_EQ(detail(an)["certificate"]["eligible"], true);
    r = client().get(path, an);
    ASSERT_EQ(r.status, 200) << r.body;
    const auto cert = r.json()["certificate"];
    EXPECT_EQ(cert["studentEmail"], "an.nguyen@example.com");
    // Without a profile name, the student name falls back to the email's local part.
    EXPECT_EQ(cert["studentName"], "an.nguyen");
    EXPECT_EQ(cert["courseTitle"], "Khóa thử nhỏ");
    EXPECT_EQ(cert["grade"], 33);
    // issuedAt is the fake clock's time at the first issuing request.
    EXPECT_EQ(cert["issuedAt"], clock().now());
    const std::string code = cert["code"];
    EXPECT_GE(code.size(), 20u);
    EXPECT_EQ(client().get(path, an).json()["certificate"]["code"], code);  // issued once
    EXPECT_EQ(detail(an)["certificate"]["issued"], true);

    // The public check by code needs no token. The Accept header picks HTML or JSON, and neither
    // form contains the email.
    const auto page = client().get("/certificate/" + code);
    ASSERT_EQ(page.status, 200);
    EXPECT_NE(page.body.find("Chứng chỉ hợp lệ"), std::string::npos);
    EXPECT_NE(page.body.find("Khóa thử nhỏ"), std::string::npos);
    EXPECT_EQ(page.body.find("example.com"), std::string::npos);  // never the address
    const auto checked =
        client().request("GET", "/certificate/" + code, std::nullopt, "", {{"Accept", "application/json"}}).json();
    EXPECT_EQ(checked["valid"], true);
    EXPECT_EQ(checked["name"], "an.nguyen");
    EXPECT_FALSE(checked.dump().find("example.com") != std::string::npos);
    // An unknown code answers 404 in both forms, with valid false in JSON.
    const auto unknown = client().request("GET", "/certificate/AAAA", std::nullopt, "", {{"Accept", "application/json"}});
    EXPECT_EQ(unknown.status, 404);
    EXPECT_EQ(unknown.json()["valid"], false);
    EXPECT_EQ(client().get("/certificate/AAAA").status, 404);
}

// The loader, on its own folders.
class BundledContentTest : public test::ServerTest {
protected:
    // The loader runs on a folder under the test's data directory, separate from the content the
    // server started with.
    fs::path dir() { return context().dataDir / "bundle"; }
    void write(const std::string& rel, const std::string& text) {
        fs::create_directories((dir() / rel).parent_path());
        std::ofstream(dir() / rel) << text;
    }
    // Copies the test course with chapter one's second lesson retitled, producing a changed file
    // from the same course.
    static std::string course(const std::string& secondTitle) {
        json c = json::parse(std::ifstream(fs::path(LUMO_SERVER_TEST_DATA) / "content/courses/mini-course.json"));
        c["chapters"][0]["lessons"][1]["title"] = secondTitle;
        return c.dump();
    }
};

// Reloading a changed file updates lesson titles in place, while progress kept against lesson ids
// survives. A third load of the same file changes nothing.
TEST_F(BundledContentTest, AChangedFileUpdatesTheCourseAndKeepsProgress) {
    write("courses/mini-course.json", course("Từ vựng"));
    courses::loadBundledContent(db(), dir(), clock().now());
    const auto an = registerUser("an@example.com");
    ASSERT_EQ(client().post("/v1/course/mini-course/enroll", json::object(), an).status, 200);
    ASSERT_EQ(client().get("/v1/course/lesson/mini-course-1-1", an).status, 200);

    write("courses/mini-course.json", course("Từ vựng nghề nghiệp"));
    courses::loadBundledContent(db(), dir(), clock().now());
    courses::loadBundledContent(db(), dir(), clock().now());  // unchanged: nothing happens
    const auto detail = client().get("/v1/course/mini-course", an).json();
    EXPECT_EQ(detail["modules"][0]["items"][1]["title"], "Từ vựng nghề nghiệp");
    EXPECT_EQ(detail["modules"][0]["items"][0]["done"], true);
    EXPECT_EQ(detail["progress"]["done"], 1);
}

// Each case starts from an empty folder holding one broken file. The load must throw runtime_error
// whose message names both the relative path and the reason. other.json fails because the course
// id inside it differs from the file name.
TEST_F(BundledContentTest, ABrokenFileStopsTheLoadNamingFileAndReason) {
    const std::pair<std::string, std::string> cases[] = {
        {"courses/mini-course.json", "{"},
        {"courses/other.json", course("x")},  // id does not match the file name
        {"courses/mini-course.json", [] {
             auto c = json::parse(course("x"));
             c["level"] = "expert";
             return c.dump();
         }()},
        {"classes/demo.json", R"({"name": "Lớp", "capacity": 0})"},
    };
    const char* reasons[] = {"not valid JSON", "must match the file name", "course.level", "class.capacity"};
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        fs::remove_all(dir());
        write(cases[i].first, cases[i].second);
        try {
            courses::loadBundledContent(db(), dir(), clock().now());
            ADD_FAILURE() << cases[i].first << " loaded";
        } catch (const std::runtime_error& e) {
            EXPECT_NE(std::string(e.what()).find(cases[i].first), std::string::npos) << e.what();
            EXPECT_NE(std::string(e.what()).find(reasons[i]), std::string::npos) << e.what();
        }
    }
}

TEST_F(BundledContentTest, TheShippedCoursesAndDemoClassAreValid) {
    // The server's own data folder: the same load the server does on its first start.
    EXPECT_NO_THROW(courses::loadBundledContent(db(), LUMO_SERVER_SHARE_DIR, clock().now()));
}

}  // namespace
}  // namespace lumo::server
