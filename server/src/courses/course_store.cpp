/*
 * Reads and writes courses, chapters, lessons, enrolments, lesson progress and ratings through the
 * caller's soci session, and derives what a learner may open. upsert checks ownership and the
 * digest, writes the course row, drops lessons no longer listed, rebuilds the chapters and upserts
 * lessons by id together with their quizzes through TestStore. The readers turn rows back into
 * structs, parsing JSON columns for outcomes, scripts and terms. progress combines chapters,
 * lessons in course order, an enrolment time and the set of done lessons into per-chapter and
 * per-lesson lock states.
 */
#include "courses/course_store.h"

#include "classes/test_store.h"

namespace lumo::server::courses {

using classes::FormatError;

bool CourseStore::upsert(const CourseForm& form, std::optional<UserId> owner, const std::string& digest, Millis now) {
    std::string storedDigest;
    long long storedOwner = 0;
    soci::indicator ownerInd = soci::i_null;
    // got_data afterwards tells whether the course row exists; owner_id may be null and is read
    // through ownerInd.
    _s << "select digest, owner_id from courses where id = :id", soci::use(form.id), soci::into(storedDigest),
        soci::into(storedOwner, ownerInd);
    const bool exists = _s.got_data();
    if (exists) {
        // Owners must match exactly, nullopt included: a course stored without an owner cannot be
        // replaced by a user's upload, nor a user's course by an ownerless load or by another
        // user.
        const std::optional<UserId> was = ownerInd == soci::i_ok ? std::optional<UserId>(storedOwner) : std::nullopt;
        if (was != owner) throw FormatError("id: the course " + form.id + " belongs to someone else");
        // An unchanged digest ends the call here, before any write or lesson check, returning
        // false.
        if (storedDigest == digest) return false;
    }
    // Lesson ids are global keys, so each listed id must be new or already belong to this course;
    // the whole check runs before anything is written.
    for (const auto& ch : form.chapters)
        for (const auto& l : ch.lessons) {
            std::string other;
            _s << "select course_id from course_lessons where id = :id", soci::use(l.id), soci::into(other);
            if (_s.got_data() && other != form.id)
                throw FormatError("lesson " + l.id + " already belongs to the course " + other);
        }

    const std::string outcomes = Json(form.outcomes).dump();
    // ownerId is only a placeholder; ownerUse makes the column null when there is no owner. The
    // update branch leaves owner_id alone because it already matched.
    long long ownerId = owner.value_or(0);
    soci::indicator ownerUse = owner ? soci::i_ok : soci::i_null;
    if (exists) {
        _s << "update courses set title = :t, subtitle = :s, level = :l, duration_text = :d, description = :de, "
              "outcomes = :o, digest = :g, updated_at = :n where id = :id",
            soci::use(form.title), soci::use(form.subtitle), soci::use(form.level), soci::use(form.durationText),
            soci::use(form.description), soci::use(outcomes), soci::use(digest), soci::use(now), soci::use(form.id);
    } else {
        _s << "insert into courses (id, owner_id, title, subtitle, level, duration_text, description, outcomes, digest, "
              "updated_at) values (:id, :o, :t, :s, :l, :d, :de, :oc, :g, :n)",
            soci::use(form.id), soci::use(ownerId, ownerUse), soci::use(form.title), soci::use(form.subtitle),
            soci::use(form.level), soci::use(form.durationText), soci::use(form.description), soci::use(outcomes),
            soci::use(digest), soci::use(now);
    }

    // Lessons that left the file go, with their quizzes retired; learners' progress is kept
    // by lesson id and counts again if the lesson comes back.
    std::set<std::string> keep;
    for (const auto& ch : form.chapters)
        for (const auto& l : ch.lessons) keep.insert(l.id);
    classes::TestStore tests(_s);
    // lessons() reads the stored lessons before any lesson row is rewritten below; retiring from
    // position 0 covers every quiz of a dropped lesson.
    for (const auto& old : lessons(form.id))
        if (!keep.count(old.id)) {
            tests.retireLessonQuizzesFrom(old.id, 0);
            _s << "delete from course_lessons where id = :id", soci::use(old.id);
        }
    // Chapters have no ids of their own, so all are deleted and reinserted with positions 0, 1, 2
    // in file order.
    _s << "delete from course_chapters where course_id = :c", soci::use(form.id);
    for (std::size_t ci = 0; ci < form.chapters.size(); ++ci) {
        const auto& ch = form.chapters[ci];
        const int position = static_cast<int>(ci);
        _s << "insert into course_chapters (course_id, position, title, unlock_after_days) values (:c, :p, :t, :d)",
            soci::use(form.id), soci::use(position), soci::use(ch.title), soci::use(ch.unlockAfterDays);
        for (std::size_t li = 0; li < ch.lessons.size(); ++li) {
            const auto& l = ch.lessons[li];
            const int lp = static_cast<int>(li);
            std::string script = scriptToJson(l.script).dump(), terms = classes::termsToJson(l.terms).dump();
            // Upserting by id keeps the lesson's row, and the progress keyed on its id, while
            // moving it; chapter holds the chapter's position. course_id is left out of the update
            // because the check above ensured it is this course.
            _s << "insert into course_lessons (id, course_id, chapter, position, title, type, body, url, script, terms) "
                  "values (:id, :c, :ch, :p, :t, :ty, :b, :u, :s, :w) on conflict (id) do update set "
                  "chapter = excluded.chapter, position = excluded.position, title = excluded.title, "
                  "type = excluded.type, body = excluded.body, url = excluded.url, script = excluded.script, "
                  "terms = excluded.terms",
                soci::use(l.id), soci::use(form.id), soci::use(position), soci::use(lp), soci::use(l.title),
                soci::use(l.type), soci::use(l.body), soci::use(l.url), soci::use(script), soci::use(terms);
            // Quizzes are matched by index: a lesson that had three quizzes and now lists two
            // upserts indexes 0 and 1, then retires from index 2.
            for (std::size_t qi = 0; qi < l.quizzes.size(); ++qi)
                tests.upsertLessonQuiz(l.id, static_cast<int>(qi), l.quizzes[qi], now);
            tests.retireLessonQuizzesFrom(l.id, static_cast<int>(l.quizzes.size()));
        }
    }
    return true;
}

std::optional<CourseRow> CourseStore::find(const std::string& id) {
    // Loads and parses every course, then scans for the id; nullopt when none matches.
    for (auto& c : all())
        if (c.id == id) return c;
    return std::nullopt;
}

std::vector<CourseRow> CourseStore::all() {
    std::vector<CourseRow> out;
    CourseRow row;
    long long owner = 0;
    soci::indicator ownerInd = soci::i_null;
    std::string outcomes;
    // owner_id is not null sorts false first, so ownerless courses come before owned ones, each
    // group ordered by title and then id.
    soci::statement st = (_s.prepare << "select id, owner_id, title, subtitle, level, duration_text, description, "
                                        "outcomes from courses order by owner_id is not null, title, id",
                          soci::into(row.id), soci::into(owner, ownerInd), soci::into(row.title),
                          soci::into(row.subtitle), soci::into(row.level), soci::into(row.durationText),
                          soci::into(row.description), soci::into(outcomes));
    st.execute(false);
    while (st.fetch()) {
        // row is the statement's bound buffer, so each fetch is copied out before the next one
        // overwrites it; the owner indicator is read per row.
        CourseRow c = row;
        c.owner = ownerInd == soci::i_ok ? std::optional<UserId>(owner) : std::nullopt;
        c.outcomes = Json::parse(outcomes).get<std::vector<std::string>>();
        out.push_back(std::move(c));
    }
    return out;
}

std::vector<ChapterRow> CourseStore::chapters(const std::string& courseId) {
    std::vector<ChapterRow> out;
    ChapterRow row;
    soci::statement st = (_s.prepare << "select position, title, unlock_after_days from course_chapters where "
                                        "course_id = :c order by position",
                          soci::use(courseId), soci::into(row.position), soci::into(row.title),
                          soci::into(row.unlockAfterDays));
    st.execute(false);
    while (st.fetch()) out.push_back(row);
    return out;
}

std::vector<LessonRow> CourseStore::selectLessons(const std::string& where, const std::string& key) {
    std::vector<LessonRow> out;
    LessonRow row;
    std::string script, terms;
    soci::indicator scriptInd = soci::i_null, termsInd = soci::i_null;
    // where must hold exactly one placeholder, bound to key; rows come out in chapter then
    // position order, which progress relies on.
    soci::statement st = (_s.prepare << "select id, course_id, chapter, position, title, type, body, url, script, terms "
                                        "from course_lessons where " +
                                            where + " order by chapter, position",
                          soci::use(key), soci::into(row.id), soci::into(row.courseId), soci::into(row.chapter),
                          soci::into(row.position), soci::into(row.title), soci::into(row.type), soci::into(row.body),
                          soci::into(row.url), soci::into(script, scriptInd), soci::into(terms, termsInd));
    st.execute(false);
    while (st.fetch()) {
        LessonRow l = row;
        // A null script or terms column gives an empty list instead of being parsed.
        l.script = scriptInd == soci::i_ok ? scriptFromJson(Json::parse(script)) : std::vector<Line>{};
        l.terms = termsInd == soci::i_ok ? classes::termsFromJson(Json::parse(terms)) : std::vector<classes::Term>{};
        out.push_back(std::move(l));
    }
    return out;
}

std::vector<LessonRow> CourseStore::lessons(const std::string& courseId) {
    return selectLessons("course_id = :c", courseId);
}

std::optional<LessonRow> CourseStore::lesson(const std::string& id) {
    auto rows = selectLessons("id = :id", id);
    if (rows.empty()) return std::nullopt;
    return rows.front();
}

int CourseStore::lessonCount(const std::string& courseId) {
    int n = 0;
    _s << "select count(*) from course_lessons where course_id = :c", soci::use(courseId), soci::into(n);
    return n;
}

std::optional<Millis> CourseStore::enrolledAt(const std::string& courseId, UserId user) {
    long long at = 0;
    _s << "select enrolled_at from course_enrolments where course_id = :c and user_id = :u", soci::use(courseId),
        soci::use(user), soci::into(at);
    // No row means the learner is not enrolled.
    if (!_s.got_data()) return std::nullopt;
    return at;
}

void CourseStore::enrol(const std::string& courseId, UserId user, Millis now) {
    _s << "insert into course_enrolments (course_id, user_id, enrolled_at) values (:c, :u, :n) "
          "on conflict (course_id, user_id) do nothing",
        soci::use(courseId), soci::use(user), soci::use(now);
}

std::set<std::string> CourseStore::doneLessons(UserId user, const std::string& courseId) {
    std::set<std::string> out;
    std::string id;
    soci::statement st = (_s.prepare << "select p.lesson_id from lesson_progress p join course_lessons l on l.id = "
                                        "p.lesson_id where p.user_id = :u and l.course_id = :c",
                          soci::use(user), soci::use(courseId), soci::into(id));
    st.execute(false);
    while (st.fetch()) out.insert(id);
    return out;
}

void CourseStore::markDone(UserId user, const std::string& lessonId, Millis now) {
    _s << "insert into lesson_progress (user_id, lesson_id, done_at) values (:u, :l, :n) "
          "on conflict (user_id, lesson_id) do nothing",
        soci::use(user), soci::use(lessonId), soci::use(now);
}

std::optional<std::pair<double, int>> CourseStore::rating(const std::string& courseId) {
    int count = 0;
    double avg = 0;
    soci::indicator avgInd = soci::i_null;
    // Stars are cast to double precision so the database averages in floating point: ratings of 4
    // and 5 give (4.5, 2). No ratings gives nullopt.
    _s << "select count(*), avg(cast(stars as double precision)) from course_ratings where course_id = :c", soci::use(courseId),
        soci::into(count), soci::into(avg, avgInd);
    if (count == 0 || avgInd != soci::i_ok) return std::nullopt;
    return std::make_pair(avg, count);
}

CourseProgress CourseStore::progress(const std::string& courseId, Millis enrolledAt, const std::set<std::string>& done,
                                     Millis now) {
    CourseProgress p;
    const auto all = lessons(courseId);
    // previousDone starts true so the first lesson is open, and it carries across chapters: the
    // first lesson of chapter 1 opens only once the last lesson of chapter 0 is done.
    bool previousDone = true;
    for (const auto& ch : chapters(courseId)) {
        ChapterState cs;
        cs.chapter = ch;
        // unlockAfterDays 7 gives enrolledAt plus 604800000 milliseconds, and the chapter stays
        // locked until now reaches that time.
        cs.unlockAt = enrolledAt + static_cast<Millis>(ch.unlockAfterDays) * kDay;
        cs.locked = now < cs.unlockAt;
        for (const auto& l : all) {
            // Every lesson of the course is scanned for each chapter, keeping those whose chapter
            // column equals the chapter's position.
            if (l.chapter != ch.position) continue;
            LessonState ls{l, done.count(l.id) > 0, false};
            // A done lesson is locked only by date; otherwise a lesson locks when the one before
            // it is not done. With a done and b and c not done, a and b are open and c is locked.
            ls.locked = cs.locked || (!ls.done && !previousDone);
            previousDone = ls.done;
            cs.done += ls.done ? 1 : 0;
            cs.lessons.push_back(std::move(ls));
        }
        p.done += cs.done;
        // total counts only lessons whose chapter exists; percent then truncates, so 2 of 3 gives
        // 66.
        p.total += static_cast<int>(cs.lessons.size());
        p.chapters.push_back(std::move(cs));
    }
    return p;
}

}  // namespace lumo::server::courses
