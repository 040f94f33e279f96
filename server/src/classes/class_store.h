#pragma once
// Classes, their members, lectures and assigned word lists. Works in the caller's transaction;
// every query is bound, never built from input.

#include <soci/soci.h>

#include <optional>
#include <string>
#include <vector>

#include "classes/test_form.h"
#include "classes/word_list.h"
#include "core/config.h"

namespace lumo::server::classes {

inline constexpr int kMaxCapacity = 10000;

struct ClassRow {
    long long id = 0;
    UserId teacherId = 0;
    std::string name;
    std::string code;
    int capacity = 0;
    bool archived = false;
};

struct Lecture {
    long long id = 0;
    std::string title;
    std::string body;
    std::string url;
};

struct Assignment {
    long long id = 0;
    std::string title;
    std::vector<Term> terms;
};

// What a class file holds (the bundled demo class; a teacher's own).
struct ClassForm {
    std::string name;
    std::string code;  // empty: a new random one
    int capacity = 0;
    std::vector<Lecture> lectures;
    std::vector<Assignment> assignments;
    std::vector<TestForm> tests;
};
ClassForm parseClass(const Json& j, const std::string& where);
Lecture parseLecture(const Json& j, const std::string& where);
Assignment parseAssignment(const Json& j, const std::string& where);

// Upper case, surrounding white space removed.
std::string normalisedCode(std::string_view code);
// 7 letters and digits from an alphabet without look-alikes (no I, L, O, 0, 1).
std::string randomCode();

class ClassStore {
public:
    explicit ClassStore(soci::session& s) : _s(s) {}

    // A new class with a fresh unique code (or the given one, which must be free).
    ClassRow create(UserId teacher, const std::string& name, int capacity, Millis now,
                    const std::optional<std::string>& code = std::nullopt);
    std::optional<ClassRow> find(long long id);
    std::optional<ClassRow> findByCode(const std::string& normalised);
    std::optional<ClassRow> findByBundle(const std::string& bundle);
    void setBundle(long long id, const std::string& bundle, const std::string& digest);
    std::string bundleDigest(long long id);
    void update(long long id, const std::string& name, const std::string& code, int capacity);
    void setArchived(long long id, bool archived);

    std::vector<ClassRow> learning(UserId user);
    std::vector<ClassRow> teaching(UserId teacher);
    bool isMember(long long classId, UserId user);
    int memberCount(long long classId);
    std::vector<UserId> members(long long classId);
    // False when already a member.
    bool addMember(long long classId, UserId user, Millis now);

    long long addLecture(long long classId, const Lecture& lecture, Millis now);
    std::vector<Lecture> lectures(long long classId);
    void clearLectures(long long classId);

    // Stores the list and puts its words into every member's wordbook.
    long long addAssignment(long long classId, const Assignment& assignment, Millis now);
    std::vector<Assignment> assignments(long long classId);
    void clearAssignments(long long classId);

private:
    std::vector<ClassRow> selectClasses(const std::string& where, long long key);
    soci::session& _s;
};

}  // namespace lumo::server::classes
