/*
 * Implements AuthRepository's SQL over SOCI, with each statement run inside a Database read or
 * write callback. Users are looked up by e-mail or id through one shared query builder. Nullable
 * columns come back through SOCI indicators into std::optional fields. Session lookups take a
 * prepared SqliteQuery path on SQLite and plain SOCI on PostgreSQL. Failed sign-ins and sign-ups
 * are rows in auth_failures, keyed by scope and subject; new rows prune old ones. Known addresses
 * per user are upserted.
 */
#include "auth/repository.h"

#include "db/sqlite_query.h"

namespace lumo::server::auth {

// Exactly one of text or id is non-null, and that value is bound to :v, so one statement shape
// serves both lookups.
std::optional<UserRow> AuthRepository::findWhere(const std::string& column, const std::string* text,
                                                 const UserId* id) {
    return _db.read([&](soci::session& s) -> std::optional<UserRow> {
        UserRow row;
        int teacher = 0;
        std::string totp;
        long long lastStep = 0;
        // These start as null. SOCI sets them to i_ok only when the column holds a value, and that
        // decides whether the optional fields are filled.
        soci::indicator totpInd = soci::i_null, stepInd = soci::i_null;
        // `column` is one of two fixed names chosen below, never outside input.
        soci::statement st =
            (s.prepare << "select id, email, password_hash, is_teacher, totp_secret, totp_last_step from users where " +
                              column + " = :v",
             soci::into(row.id), soci::into(row.email), soci::into(row.passwordHash), soci::into(teacher),
             soci::into(totp, totpInd), soci::into(lastStep, stepInd));
        // Bound after preparing because the type of :v differs: a string for email, UserId for id.
        if (text)
            st.exchange(soci::use(*text));
        else
            st.exchange(soci::use(*id));
        st.define_and_bind();
        // execute(true) fetches at most one row; any further matching rows are ignored.
        st.execute(true);
        if (!st.got_data()) return std::nullopt;
        // Stored as an integer, and any non-zero value counts as a teacher.
        row.isTeacher = teacher != 0;
        if (totpInd == soci::i_ok) row.totpSealed = totp;
        if (stepInd == soci::i_ok) row.totpLastStep = lastStep;
        return row;
    });
}

std::optional<UserRow> AuthRepository::findByEmail(const std::string& email) {
    return findWhere("email", &email, nullptr);
}

std::optional<UserRow> AuthRepository::findById(UserId id) { return findWhere("id", nullptr, &id); }

UserId AuthRepository::insertUser(const std::string& email, const std::string& passwordHash, bool teacher,
                                  Millis now) {
    return _db.write([&](soci::session& s) {
        long long id = 0;
        int t = teacher ? 1 : 0;
        long long at = now;
        // "returning id" yields the new key from the same statement, so no second query is needed.
        s << "insert into users (email, password_hash, is_teacher, created_at) values (:e, :h, :t, :c) returning id",
            soci::use(email), soci::use(passwordHash), soci::use(t), soci::use(at), soci::into(id);
        return id;
    });
}

void AuthRepository::updatePasswordHash(UserId id, const std::string& hash) {
    _db.write([&](soci::session& s) {
        s << "update users set password_hash = :h where id = :id", soci::use(hash), soci::use(id);
    });
}

void AuthRepository::setTotp(UserId id, const std::optional<std::string>& sealedSecret) {
    _db.write([&](soci::session& s) {
        // The empty string is only a placeholder. With the i_null indicator the column is written
        // as null whatever the value is.
        std::string value = sealedSecret.value_or("");
        soci::indicator ind = sealedSecret ? soci::i_ok : soci::i_null;
        // Clearing totp_last_step means the first code of a new secret is accepted whatever step
        // the previous secret had reached.
        s << "update users set totp_secret = :s, totp_last_step = null where id = :id", soci::use(value, ind),
            soci::use(id);
    });
}

// For example, with a stored step of 100, step 101 updates one row and returns true. Repeating
// 101, or sending 99, matches no row and returns false. The step is bound twice because :s and :s2
// are separate placeholders.
bool AuthRepository::useTotpStep(UserId id, long long step) {
    return _db.write([&](soci::session& s) {
        // Conditional update: of two concurrent sign-ins with one code only one wins.
        soci::statement st = (s.prepare << "update users set totp_last_step = :s where id = :id and "
                                           "(totp_last_step is null or totp_last_step < :s2)",
                              soci::use(step), soci::use(id), soci::use(step));
        st.execute(true);
        // An id that matches no user also affects zero rows and so returns false.
        return st.get_affected_rows() == 1;
    });
}

void AuthRepository::setTeacher(UserId id, bool teacher) {
    _db.write([&](soci::session& s) {
        int t = teacher ? 1 : 0;
        s << "update users set is_teacher = :t where id = :id", soci::use(t), soci::use(id);
    });
}

void AuthRepository::insertSession(const std::string& tokenHash, UserId user, Millis now) {
    _db.write([&](soci::session& s) {
        long long at = now;
        s << "insert into sessions (token_hash, user_id, created_at, last_used_at) values (:h, :u, :c, :l)",
            soci::use(tokenHash), soci::use(user), soci::use(at), soci::use(at);
    });
}

std::optional<SessionRow> AuthRepository::findSession(const std::string& tokenHash) {
    return _db.read([&](soci::session& s) -> std::optional<SessionRow> {
        if (!_db.isPostgres()) {
            // Asked on every signed-in request: kept prepared.
            db::SqliteQuery q(_db, s,
                              "select s.user_id, s.last_used_at from sessions s join users u on u.id = s.user_id "
                              "where s.token_hash = ?1");
            // Parameter 1 corresponds to ?1 in the query text.
            q.bind(1, tokenHash);
            if (!q.step()) return std::nullopt;
            // Columns are read by position: 0 is user_id, 1 is last_used_at.
            return SessionRow{q.integer(0), q.integer(1)};
        }
        SessionRow row;
        long long used = 0;
        soci::indicator ind = soci::i_null;
        // Joined: a session whose account is gone (deleted without the cascade) is no session.
        s << "select s.user_id, s.last_used_at from sessions s join users u on u.id = s.user_id "
             "where s.token_hash = :h",
            soci::use(tokenHash), soci::into(row.userId, ind), soci::into(used);
        // got_data is false when no session has this token hash.
        if (!s.got_data()) return std::nullopt;
        row.lastUsedAt = used;
        return row;
    });
}

void AuthRepository::touchSession(const std::string& tokenHash, Millis now) {
    _db.write([&](soci::session& s) {
        long long at = now;
        s << "update sessions set last_used_at = :l where token_hash = :h", soci::use(at), soci::use(tokenHash);
    });
}

void AuthRepository::deleteSession(const std::string& tokenHash) {
    _db.write([&](soci::session& s) { s << "delete from sessions where token_hash = :h", soci::use(tokenHash); });
}

void AuthRepository::deleteSessionsOf(UserId user) {
    _db.write([&](soci::session& s) { s << "delete from sessions where user_id = :u", soci::use(user); });
}

int AuthRepository::countFailures(const std::string& scope, const std::string& subject, Millis since) {
    return _db.read([&](soci::session& s) {
        int n = 0;
        // Counts only rows at or after since. Older rows still exist until a later addFailure
        // prunes them.
        long long from = since;
        s << "select count(*) from auth_failures where scope = :s and subject = :j and at >= :t", soci::use(scope),
            soci::use(subject), soci::use(from), soci::into(n);
        return n;
    });
}

std::pair<int, Millis> AuthRepository::failureStats(const std::string& scope, const std::string& subject,
                                                   Millis since) {
    return _db.read([&](soci::session& s) {
        int n = 0;
        long long last = 0, from = since;
        soci::indicator lastInd = soci::i_null;
        s << "select count(*), max(at) from auth_failures where scope = :s and subject = :j and at >= :t",
            soci::use(scope), soci::use(subject), soci::use(from), soci::into(n), soci::into(last, lastInd);
        // max(at) is null when no row matches, and is reported as 0.
        return std::make_pair(n, lastInd == soci::i_ok ? static_cast<Millis>(last) : Millis{0});
    });
}

void AuthRepository::addFailure(const std::string& scope, const std::string& subject, Millis now,
                                Millis pruneBefore) {
    _db.write([&](soci::session& s) {
        long long at = now, before = pruneBefore;
        // Every insert first deletes rows older than pruneBefore across all scopes and subjects,
        // so the table stays bounded as new failures arrive.
        s << "delete from auth_failures where at < :t", soci::use(before);
        s << "insert into auth_failures (scope, subject, at) values (:s, :j, :t)", soci::use(scope),
            soci::use(subject), soci::use(at);
    });
}

void AuthRepository::clearFailures(const std::string& scope, const std::string& subject) {
    _db.write([&](soci::session& s) {
        s << "delete from auth_failures where scope = :s and subject = :j", soci::use(scope), soci::use(subject);
    });
}

bool AuthRepository::isKnownAddress(UserId user, const std::string& address) {
    return _db.read([&](soci::session& s) {
        int n = 0;
        s << "select count(*) from auth_known_addresses where user_id = :u and address = :a", soci::use(user),
            soci::use(address), soci::into(n);
        // The count is only tested for non-zero; duplicates cannot arise because rememberAddress
        // upserts.
        return n > 0;
    });
}

void AuthRepository::rememberAddress(UserId user, const std::string& address, Millis now) {
    _db.write([&](soci::session& s) {
        long long at = now;
        // ON CONFLICT (user_id, address) needs a unique constraint on those columns. A repeat
        // visit only refreshes last_seen_at.
        s << "insert into auth_known_addresses (user_id, address, last_seen_at) values (:u, :a, :t) "
             "on conflict (user_id, address) do update set last_seen_at = excluded.last_seen_at",
            soci::use(user), soci::use(address), soci::use(at);
    });
}

}  // namespace lumo::server::auth
