/*
 * Stores each learner's fitted weights as JSON array text in one srs_user_weights row, next to the
 * fit's figures, and reads srs_review_log to supply fitting input. find returns nullopt for a
 * missing or unusable row, and paramsFor turns that into default parameters.
 */
#include "srs/weights_repository.h"

#include <nlohmann/json.hpp>

#include <stdexcept>

namespace lumo::server::srs {

std::optional<StoredWeights> WeightsRepository::find(long long userId) {
    std::string text;
    StoredWeights w;
    _s << "select weights, fitted_at, reviews_used, log_reviews, log_loss_before, log_loss_after "
          "from srs_user_weights where user_id = :u",
        soci::use(userId), soci::into(text), soci::into(w.fittedAt), soci::into(w.reviewsUsed),
        soci::into(w.logReviews), soci::into(w.lossBefore), soci::into(w.lossAfter);
    // got_data is false when the user has no row.
    if (!_s.got_data()) return std::nullopt;
    // Parsing with exceptions disabled yields a discarded value on bad text, which the is_array
    // check then rejects.
    const auto json = nlohmann::json::parse(text, nullptr, false);
    // Damaged or from another model: the defaults serve until the next fit.
    if (!json.is_array() || json.size() != w.weights.size()) return std::nullopt;
    for (std::size_t i = 0; i < w.weights.size(); ++i) {
        // One non-numeric element rejects the whole row rather than mixing fitted values with
        // defaults.
        if (!json[i].is_number()) return std::nullopt;
        w.weights[i] = json[i].get<double>();
    }
    return w;
}

void WeightsRepository::save(long long userId, const StoredWeights& w) {
    const std::string text = nlohmann::json(w.weights).dump();
    long long at = w.fittedAt, used = w.reviewsUsed, size = w.logReviews;
    double before = w.lossBefore, after = w.lossAfter;
    // The upsert is keyed by user_id and replaces every column on conflict, so one call covers
    // both the first fit and later refits.
    _s << "insert into srs_user_weights (user_id, weights, fitted_at, reviews_used, log_reviews, log_loss_before, "
          "log_loss_after) values (:u, :w, :t, :n, :l, :b, :a) on conflict (user_id) do update set "
          "weights = excluded.weights, fitted_at = excluded.fitted_at, reviews_used = excluded.reviews_used, "
          "log_reviews = excluded.log_reviews, log_loss_before = excluded.log_loss_before, "
          "log_loss_after = excluded.log_loss_after",
        soci::use(userId), soci::use(text), soci::use(at), soci::use(used), soci::use(size), soci::use(before),
        soci::use(after);
}

void WeightsRepository::remove(long long userId) {
    _s << "delete from srs_user_weights where user_id = :u", soci::use(userId);
}

std::vector<LoggedReview> WeightsRepository::log(long long userId) {
    std::vector<LoggedReview> out;
    long long card = 0, at = 0;
    int grade = 0;
    // Ordering by id after reviewed_at keeps reviews with equal timestamps in a stable order.
    soci::statement st = (_s.prepare << "select card_id, reviewed_at, grade from srs_review_log "
                                        "where user_id = :u and card_id is not null order by reviewed_at, id",
                          soci::use(userId), soci::into(card), soci::into(at), soci::into(grade));
    st.execute();
    while (st.fetch()) {
        // Grades outside 1–4 are skipped rather than cast into Grade.
        if (grade < 1 || grade > 4) continue;
        out.push_back({card, at, static_cast<Grade>(grade)});
    }
    return out;
}

long long WeightsRepository::logSize(long long userId) {
    long long n = 0;
    // This counts every log row, including those with a null card_id that log() leaves out, so it
    // can exceed log().size().
    _s << "select count(*) from srs_review_log where user_id = :u", soci::use(userId), soci::into(n);
    return n;
}

std::vector<long long> WeightsRepository::learners() {
    std::vector<long long> out;
    long long id = 0;
    soci::statement st =
        (_s.prepare << "select distinct user_id from srs_review_log order by user_id", soci::into(id));
    st.execute();
    while (st.fetch()) out.push_back(id);
    return out;
}

Params paramsFor(const std::optional<StoredWeights>& stored) {
    Params p;
    // Only w is replaced, and every other parameter keeps its default.
    if (stored) p.w = stored->weights;
    return p;
}

}  // namespace lumo::server::srs
