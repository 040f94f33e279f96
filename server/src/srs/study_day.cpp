/*
 * Maps millisecond timestamps to study-day numbers and back under one UTC offset and rollover
 * hour, parses offset text, and counts review streaks. dayOf and startOfDay are inverses: any t
 * lies between startOfDay(dayOf(t)) and startOfDay(dayOf(t) + 1).
 */
#include "srs/study_day.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <string>

namespace lumo::server::srs {

namespace {
constexpr Millis kDay = 86'400'000;
constexpr Millis kMinute = 60'000;

// Rounds toward negative infinity, where plain division truncates toward zero. floorDiv(-1, kDay)
// is -1, not 0, so instants just before a boundary fall into the earlier day. b must not be 0.
std::int64_t floorDiv(std::int64_t a, std::int64_t b) {
    std::int64_t q = a / b;
    if ((a % b != 0) && ((a < 0) != (b < 0))) --q;
    return q;
}
}  // namespace

std::int64_t DayClock::dayOf(Millis t) const {
    // With +07:00 and rollover 4, t is shifted by +3 h. An instant at 21:00 UTC becomes midnight
    // of the next UTC date, so that study day starts at 04:00 local.
    return floorDiv(t + utcOffsetMinutes * kMinute - rolloverHour * 60 * kMinute, kDay);
}

Millis DayClock::startOfDay(std::int64_t day) const {
    return day * kDay - utcOffsetMinutes * kMinute + rolloverHour * 60 * kMinute;
}

// Drops a case-insensitive UTC prefix, and an empty remainder or Z is 0. Otherwise the text needs
// a sign, one or two hour digits and an optional colon with exactly two minute digits below 60.
// "UTC-5:30" gives −330, while "+0730" and "+7:" fail.
std::optional<int> parseUtcOffsetMinutes(std::string_view text) {
    auto s = std::string(text);
    if (s.size() >= 3 && std::toupper(s[0]) == 'U' && std::toupper(s[1]) == 'T' && std::toupper(s[2]) == 'C')
        s.erase(0, 3);
    if (s.empty() || s == "Z" || s == "z") return 0;
    const char sign = s[0];
    if (sign != '+' && sign != '-') return std::nullopt;
    std::string_view rest(s);
    rest.remove_prefix(1);
    int hours = 0, minutes = 0;
    const auto colon = rest.find(':');
    const auto hourPart = rest.substr(0, colon);
    if (hourPart.empty() || hourPart.size() > 2) return std::nullopt;
    if (auto r = std::from_chars(hourPart.data(), hourPart.data() + hourPart.size(), hours);
        r.ec != std::errc{} || r.ptr != hourPart.data() + hourPart.size())
        return std::nullopt;
    if (colon != std::string_view::npos) {
        const auto minutePart = rest.substr(colon + 1);
        if (minutePart.size() != 2) return std::nullopt;
        if (auto r = std::from_chars(minutePart.data(), minutePart.data() + 2, minutes);
            r.ec != std::errc{} || r.ptr != minutePart.data() + 2 || minutes >= 60)
            return std::nullopt;
    }
    const int total = hours * 60 + minutes;
    if (total > 14 * 60) return std::nullopt;
    return sign == '-' ? -total : total;
}

// Future days are skipped. The count starts at today if there is a review today, else at
// yesterday. With today 100 and days {101, 99, 98, 96}, the streak is 2. If the latest day is 97,
// it is 0.
int streakDays(std::vector<std::int64_t> reviewDays, std::int64_t today) {
    std::sort(reviewDays.begin(), reviewDays.end(), std::greater<>());
    reviewDays.erase(std::unique(reviewDays.begin(), reviewDays.end()), reviewDays.end());
    auto it = std::find_if(reviewDays.begin(), reviewDays.end(), [&](auto d) { return d <= today; });
    if (it == reviewDays.end()) return 0;
    std::int64_t expect = *it == today ? today : today - 1;
    int streak = 0;
    for (; it != reviewDays.end() && *it == expect; ++it, --expect) ++streak;
    return streak;
}

}  // namespace lumo::server::srs
