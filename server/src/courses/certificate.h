#pragma once
// Completion certificates: issued once per learner and course, with an unguessable code that
// anyone can check at /certificate/<code> on the server.

#include <soci/soci.h>

#include <optional>
#include <string>

#include "core/config.h"
#include "courses/course_store.h"

namespace lumo::server::courses {

struct Certificate {
    long long id = 0;
    std::string code;
    UserId user = 0;
    std::string courseId, courseTitle, studentName;
    std::optional<int> grade;  // mean quiz percent; none for a course without quizzes
    Millis issuedAt = 0;
    std::string number() const;  // "LM-2026-000042"
};

class CertificateStore {
public:
    explicit CertificateStore(soci::session& s) : _s(s) {}
    std::optional<Certificate> find(UserId user, const std::string& courseId);
    std::optional<Certificate> byCode(const std::string& code);
    // Issues the certificate (once; a second call answers the first one).
    Certificate issue(UserId user, const CourseRow& course, const std::string& studentName, std::optional<int> grade,
                      Millis now);

private:
    std::optional<Certificate> select(const std::string& where, const std::string* text, const long long* user);
    soci::session& _s;
};

// The learner's mean quiz percent over the course's quizzes (late ones count as 0).
std::optional<int> courseGrade(soci::session& s, UserId user, const std::string& courseId);

// The public check page: valid or not, name, course and date, nothing more about the learner.
std::string certificatePage(const std::optional<Certificate>& c);

}  // namespace lumo::server::courses
