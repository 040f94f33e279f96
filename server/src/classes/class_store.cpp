/*
 * Reads a class file's JSON into a ClassForm, checking each member strictly, and stores classes,
 * members, lectures and assignments through a borrowed soci session. Parsing and storage are
 * separate, so a caller validates a whole form before writing any of it. ClassStore methods bind
 * every value as a parameter. selectClasses is the one reader behind find, learning and teaching.
 * Creating a class can retry random join codes until the database accepts one. Adding an
 * assignment also writes its words into the wordbook of each current member.
 */
#include "classes/class_store.h"

#include <sodium.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>

#include "classes/format.h"

namespace lumo::server::classes {

namespace {
// 31 characters, so a seven-character code has 31^7, about 27.5 billion, possible values.
constexpr std::string_view kCodeAlphabet = "ABCDEFGHJKMNPQRSTUVWXYZ23456789";
constexpr std::size_t kCodeLength = 7;
}  // namespace

std::string normalisedCode(std::string_view code) {
    std::string out = format::trimmed(code);
    // The cast to unsigned char keeps non-ASCII bytes away from undefined toupper behaviour. Only
    // ASCII letters change in the default locale.
    for (auto& c : out) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    return out;
}

std::string randomCode() {
    std::string code;
    for (std::size_t i = 0; i < kCodeLength; ++i)
        code += kCodeAlphabet[randombytes_uniform(static_cast<std::uint32_t>(kCodeAlphabet.size()))];
    return code;
}

Lecture parseLecture(const Json& j, const std::string& where) {
    format::requireObject(j, where);
    format::onlyKeys(j, {"title", "body", "url"}, where);
    Lecture l;
    l.title = format::trimmed(format::text(j, "title", where, true, 200));
    l.body = format::text(j, "body", where, false, 50000);
    // An empty URL is allowed, because isWebAddress accepts it. The body is kept untrimmed, unlike
    // the title and the URL.
    l.url = format::trimmed(format::text(j, "url", where, false, 2000));
    if (!format::isWebAddress(l.url)) throw FormatError(where + ".url: expected an http:// or https:// address");
    return l;
}

Assignment parseAssignment(const Json& j, const std::string& where) {
    format::requireObject(j, where);
    format::onlyKeys(j, {"title", "terms"}, where);
    Assignment a;
    a.title = format::trimmed(format::text(j, "title", where, true, 200));
    a.terms = parseTerms(format::array(j, "terms", where), where + ".terms");
    // A list that parses but holds no terms is refused, so every stored assignment has at least
    // one word.
    if (a.terms.empty()) throw FormatError(where + ".terms: needs at least one term");
    return a;
}

ClassForm parseClass(const Json& j, const std::string& where) {
    format::requireObject(j, where);
    format::onlyKeys(j, {"name", "code", "capacity", "lectures", "assignments", "tests"}, where);
    ClassForm c;
    c.name = format::trimmed(format::text(j, "name", where, true, 200));
    // The length limit of 16 applies before trimming and upper-casing, so " ab12 " becomes "AB12".
    // An empty code stays empty and means a random code is drawn later.
    c.code = normalisedCode(format::text(j, "code", where, false, 16));
    if (!c.code.empty() && (c.code.size() < 4 || !std::all_of(c.code.begin(), c.code.end(), [](char ch) {
                                return (ch >= 'A' && ch <= 'Z') || (ch >= '0' && ch <= '9');
                            })))
        throw FormatError(where + ".code: 4 to 16 letters and digits");
    // The value is required, so integer either throws or returns a value, and dereferencing it
    // here is sound.
    c.capacity = static_cast<int>(*format::integer(j, "capacity", where, 1, kMaxCapacity, true));
    const auto& lectures = format::array(j, "lectures", where, false);
    // Each element gets its own path, such as "class.lectures[2]", so a FormatError names the
    // exact entry.
    for (std::size_t i = 0; i < lectures.size(); ++i)
        c.lectures.push_back(parseLecture(lectures[i], where + ".lectures[" + std::to_string(i) + "]"));
    const auto& assignments = format::array(j, "assignments", where, false);
    for (std::size_t i = 0; i < assignments.size(); ++i)
        c.assignments.push_back(parseAssignment(assignments[i], where + ".assignments[" + std::to_string(i) + "]"));
    const auto& tests = format::array(j, "tests", where, false);
    for (std::size_t i = 0; i < tests.size(); ++i)
        c.tests.push_back(parseTest(tests[i], where + ".tests[" + std::to_string(i) + "]"));
    return c;
}

ClassRow ClassStore::create(UserId teacher, const std::string& name, int capacity, Millis now,
                            const std::optional<std::string>& code) {
    // Codes are random: a collision is rare and simply draws again.
    for (int attempt = 0; attempt < 20; ++attempt) {
        // A given code is tried once and throws at once if taken. Without one, each attempt draws
        // a new random code.
        const std::string c = code ? *code : randomCode();
        long long id = 0;
        // On a code clash "do nothing" returns no row, so got_data() is false and the loop tries
        // again instead of failing on the unique constraint.
        _s << "insert into classes (teacher_id, name, code, capacity, created_at) values (:t, :n, :c, :cap, :at) "
              "on conflict (code) do nothing returning id",
            soci::use(teacher), soci::use(name), soci::use(c), soci::use(capacity), soci::use(now), soci::into(id);
        if (_s.got_data()) return ClassRow{id, teacher, name, c, capacity, false};
        if (code) throw std::runtime_error("the class code " + *code + " is taken");
    }
    throw std::runtime_error("no free class code found");
}

std::vector<ClassRow> ClassStore::selectClasses(const std::string& where, long long key) {
    std::vector<ClassRow> out;
    ClassRow row;
    int archived = 0;
    // The caller supplies a fixed SQL fragment with exactly one placeholder, bound to key. The row
    // fields are bound once, each fetch overwrites them, and a copy is pushed.
    soci::statement st = (_s.prepare << "select c.id, c.teacher_id, c.name, c.code, c.capacity, c.archived from classes c " +
                                            where,
                          soci::use(key), soci::into(row.id), soci::into(row.teacherId), soci::into(row.name),
                          soci::into(row.code), soci::into(row.capacity), soci::into(archived));
    st.execute(false);
    while (st.fetch()) {
        // The archived flag is read into an int and turned into a bool here, after each fetch.
        row.archived = archived != 0;
        out.push_back(row);
    }
    return out;
}

std::optional<ClassRow> ClassStore::find(long long id) {
    auto rows = selectClasses("where c.id = :id", id);
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

std::optional<ClassRow> ClassStore::findByCode(const std::string& normalised) {
    long long id = 0;
    // The id is looked up first and then fed to find, so a match by code returns the same full row
    // as a match by id.
    _s << "select id from classes where code = :c", soci::use(normalised), soci::into(id);
    if (!_s.got_data()) return std::nullopt;
    return find(id);
}

std::optional<ClassRow> ClassStore::findByBundle(const std::string& bundle) {
    long long id = 0;
    _s << "select id from classes where bundle = :b", soci::use(bundle), soci::into(id);
    if (!_s.got_data()) return std::nullopt;
    return find(id);
}

void ClassStore::setBundle(long long id, const std::string& bundle, const std::string& digest) {
    _s << "update classes set bundle = :b, bundle_digest = :d where id = :id", soci::use(bundle), soci::use(digest),
        soci::use(id);
}

std::string ClassStore::bundleDigest(long long id) {
    std::string digest;
    soci::indicator ind = soci::i_null;
    _s << "select bundle_digest from classes where id = :id", soci::use(id), soci::into(digest, ind);
    // A NULL digest answers an empty string.
    return ind == soci::i_ok ? digest : std::string();
}

void ClassStore::update(long long id, const std::string& name, const std::string& code, int capacity) {
    _s << "update classes set name = :n, code = :c, capacity = :cap where id = :id", soci::use(name), soci::use(code),
        soci::use(capacity), soci::use(id);
}

void ClassStore::setArchived(long long id, bool archived) {
    const int value = archived ? 1 : 0;
    _s << "update classes set archived = :a where id = :id", soci::use(value), soci::use(id);
}

std::vector<ClassRow> ClassStore::learning(UserId user) {
    // Classes come in the order the user joined them, with ties broken by class id.
    return selectClasses("join class_members m on m.class_id = c.id where m.user_id = :u order by m.joined_at, c.id",
                         user);
}

std::vector<ClassRow> ClassStore::teaching(UserId teacher) {
    return selectClasses("where c.teacher_id = :u order by c.created_at, c.id", teacher);
}

bool ClassStore::isMember(long long classId, UserId user) {
    int n = 0;
    _s << "select count(*) from class_members where class_id = :c and user_id = :u", soci::use(classId),
        soci::use(user), soci::into(n);
    return n > 0;
}

int ClassStore::memberCount(long long classId) {
    int n = 0;
    _s << "select count(*) from class_members where class_id = :c", soci::use(classId), soci::into(n);
    return n;
}

std::vector<UserId> ClassStore::members(long long classId) {
    std::vector<UserId> out;
    UserId user = 0;
    soci::statement st = (_s.prepare << "select user_id from class_members where class_id = :c order by joined_at, "
                                        "user_id",
                          soci::use(classId), soci::into(user));
    st.execute(false);
    while (st.fetch()) out.push_back(user);
    return out;
}

bool ClassStore::addMember(long long classId, UserId user, Millis now) {
    soci::statement st = (_s.prepare << "insert into class_members (class_id, user_id, joined_at) values (:c, :u, :t) "
                                        "on conflict (class_id, user_id) do nothing",
                          soci::use(classId), soci::use(user), soci::use(now));
    st.execute(true);
    // A repeat join hits the conflict clause and affects no row, which is how false means "already
    // a member".
    return st.get_affected_rows() > 0;
}

long long ClassStore::addLecture(long long classId, const Lecture& l, Millis now) {
    long long id = 0;
    _s << "insert into class_lectures (class_id, title, body, url, created_at) values (:c, :t, :b, :u, :n) "
          "returning id",
        soci::use(classId), soci::use(l.title), soci::use(l.body), soci::use(l.url), soci::use(now), soci::into(id);
    return id;
}

std::vector<Lecture> ClassStore::lectures(long long classId) {
    std::vector<Lecture> out;
    Lecture l;
    soci::statement st = (_s.prepare << "select id, title, body, url from class_lectures where class_id = :c order by id",
                          soci::use(classId), soci::into(l.id), soci::into(l.title), soci::into(l.body),
                          soci::into(l.url));
    st.execute(false);
    while (st.fetch()) out.push_back(l);
    return out;
}

void ClassStore::clearLectures(long long classId) {
    _s << "delete from class_lectures where class_id = :c", soci::use(classId);
}

long long ClassStore::addAssignment(long long classId, const Assignment& a, Millis now) {
    long long id = 0;
    // The terms are stored as JSON text in one column and parsed back by assignments().
    const std::string terms = termsToJson(a.terms).dump();
    _s << "insert into class_assignments (class_id, title, terms, created_at) values (:c, :t, :w, :n) returning id",
        soci::use(classId), soci::use(a.title), soci::use(terms), soci::use(now), soci::into(id);
    // Only users who are members at this moment get the words. Anyone who joins later is not
    // covered by this call.
    for (UserId member : members(classId)) addToWordbook(_s, member, a.terms, "class", now);
    return id;
}

std::vector<Assignment> ClassStore::assignments(long long classId) {
    std::vector<Assignment> out;
    long long id = 0;
    std::string title, terms;
    soci::statement st = (_s.prepare << "select id, title, terms from class_assignments where class_id = :c order by id",
                          soci::use(classId), soci::into(id), soci::into(title), soci::into(terms));
    st.execute(false);
    while (st.fetch()) out.push_back(Assignment{id, title, termsFromJson(Json::parse(terms))});
    return out;
}

void ClassStore::clearAssignments(long long classId) {
    _s << "delete from class_assignments where class_id = :c", soci::use(classId);
}

}  // namespace lumo::server::classes
