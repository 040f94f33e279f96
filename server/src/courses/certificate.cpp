/*
 * Issues completion certificates, computes their grade and renders the public check page. issue
 * asks find for the learner's certificate, inserts one with a fresh random code only when none
 * exists, and reads the stored row back, so a learner and course pair keeps a single certificate.
 * find and byCode share select, which binds parameters in the order its where clause names them.
 * certificatePage escapes every stored text it shows.
 */
#include "courses/certificate.h"

#include <ctime>

#include "classes/test_store.h"
#include "core/crypto.h"

namespace lumo::server::courses {

namespace {

// Escapes character by character, so a name such as Tom & "Jo" shows as text: Tom &amp;
// &quot;Jo&quot;.
std::string htmlEscape(std::string_view text) {
    std::string out;
    for (char c : text) {
        switch (c) {
            case '&': out += "&amp;"; break;
            case '<': out += "&lt;"; break;
            case '>': out += "&gt;"; break;
            case '"': out += "&quot;"; break;
            case '\'': out += "&#39;"; break;
            default: out += c;
        }
    }
    return out;
}

// Millis are milliseconds, truncated to whole seconds before gmtime_r fills a zero-initialised tm
// with UTC fields.
std::tm utcTime(Millis at) {
    const std::time_t t = static_cast<std::time_t>(at / 1000);
    std::tm tm{};
    ::gmtime_r(&t, &tm);
    return tm;
}

}  // namespace

std::string Certificate::number() const {
    char buf[32];
    // The year comes from issuedAt in UTC and the id is padded to six digits: id 42 issued in 2026
    // gives LM-2026-000042, and longer ids print in full.
    std::snprintf(buf, sizeof buf, "LM-%d-%06lld", utcTime(issuedAt).tm_year + 1900, id);
    return buf;
}

std::optional<Certificate> CertificateStore::select(const std::string& where, const std::string* text,
                                                    const long long* user) {
    Certificate c;
    int grade = 0;
    soci::indicator gradeInd = soci::i_null;
    soci::statement st(_s);
    st.alloc();
    st.prepare("select id, code, user_id, course_id, course_title, student_name, grade, issued_at from certificates "
               "where " + where);
    st.exchange(soci::into(c.id));
    st.exchange(soci::into(c.code));
    st.exchange(soci::into(c.user));
    st.exchange(soci::into(c.courseId));
    st.exchange(soci::into(c.courseTitle));
    st.exchange(soci::into(c.studentName));
    st.exchange(soci::into(grade, gradeInd));
    st.exchange(soci::into(c.issuedAt));
    // Binding is positional, so user goes first to match find's clause, where :u comes before :c;
    // byCode passes only the text.
    if (user) st.exchange(soci::use(*user));
    if (text) st.exchange(soci::use(*text));
    st.define_and_bind();
    if (!st.execute(true)) return std::nullopt;
    // A null grade column leaves c.grade empty.
    if (gradeInd == soci::i_ok) c.grade = grade;
    return c;
}

std::optional<Certificate> CertificateStore::find(UserId user, const std::string& courseId) {
    const long long u = user;
    return select("user_id = :u and course_id = :c", &courseId, &u);
}

std::optional<Certificate> CertificateStore::byCode(const std::string& code) {
    return select("code = :c", &code, nullptr);
}

Certificate CertificateStore::issue(UserId user, const CourseRow& course, const std::string& studentName,
                                    std::optional<int> grade, Millis now) {
    // A repeat call returns the stored certificate unchanged, whatever name, grade and time it is
    // given.
    if (auto existing = find(user, course.id)) return *existing;
    const std::string code = crypto::base32(crypto::randomBytes(15));  // 120 random bits
    int g = grade.value_or(0);
    soci::indicator gi = grade ? soci::i_ok : soci::i_null;
    // on conflict do nothing covers an issue for the same learner and course that inserts after
    // the find above; the re-read below then returns whichever row was stored.
    _s << "insert into certificates (code, user_id, course_id, course_title, student_name, grade, issued_at) "
          "values (:code, :u, :c, :t, :n, :g, :at) on conflict (user_id, course_id) do nothing",
        soci::use(code), soci::use(user), soci::use(course.id), soci::use(course.title), soci::use(studentName),
        soci::use(g, gi), soci::use(now);
    return *find(user, course.id);
}

std::optional<int> courseGrade(soci::session& s, UserId user, const std::string& courseId) {
    classes::TestStore tests(s);
    double sum = 0;
    int n = 0;
    for (const auto& lesson : CourseStore(s).lessons(courseId))
        for (const auto& quiz : tests.forLesson(lesson.id)) {
            const auto sub = tests.submission(quiz.id, user);
            // A quiz without a submission, or with maxScore 0, adds 0 but still counts in n.
            sum += sub && sub->maxScore > 0 ? 100.0 * sub->score / sub->maxScore : 0.0;
            ++n;
        }
    if (n == 0) return std::nullopt;
    // Rounds half up: quiz percents 80 and 75 average 77.5 and give 78.
    return static_cast<int>(sum / n + 0.5);
}

std::string certificatePage(const std::optional<Certificate>& c) {
    std::string body;
    if (c) {
        // Learners and the schools that check them are in Vietnam.
        const auto tm = utcTime(c->issuedAt + 7 * 3600 * 1000LL);
        // Day/month/year without zero padding, from issuedAt moved seven hours ahead: 5 March 2026
        // prints as 5/3/2026.
        const std::string date =
            std::to_string(tm.tm_mday) + "/" + std::to_string(tm.tm_mon + 1) + "/" + std::to_string(tm.tm_year + 1900);
        body = "<p class=\"ok\">✓ Chứng chỉ hợp lệ</p>"
               "<h1>CHỨNG CHỈ HOÀN THÀNH</h1>"
               "<p>Cấp cho <strong>" + htmlEscape(c->studentName) + "</strong></p>"
               "<p>Khóa học: <strong>" + htmlEscape(c->courseTitle) + "</strong></p>"
               "<p>Ngày cấp: " + date + " · Số: " + htmlEscape(c->number()) + "</p>";
    } else {
        body = "<p class=\"bad\">✗ Không tìm thấy chứng chỉ</p>"
               "<p>Mã này không khớp với chứng chỉ nào do Lumo cấp. Hãy kiểm tra lại đường dẫn.</p>";
    }
    return "<!doctype html><html lang=\"vi\"><head><meta charset=\"utf-8\">"
           "<meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">"
           "<title>Kiểm tra chứng chỉ — Lumo</title><style>"
           "body{font-family:system-ui,sans-serif;max-width:560px;margin:48px auto;padding:0 16px;color:#1f2937}"
           "main{border:3px solid #0F766E;border-radius:16px;padding:24px;text-align:center}"
           "h1{color:#0F766E;font-size:14px;letter-spacing:3px}.ok{color:#10B981;font-weight:700}"
           ".bad{color:#EF4444;font-weight:700}</style></head><body><main>" +
           body + "</main></body></html>";
}

}  // namespace lumo::server::courses
