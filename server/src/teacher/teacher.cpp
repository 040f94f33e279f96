/*
 * Runs the teacher's command-line commands. run removes "--as EMAIL", requires an account with the
 * teacher role, checks each command's argument count and numbers, and then calls one Commands
 * method. Each method does its work inside a single read or write callback, checks ownership there
 * through ownClass or ownTest before touching data, and prints tab-separated text to out. Usage
 * mistakes exit 2 with the usage text, and other failures exit 1 with only the message.
 */
#include "teacher/teacher.h"

#include <map>
#include <stdexcept>

#include "classes/class_store.h"
#include "classes/format.h"
#include "classes/people.h"
#include "classes/test_store.h"
#include "courses/bundled_content.h"
#include "courses/course_store.h"
#include "core/crypto.h"

namespace lumo::server::teacher {

namespace {

using classes::Json;

// Used by create-class when no --capacity is given.
constexpr int kDefaultCapacity = 40;

// A separate type so that argument mistakes can be told apart and answered with the usage text and
// exit code 2.
struct UsageError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// Allows only digits, at most 15 of them, so stoll cannot overflow and signs or spaces are
// refused. "0" passes, while "-3" and a 16-digit id throw UsageError.
long long number(const std::string& text, const char* what) {
    if (text.empty() || text.size() > 15 || text.find_first_not_of("0123456789") != std::string::npos)
        throw UsageError(std::string(what) + " must be a number: " + text);
    return std::stoll(text);
}

// Format errors name the file as well as the member.
template <class Parse>
auto fromFile(const std::string& file, Parse parse) {
    try {
        return parse(courses::readContentFile(file));
    } catch (const classes::FormatError& e) {
        throw std::runtime_error(file + ": " + e.what());
    }
}

// Holds references only, so the database, clock and stream must outlive the object.
class Commands {
public:
    Commands(db::Database& db, UserId teacher, const Clock& clock, std::ostream& out)
        : _db(db), _teacher(teacher), _clock(clock), _out(out) {}

    // memberCount runs once per class inside the same read.
    void classes() {
        _db.read([&](soci::session& s) {
            classes::ClassStore store(s);
            const auto rows = store.teaching(_teacher);
            if (rows.empty()) _out << "no classes yet (create-class NAME)\n";
            for (const auto& c : rows)
                _out << c.id << "\t" << c.code << "\t" << store.memberCount(c.id) << "/" << c.capacity << "\t"
                     << (c.archived ? "archived" : "open") << "\t" << c.name << "\n";
        });
    }

    // There is no ownership check, because the new class belongs to the calling teacher.
    void createClass(const std::string& name, int capacity) {
        const auto c = _db.write(
            [&](soci::session& s) { return classes::ClassStore(s).create(_teacher, name, capacity, _clock.now()); });
        _out << "created class " << c.id << " \"" << c.name << "\"; join code " << c.code << " (capacity " << capacity
             << ")\n";
    }

    // The ownership check throws before setArchived, so another teacher's class is left untouched.
    void archive(long long classId) {
        _db.write([&](soci::session& s) {
            ownClass(s, classId);
            classes::ClassStore(s).setArchived(classId, true);
        });
        _out << "class " << classId << " archived: nobody can join or submit any more\n";
    }

    // All submissions are gathered per test first, so each member's row is a pair of map lookups.
    // A member with no submission shows "-", and "(to mark)" appears at most once per test.
    void members(long long classId) {
        _db.read([&](soci::session& s) {
            ownClass(s, classId);
            classes::ClassStore store(s);
            classes::TestStore tests(s);
            const auto list = tests.forClass(classId);
            std::map<long long, std::map<UserId, classes::Submission>> results;
            for (const auto& t : list)
                for (auto& sub : tests.submissions(t.id)) results[t.id][sub.user] = sub;
            const auto members = store.members(classId);
            _out << members.size() << " member(s)\n";
            for (UserId m : members) {
                _out << classes::emailOf(s, m) << "\t" << classes::displayName(s, m);
                for (const auto& t : list) {
                    const auto it = results[t.id].find(m);
                    _out << "\t[" << t.id << "] ";
                    if (it == results[t.id].end()) {
                        _out << "-";
                    } else {
                        _out << it->second.score << "/" << it->second.maxScore;
                        if (it->second.late) _out << " late";
                        for (const auto& item : it->second.items)
                            if (item.pending) {
                                _out << " (to mark)";
                                break;
                            }
                    }
                }
                _out << "\n";
            }
        });
    }

    void addLecture(long long classId, const std::string& file) {
        // The file is parsed before the write starts, so a format error opens no write.
        const auto lecture = fromFile(file, [](const Json& j) { return classes::parseLecture(j, "lecture"); });
        const auto id = _db.write([&](soci::session& s) {
            ownClass(s, classId);
            return classes::ClassStore(s).addLecture(classId, lecture, _clock.now());
        });
        _out << "added lecture " << id << " \"" << lecture.title << "\"\n";
    }

    void assignWords(long long classId, const std::string& file) {
        const auto list = fromFile(file, [](const Json& j) { return classes::parseAssignment(j, "assignment"); });
        const auto id = _db.write([&](soci::session& s) {
            ownClass(s, classId);
            return classes::ClassStore(s).addAssignment(classId, list, _clock.now());
        });
        _out << "assigned list " << id << " \"" << list.title << "\" (" << list.terms.size()
             << " words, now in every member's review)\n";
    }

    void createTest(long long classId, const std::string& file) {
        const auto form = fromFile(file, [](const Json& j) { return classes::parseTest(j, "test"); });
        const auto id = _db.write([&](soci::session& s) {
            ownClass(s, classId);
            return classes::TestStore(s).insertForClass(classId, form, _clock.now());
        });
        _out << "created test " << id << " \"" << form.title << "\" (" << form.questions.size() << " questions, "
             << form.maxScore() << " points)\n";
    }

    void results(long long testId) {
        _db.read([&](soci::session& s) {
            // ownTest also rejects tests that belong to no class.
            const auto test = ownTest(s, testId);
            const auto subs = classes::TestStore(s).submissions(testId);
            _out << test.title << ": " << subs.size() << " submission(s)\n";
            for (const auto& sub : subs) {
                _out << classes::emailOf(s, sub.user) << "\t" << sub.score << "/" << sub.maxScore
                     << (sub.late ? "\tlate (no points)" : "") << "\n";
                for (const auto& item : sub.items) {
                    _out << "  " << item.questionId << "\t" << item.points << "/" << item.maxPoints
                         << (item.pending ? "\tto mark" : "") << "\t" << item.answer << "\n";
                }
            }
        });
    }

    void mark(long long testId, const std::string& email, const std::string& question, int points,
              const std::string& feedback, UserId student) {
        // ok is false whenever TestStore::mark refuses, and the message below lists the possible
        // causes together. email is used only in messages, while student is the resolved id.
        const bool ok = _db.write([&](soci::session& s) {
            ownTest(s, testId);
            return classes::TestStore(s).mark(testId, student, question, points, feedback);
        });
        if (!ok) throw std::runtime_error("no submission of " + email + " with question " + question +
                                          " on test " + std::to_string(testId) + ", or points out of range");
        _out << "marked " << question << " of " << email << ": " << points << " point(s)\n";
    }

    void createCourse(const std::string& file) {
        // The file is read twice: once to hash its dump for upsert's change check, and once
        // through fromFile to parse it.
        const auto json = courses::readContentFile(file);
        const auto form = fromFile(file, [](const Json& j) { return courses::parseCourse(j, "course"); });
        const bool changed = _db.write([&](soci::session& s) {
            return courses::CourseStore(s).upsert(form, _teacher, crypto::sha256Hex(json.dump()), _clock.now());
        });
        // changed comes from upsert, so an identical file reports "course unchanged".
        _out << (changed ? "stored course " : "course unchanged: ") << form.id << " \"" << form.title << "\"\n";
    }

private:
    classes::ClassRow ownClass(soci::session& s, long long classId) {
        const auto c = classes::ClassStore(s).find(classId);
        // A missing class and another teacher's class give the same message.
        if (!c || c->teacherId != _teacher) throw std::runtime_error("class " + std::to_string(classId) + " is not yours");
        return *c;
    }

    classes::TestRow ownTest(soci::session& s, long long testId) {
        const auto t = classes::TestStore(s).find(testId);
        if (!t || !t->classId) throw std::runtime_error("test " + std::to_string(testId) + " is not one of your class tests");
        ownClass(s, *t->classId);
        return *t;
    }

    db::Database& _db;
    UserId _teacher;
    const Clock& _clock;
    std::ostream& _out;
};

}  // namespace

std::string usage() {
    return "usage: lumo-server [--db URL] [--data DIR] teacher --as TEACHER-EMAIL COMMAND …\n"
           "  classes                               your classes: id, join code, members, state, name\n"
           "  create-class NAME [--capacity N]      a new class (capacity 40 unless given) and its join code\n"
           "  archive-class CLASS-ID                closes the class: no more joins or submissions\n"
           "  members CLASS-ID                      members and their test results\n"
           "  add-lecture CLASS-ID FILE             a lecture: {\"title\", \"body\", \"url\"}\n"
           "  assign-words CLASS-ID FILE            a word list {\"title\", \"terms\": [{\"term\", \"meaningVi\"}]},\n"
           "                                        added to every member's wordbook and review\n"
           "  create-test CLASS-ID FILE             a test (see server/docs/teacher.md)\n"
           "  results TEST-ID                       every submission with its answers and points\n"
           "  mark TEST-ID STUDENT-EMAIL QUESTION-ID POINTS [FEEDBACK]\n"
           "                                        the points (and comment) of an open answer\n"
           "  create-course FILE                    a course; the same id again updates it\n"
           "FILE is JSON, or YAML when it ends in .yaml or .yml.\n";
}

int run(const std::vector<std::string>& argsIn, db::Database& db, auth::AuthService& auth, const Clock& clock,
        std::ostream& out, std::ostream& err) {
    // A copy is made so that "--as" and its value can be erased. Only the first pair is removed,
    // and a trailing "--as" with no value stays in args. For example, ["--as", "t@x", "classes"]
    // becomes ["classes"].
    std::vector<std::string> args = argsIn;
    std::string as;
    for (std::size_t i = 0; i < args.size(); ++i)
        if (args[i] == "--as" && i + 1 < args.size()) {
            as = args[i + 1];
            args.erase(args.begin() + static_cast<long>(i), args.begin() + static_cast<long>(i) + 2);
            break;
        }
    // Help is answered before the --as check. An empty command line prints usage to err with exit
    // 2, while "help" prints it to out with exit 0.
    if (args.empty() || args[0] == "help") {
        (args.empty() ? err : out) << usage();
        return args.empty() ? 2 : 0;
    }
    if (as.empty()) {
        err << "lumo-server teacher: --as TEACHER-EMAIL is required\n" << usage();
        return 2;
    }
    const auto user = auth.findUser(as);
    // The role is checked before any command, so a non-teacher runs nothing.
    if (!user || !user->isTeacher) {
        err << "lumo-server teacher: " << as << " has no teacher role (lumo-server admin grant-teacher EMAIL)\n";
        return 1;
    }
    const std::string command = args[0];
    // Throws UsageError when a positional argument is missing, which gives exit 2.
    auto arg = [&](std::size_t i) -> const std::string& {
        if (i >= args.size()) throw UsageError(command + ": missing arguments");
        return args[i];
    };
    // n counts the command word itself, so archive-class allows noMore(2): the command plus
    // CLASS-ID.
    auto noMore = [&](std::size_t n) {
        if (args.size() > n) throw UsageError(command + ": unexpected argument " + args[n]);
    };
    Commands cmd(db, user->id, clock, out);
    try {
        if (command == "classes") {
            noMore(1);
            cmd.classes();
        } else if (command == "create-class") {
            int capacity = kDefaultCapacity;
            std::string name;
            // --capacity can appear anywhere and consumes the next word. The first other word is
            // the trimmed name, and a second one is an error.
            for (std::size_t i = 1; i < args.size(); ++i) {
                if (args[i] == "--capacity") {
                    const auto n = number(arg(++i), "capacity");
                    if (n < 1 || n > classes::kMaxCapacity) throw UsageError("capacity must be 1 to 10000");
                    capacity = static_cast<int>(n);
                } else if (name.empty()) {
                    name = classes::format::trimmed(args[i]);
                } else {
                    throw UsageError("create-class: one NAME (quote it when it has spaces)");
                }
            }
            if (name.empty()) throw UsageError("create-class: NAME is missing");
            cmd.createClass(name, capacity);
        } else if (command == "archive-class") {
            noMore(2);
            cmd.archive(number(arg(1), "CLASS-ID"));
        } else if (command == "members") {
            noMore(2);
            cmd.members(number(arg(1), "CLASS-ID"));
        } else if (command == "add-lecture" || command == "assign-words" || command == "create-test") {
            // Exactly the command, CLASS-ID and FILE are allowed, and arg(2) then makes FILE
            // required.
            noMore(3);
            const auto classId = number(arg(1), "CLASS-ID");
            if (command == "add-lecture") cmd.addLecture(classId, arg(2));
            if (command == "assign-words") cmd.assignWords(classId, arg(2));
            if (command == "create-test") cmd.createTest(classId, arg(2));
        } else if (command == "results") {
            noMore(2);
            cmd.results(number(arg(1), "TEST-ID"));
        } else if (command == "mark") {
            // FEEDBACK at index 5 is optional. POINTS cannot be negative because of number, and it
            // is capped at 1000 before the int cast, so "5000" becomes 1000.
            noMore(6);
            const auto testId = number(arg(1), "TEST-ID");
            const auto student = auth.findUser(arg(2));
            if (!student) throw std::runtime_error("no account " + arg(2));
            const auto points = number(arg(4), "POINTS");
            cmd.mark(testId, arg(2), arg(3), static_cast<int>(std::min(points, 1000LL)), args.size() > 5 ? args[5] : "",
                     student->id);
        } else if (command == "create-course") {
            noMore(2);
            cmd.createCourse(arg(1));
        } else {
            err << "unknown command: " << command << "\n" << usage();
            return 2;
        }
    } catch (const UsageError& e) {
        // UsageError derives from std::runtime_error, so this handler must stay ahead of the
        // std::exception one, or usage errors would exit 1 without the usage text.
        err << "lumo-server teacher: " << e.what() << "\n" << usage();
        return 2;
    } catch (const classes::FormatError& e) {
        err << "lumo-server teacher: " << e.what() << "\n";
        return 1;
    } catch (const std::exception& e) {
        err << "lumo-server teacher: " << e.what() << "\n";
        return 1;
    }
    // Reached only when the command finished without throwing.
    return 0;
}

}  // namespace lumo::server::teacher
