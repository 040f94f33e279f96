/*
 * Tests the study-day arithmetic without a server: turning instants into day numbers that roll
 * over at 04:00 local, parsing UTC offset text into minutes, and counting a review streak from a
 * list of day numbers.
 */
#include "srs/study_day.h"

#include <gtest/gtest.h>

namespace lumo::server::srs {
namespace {

constexpr Millis kHour = 3'600'000;
// 2024-03-10 00:00 UTC
constexpr Millis kMidnightUtc = 1'710'028'800'000;

TEST(StudyDay, dayBeginsAtFourLocalTime) {
    const DayClock clock;  // UTC+7, rollover 4:00
    // 04:00 local on 10 March = 21:00 UTC on 9 March.
    const Millis fourLocal = kMidnightUtc - 3 * kHour;
    // At fourLocal the day number rises by one, and startOfDay maps that day back to the same
    // instant. endOfDayContaining gives the next rollover, so one millisecond before 04:00 belongs
    // to the day ending at fourLocal.
    EXPECT_EQ(clock.dayOf(fourLocal) - clock.dayOf(fourLocal - 1), 1);
    EXPECT_EQ(clock.startOfDay(clock.dayOf(fourLocal)), fourLocal);
    EXPECT_EQ(clock.endOfDayContaining(fourLocal - 1), fourLocal);
    EXPECT_EQ(clock.endOfDayContaining(fourLocal), fourLocal + 24 * kHour);
    // 23:30 local and 03:30 local the next night are the same study day.
    EXPECT_EQ(clock.dayOf(fourLocal + 19 * kHour + 30 * 60'000), clock.dayOf(fourLocal + 23 * kHour + 30 * 60'000));

    // With both arguments zero the day number is plain floor division of UTC milliseconds by
    // 86,400,000.
    const DayClock utcMidnight{0, 0};
    EXPECT_EQ(utcMidnight.dayOf(kMidnightUtc), kMidnightUtc / (24 * kHour));
    EXPECT_EQ(utcMidnight.dayOf(kMidnightUtc - 1), kMidnightUtc / (24 * kHour) - 1);
}

TEST(StudyDay, parsesUtcOffsets) {
    // A sign is required, the UTC prefix is optional in either case, minutes need two digits below
    // 60, and nothing beyond +14:00 or a zone name is accepted. "+7" gives 420, while "7" and
    // "+7:3" give no value.
    const std::pair<const char*, std::optional<int>> cases[] = {
        {"+07:00", 420}, {"+7", 420},       {"UTC+7", 420},        {"utc-05:30", -330},  {"-05:30", -330},
        {"UTC", 0},      {"Z", 0},          {"+14:00", 840},       {"+14:01", std::nullopt},
        {"7", std::nullopt}, {"+7:3", std::nullopt}, {"+07:60", std::nullopt}, {"+abc", std::nullopt},
        {"+", std::nullopt}, {"+123", std::nullopt}, {"Asia/Ho_Chi_Minh", std::nullopt}};
    for (const auto& [text, minutes] : cases) EXPECT_EQ(parseUtcOffsetMinutes(text), minutes) << text;
}

TEST(StudyDay, streakCountsBackFromTodayOrAnUnfinishedToday) {
    const std::int64_t t = 20000;
    struct Case {
        std::vector<std::int64_t> days;
        int streak;
        const char* why;
    };
    // Only distinct days up to today count. The run starts at today, or at yesterday while today
    // has no review, so {t, t-2, t-3} stops after t because t-1 is missing.
    const Case cases[] = {
        {{}, 0, "never reviewed"},
        {{t}, 1, "only today"},
        {{t - 1}, 1, "yesterday only: today is not over yet"},
        {{t - 2}, 0, "a whole day was missed"},
        {{t, t - 1, t - 2}, 3, "three in a row"},
        {{t - 1, t - 2, t - 3}, 3, "run up to yesterday"},
        {{t, t - 2, t - 3}, 1, "gap the day before yesterday"},
        {{t - 2, t, t - 1, t, t - 1}, 3, "duplicates and any order"},
        {{t + 1, t}, 1, "a future day is ignored"},
    };
    for (const auto& c : cases) EXPECT_EQ(streakDays(c.days, t), c.streak) << c.why;
}

}  // namespace
}  // namespace lumo::server::srs
