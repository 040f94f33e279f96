#include "content/exercise_sets.h"

#include <algorithm>

namespace lumo::server::content {

std::map<std::string, Millis> lastSeen(soci::session& s, UserId user) {
    std::map<std::string, Millis> out;
    std::string id;
    long long at = 0;
    soci::statement st = (s.prepare << "select exercise_id, seen_at from exercise_seen where user_id = :u",
                          soci::use(user), soci::into(id), soci::into(at));
    st.execute();
    while (st.fetch()) out[id] = at;
    return out;
}

void markSeen(soci::session& s, UserId user, const std::vector<std::string>& ids, Millis now) {
    // In one order for every request: two sets of one learner given at once, each in its own
    // shuffled order, would otherwise lock each other's rows crosswise (PostgreSQL ends one of
    // them as a deadlock, a second later).
    std::vector<std::string> ordered = ids;
    std::sort(ordered.begin(), ordered.end());
    ordered.erase(std::unique(ordered.begin(), ordered.end()), ordered.end());
    for (const auto& id : ordered) {
        long long at = now;
        std::string exercise = id;
        s << "insert into exercise_seen (user_id, exercise_id, seen_at) values (:u, :e, :t) "
             "on conflict (user_id, exercise_id) do update set seen_at = excluded.seen_at",
            soci::use(user), soci::use(exercise), soci::use(at);
    }
}

std::vector<const Exercise*> chooseSet(std::vector<const Exercise*> candidates, const std::map<std::string, Millis>& seen,
                                       std::size_t limit, std::mt19937& rng) {
    std::shuffle(candidates.begin(), candidates.end(), rng);
    const auto when = [&](const Exercise* e) {
        const auto it = seen.find(e->id);
        return it == seen.end() ? Millis(-1) : it->second;
    };
    std::stable_sort(candidates.begin(), candidates.end(),
                     [&](const Exercise* a, const Exercise* b) { return when(a) < when(b); });
    if (candidates.size() > limit) candidates.resize(limit);
    return candidates;
}

}  // namespace lumo::server::content
