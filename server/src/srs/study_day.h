#pragma once
// Learners' days: local days of one configured UTC offset that begin at a
// rollover hour (4:00 by default), so a late-night session counts for the day
// it started in.

#include "srs/fsrs.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace lumo::server::srs {

struct DayClock {
    int utcOffsetMinutes = 7 * 60;
    int rolloverHour = 4;

    // Day number (days since 1970-01-01 in this clock) that `t` belongs to.
    std::int64_t dayOf(Millis t) const;
    Millis startOfDay(std::int64_t day) const;
    Millis endOfDayContaining(Millis t) const { return startOfDay(dayOf(t) + 1); }
};

// "+07:00", "+7", "-05:30", "UTC+7", "UTC", "Z"; nullopt for anything else or beyond ±14:00.
std::optional<int> parseUtcOffsetMinutes(std::string_view text);

// Consecutive days with a review, counting back from today; a day without reviews yet does
// not break the streak until it is over. `reviewDays` in any order, duplicates allowed.
int streakDays(std::vector<std::int64_t> reviewDays, std::int64_t today);

}  // namespace lumo::server::srs
