#include "srs/due_queue.h"

#include "db/sqlite_query.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>
#include <unordered_set>

namespace lumo::server::srs {

namespace {

constexpr Millis kDayMs = 86'400'000;
// Bands of an eighth of an octave of stability, as the migration defines them; the lowest
// holds stability below 2^-10 (negative too) and has no bound, so it is always read whole.
// The highest holds everything from 2^16 up: its floor still holds.
constexpr int kBandsPerOctave = 8;
constexpr int kLowestBand = -10 * kBandsPerOctave - 1;
constexpr int kHighestBand = 16 * kBandsPerOctave;
// Rows read per band to learn where each stands before the bounded scans.
constexpr int kHeadRows = 2;
// PostgreSQL reads the bands in two statements (a round trip each): these first, then the rest.
constexpr std::size_t kPgFirstBands = 4;
constexpr double kInfinity = std::numeric_limits<double>::infinity();

struct DueRow {
    long long id = 0;
    Millis due = 0;
    long long lastReview = 0;
    bool reviewed = false;
    double stability = 0;
};

struct Ranked {
    std::optional<double> key;
    Millis due = 0;
    long long id = 0;
};

// Whole days since the last review (truncated, as SQL's integer division does) over
// stability. None without a review or with stability 0, where SQLite's division gives null.
std::optional<double> dueKey(const DueRow& r, Millis now) {
    if (!r.reviewed || r.stability == 0) return std::nullopt;
    return static_cast<double>((now - r.lastReview) / kDayMs) / r.stability;
}

// The queue's order: largest key first, keyless cards last, then due, then id.
bool ranksBefore(const Ranked& a, const Ranked& b) {
    if (a.key.has_value() != b.key.has_value()) return a.key.has_value();
    if (a.key && *a.key != *b.key) return *a.key > *b.key;
    if (a.due != b.due) return a.due < b.due;
    return a.id < b.id;
}

std::vector<long long> rankAll(const std::vector<DueRow>& rows, Millis now, int limit) {
    std::vector<Ranked> ranked;
    ranked.reserve(rows.size());
    for (const auto& r : rows) ranked.push_back({dueKey(r, now), r.due, r.id});
    const auto n = std::min<std::size_t>(static_cast<std::size_t>(limit), ranked.size());
    std::partial_sort(ranked.begin(), ranked.begin() + static_cast<long>(n), ranked.end(), ranksBefore);
    std::vector<long long> ids;
    for (std::size_t i = 0; i < n; ++i) ids.push_back(ranked[i].id);
    return ids;
}

// The best `limit` due cards with a key among those offered.
class DueTop {
public:
    DueTop(Millis now, int limit) : _now(now), _limit(limit) {}
    int limit() const { return _limit; }

    void offer(const DueRow& r) {
        if (r.due > _now) return;
        const auto key = dueKey(r, _now);
        if (!key || !_seen.insert(r.id).second) return;
        const Ranked c{key, r.due, r.id};
        // A heap whose front is the worst card kept.
        if (static_cast<int>(_heap.size()) < _limit) {
            _heap.push_back(c);
            std::push_heap(_heap.begin(), _heap.end(), ranksBefore);
        } else if (ranksBefore(c, _heap.front())) {
            std::pop_heap(_heap.begin(), _heap.end(), ranksBefore);
            _heap.back() = c;
            std::push_heap(_heap.begin(), _heap.end(), ranksBefore);
        }
    }

    // Once full, the key a further card must at least have to get in.
    std::optional<double> threshold() const {
        if (static_cast<int>(_heap.size()) < _limit) return std::nullopt;
        return _heap.front().key;
    }

    std::vector<long long> ids() const {
        auto sorted = _heap;
        std::sort(sorted.begin(), sorted.end(), ranksBefore);
        std::vector<long long> out;
        for (const auto& c : sorted) out.push_back(c.id);
        return out;
    }

private:
    Millis _now;
    int _limit;
    std::vector<Ranked> _heap;
    std::unordered_set<long long> _seen;
};

struct BandCursor {
    int band = 0;
    std::vector<DueRow> head;  // oldest review first
    long long cursorLastReview = 0;
    long long cursorId = 0;
    bool exhausted = false;
    double bound = 0;

    void take(const DueRow& r) {
        head.push_back(r);
        cursorLastReview = r.lastReview;
        cursorId = r.id;
    }
};

// The least stability of a band, lowered a little: the database's logarithm may round a card
// on the edge into the band above.
double bandFloor(int band) { return std::exp2(static_cast<double>(band) / kBandsPerOctave) * (1 - 1e-9); }

// No card of the band reviewed at or after `lastReview` has a larger key.
double bandBound(int band, Millis lastReview, Millis now) {
    if (band == kLowestBand) return kInfinity;
    const long long days = (now - lastReview) / kDayMs;
    return days <= 0 ? 0.0 : static_cast<double>(days) / bandFloor(band);
}

// The latest review a card of the band can have and still reach `threshold`.
long long latestReviewReaching(std::optional<double> threshold, int band, Millis now) {
    constexpr long long kAny = std::numeric_limits<long long>::max();
    if (!threshold || band == kLowestBand || *threshold <= 0) return kAny;
    // Whole days at least threshold × stability, so at least its ceiling.
    const double days = std::min(std::ceil(*threshold * bandFloor(band)), 1e9);
    return now - static_cast<long long>(days) * kDayMs;
}

// Rows of (vocab_id, due, last_review, stability) read in one go by a statement whose limit
// bounds them: a single execution, so a single round trip on PostgreSQL.
struct DueRows {
    explicit DueRows(std::size_t capacity)
        : bands(capacity), ids(capacity), dues(capacity), reviews(capacity), stabilities(capacity),
          reviewed(capacity) {}
    std::vector<int> bands;
    std::vector<long long> ids, dues, reviews;
    std::vector<double> stabilities;
    std::vector<soci::indicator> reviewed;

    // Each row read, with its band when the statement selected it.
    template <class Fn>
    void each(Fn&& fn) const {
        for (std::size_t i = 0; i < ids.size(); ++i)
            fn(DueRow{ids[i], dues[i], reviews[i], reviewed[i] == soci::i_ok, stabilities[i]},
               i < bands.size() ? bands[i] : 0);
    }
};

std::vector<BandCursor> readBandHeadsPg(soci::session& s, long long userId) {
    std::vector<BandCursor> bands;
    int k = kHeadRows;
    // Every band there is, at most this many rows each.
    DueRows r(static_cast<std::size_t>(kHeadRows) * (kHighestBand - kLowestBand + 1));
    // One statement over the bands between the user's lowest and highest: a round trip per
    // band would cost more than the reads.
    s << "select b.band, h.vocab_id, h.due, h.last_review, h.stability from generate_series("
         "(select min(band) from srs_cards where user_id = :u and state <> 0), "
         "(select max(band) from srs_cards where user_id = :u2 and state <> 0)) as b(band) "
         "cross join lateral (select vocab_id, due, last_review, stability from srs_cards "
         "where user_id = :u3 and state <> 0 and band = b.band "
         "order by last_review, vocab_id limit :k) h "
         "order by b.band, h.last_review, h.vocab_id",
        soci::use(userId), soci::use(userId), soci::use(userId), soci::use(k), soci::into(r.bands), soci::into(r.ids),
        soci::into(r.dues), soci::into(r.reviews, r.reviewed), soci::into(r.stabilities);
    if (!s.got_data()) return bands;
    r.each([&](const DueRow& row, int band) {
        if (bands.empty() || bands.back().band != band) {
            bands.emplace_back();
            bands.back().band = band;
        }
        bands.back().take(row);
    });
    for (auto& band : bands) band.exhausted = static_cast<int>(band.head.size()) < kHeadRows;
    return bands;
}

// Up to `limit` due learning and review cards, in no particular order. The states are listed
// rather than "<> new" so that the due index is read by range.
std::vector<DueRow> readDue(soci::session& s, long long userId, Millis now, int limit) {
    std::vector<DueRow> rows;
    if (s.get_backend_name() == "postgresql") {
        DueRows r(static_cast<std::size_t>(limit));
        s << "select vocab_id, due, last_review, stability from srs_cards "
             "where user_id = :u and state in (1, 2, 3) and due <= :now limit :n",
            soci::use(userId), soci::use(now), soci::use(limit), soci::into(r.ids), soci::into(r.dues),
            soci::into(r.reviews, r.reviewed), soci::into(r.stabilities);
        if (s.got_data()) r.each([&](const DueRow& row, int) { rows.push_back(row); });
        return rows;
    }
    db::SqliteQuery st(s, "select vocab_id, due, last_review, stability from srs_cards "
                          "where user_id = ?1 and state in (1, 2, 3) and due <= ?2 limit ?3");
    st.bind(1, userId);
    st.bind(2, static_cast<long long>(now));
    st.bind(3, static_cast<long long>(limit));
    while (st.step()) rows.push_back({st.integer(0), st.integer(1), st.integer(2), !st.isNull(2), st.real(3)});
    return rows;
}

// SQLite: every present band in turn, lowest stability first (where the largest keys tend
// to be), each read only as far back as a card could still reach the bar; the bar rises as
// the top fills, so later bands read less.
void scanEveryBand(soci::session& s, long long userId, Millis now, DueTop& top) {
    int lowest = 0, highest = 0;
    soci::indicator lowInd = soci::i_null, highInd = soci::i_null;
    s << "select (select min(band) from srs_cards where user_id = :u and state <> 0), "
         "(select max(band) from srs_cards where user_id = :u2 and state <> 0)",
        soci::use(userId), soci::use(userId), soci::into(lowest, lowInd), soci::into(highest, highInd);
    if (lowInd != soci::i_ok || highInd != soci::i_ok) return;
    db::SqliteQuery st(s,
                       "select vocab_id, due, last_review, stability from srs_cards "
                       "where user_id = ?1 and state <> 0 and band = ?2 and last_review <= ?3 and due <= ?4 "
                       "and ((?4 - last_review) / 86400000) / stability >= ?5");
    st.bind(1, userId);
    st.bind(4, static_cast<long long>(now));
    for (int band = lowest; band <= highest; ++band) {
        const auto threshold = top.threshold();
        st.reset();
        st.bind(2, static_cast<long long>(band));
        st.bind(3, latestReviewReaching(threshold, band, now));
        st.bind(5, threshold.value_or(-kInfinity));
        while (st.step()) top.offer({st.integer(0), st.integer(1), st.integer(2), !st.isNull(2), st.real(3)});
    }
}

// PostgreSQL: the given bands (sorted by bound) in one statement, past their heads.
void scanBandsPg(soci::session& s, long long userId, Millis now, std::span<const BandCursor> bands, DueTop& top) {
    const auto threshold = top.threshold();
    std::string bandList, afterReviews, afterIds, lastAlloweds;
    for (const auto& cursor : bands) {
        if (threshold && cursor.bound < *threshold) break;
        const char* sep = bandList.empty() ? "" : ",";
        bandList += sep + std::to_string(cursor.band);
        afterReviews += sep + std::to_string(cursor.cursorLastReview);
        afterIds += sep + std::to_string(cursor.cursorId);
        lastAlloweds += sep + std::to_string(latestReviewReaching(threshold, cursor.band, now));
    }
    if (bandList.empty()) return;
    bandList = "{" + bandList + "}";
    afterReviews = "{" + afterReviews + "}";
    afterIds = "{" + afterIds + "}";
    lastAlloweds = "{" + lastAlloweds + "}";
    double bar = threshold.value_or(-kInfinity);
    int limit = top.limit();
    DueRows r(static_cast<std::size_t>(limit));
    // The bar is checked in SQL; nullif only guards the division should a plan test it first.
    s << "select c.vocab_id, c.due, c.last_review, c.stability from unnest("
         "cast(:bands as integer[]), cast(:lrs as bigint[]), cast(:ids as bigint[]), "
         "cast(:maxlrs as bigint[])) as w(band, lr, id, maxlr) cross join lateral ("
         "select vocab_id, due, last_review, stability, "
         "((:now - last_review) / 86400000) / nullif(stability, 0) as k from srs_cards "
         "where user_id = :u and state <> 0 and band = w.band "
         "and (last_review, vocab_id) > (w.lr, w.id) and last_review <= w.maxlr and due <= :now2) c "
         "where c.k >= :bar order by c.k desc, c.due, c.vocab_id limit :n",
        soci::use(bandList), soci::use(afterReviews), soci::use(afterIds), soci::use(lastAlloweds), soci::use(now),
        soci::use(userId), soci::use(now), soci::use(bar), soci::use(limit), soci::into(r.ids), soci::into(r.dues),
        soci::into(r.reviews, r.reviewed), soci::into(r.stabilities);
    if (s.got_data()) r.each([&](const DueRow& row, int) { top.offer(row); });
}

std::vector<long long> unrankedIds(soci::session& s, long long userId, Millis now, int limit) {
    std::vector<long long> ids;
    long long id = 0;
    soci::statement st = (s.prepare << "select vocab_id from srs_cards where user_id = :u and state <> 0 "
                                        "and band is null and due <= :now order by due, vocab_id limit :n",
                          soci::use(userId), soci::use(now), soci::use(limit), soci::into(id));
    st.execute(false);
    while (st.fetch()) ids.push_back(id);
    return ids;
}

}  // namespace

std::vector<long long> dueQueue(soci::session& s, long long userId, Millis now, int limit) {
    if (limit <= 0) return {};
    // Few due cards: read them all through the due index and sort them here.
    const int few = std::max(1024, 4 * limit);
    auto rows = readDue(s, userId, now, few + 1);
    if (static_cast<int>(rows.size()) <= few) return rankAll(rows, now, limit);

    DueTop top(now, limit);
    for (const auto& r : rows) top.offer(r);
    if (s.get_backend_name() == "postgresql") {
        auto bands = readBandHeadsPg(s, userId);
        for (auto& b : bands) {
            for (const auto& r : b.head) top.offer(r);
            b.bound = b.exhausted ? -kInfinity : bandBound(b.band, b.cursorLastReview, now);
        }
        std::erase_if(bands, [](const BandCursor& b) { return b.exhausted; });
        std::sort(bands.begin(), bands.end(), [](const auto& a, const auto& b) { return a.bound > b.bound; });
        // The most promising bands first, on their own: their best cards set a bar that keeps
        // the read of all the others short.
        const std::span<const BandCursor> all(bands);
        const std::size_t first = std::min<std::size_t>(kPgFirstBands, all.size());
        scanBandsPg(s, userId, now, all.first(first), top);
        scanBandsPg(s, userId, now, all.subspan(first), top);
    } else {
        scanEveryBand(s, userId, now, top);
    }

    auto ids = top.ids();
    // Fewer ranked cards than asked means every one was read: the keyless follow.
    if (static_cast<int>(ids.size()) < limit)
        for (long long id : unrankedIds(s, userId, now, limit - static_cast<int>(ids.size()))) ids.push_back(id);
    return ids;
}

}  // namespace lumo::server::srs
