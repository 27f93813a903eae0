// The one-line clock of the main window: Gregorian date and weekday, the date in the Chinese
// lunisolar calendar with the year's name in the sixty-year cycle, and the time of day, e.g.
//   2026年12月6日星期日  丙午年十月廿八  09:05:07
//
// The lunar conversion works from a table of the lunar years 1901..2099; dates outside it show a
// fixed text. A leap month carries the number of the month before it and no mark in the text.
#pragma once

#include <array>
#include <cstdint>
#include <optional>
#include <string>

namespace q5 {

// A local date and time as the clock gives it: month 1..12, day 1..31, weekday 0..6 (0 Sunday).
struct LocalDateTime {
    int year = 0;
    int month = 0;
    int day = 0;
    int weekday = 0;
    int hour = 0;
    int minute = 0;
    int second = 0;
};

// Reads the local clock (localtime_r).
LocalDateTime ReadLocalClock();

// A date in the lunar calendar: the Gregorian year in which the lunar year begins, month 1..12,
// day 1..30, and whether the month is the year's leap month (shown with the same number).
struct LunarDay {
    int year = 0;
    int month = 0;
    int day = 0;
    bool leap = false;
    friend bool operator==(const LunarDay&, const LunarDay&) = default;
};

inline constexpr int kLunarFirstYear = 1901;
inline constexpr int kLunarLastYear = 2099;

// The 3-byte table record of a lunar year 1901..2099 (leap month and month lengths, date of the
// new year); all zero for other years.
std::array<std::uint8_t, 3> LunarYearRecord(int year);

// Converts a Gregorian date. Nothing for dates outside the years 1901..2099, for dates before
// the lunar new year of 1901 (19 February 1901) and for dates that do not exist.
std::optional<LunarDay> LunarDate(int year, int month, int day);

// The lunar part of the line, e.g. "甲辰年正月初一"; "甲子年正月初一" when LunarDate fails.
std::u16string LunarText(int year, int month, int day);

// The whole line for the given moment, and for the local clock now.
std::u16string BuildCalendarLine(const LocalDateTime& now);
std::u16string BuildCalendarLine();

}  // namespace q5
