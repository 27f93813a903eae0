#include "app/core/LunarCalendar.h"

#include <gtest/gtest.h>
#include <unicode/calendar.h>
#include <unicode/gregocal.h>
#include <unicode/locid.h>
#include <unicode/timezone.h>

#include <cstdio>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace q5 {
namespace {

std::string Utf8(const std::u16string& text) {
    std::string out;
    icu::UnicodeString(text.data(), static_cast<int32_t>(text.size())).toUTF8String(out);
    return out;
}

TEST(LunarCalendar, TableRowsOfKnownYears) {
    struct Row {
        int year;
        std::array<std::uint8_t, 3> record;
    };
    const Row rows[] = {
        {1901, {0x04, 0xAE, 0x53}}, {1902, {0x0A, 0x57, 0x48}}, {2000, {0x0C, 0x96, 0x45}},
        {2020, {0x47, 0x4A, 0xB9}}, {2023, {0x24, 0xDA, 0xB6}}, {2024, {0x04, 0xB6, 0x4A}},
        {2099, {0x2D, 0x92, 0xB5}},
    };
    for (const Row& row : rows) EXPECT_EQ(LunarYearRecord(row.year), row.record) << row.year;
    EXPECT_EQ(LunarYearRecord(1900), (std::array<std::uint8_t, 3>{}));
    EXPECT_EQ(LunarYearRecord(2100), (std::array<std::uint8_t, 3>{}));
}

TEST(LunarCalendar, TextOfTellingDates) {
    struct Case {
        int year, month, day;
        const char* text;
    };
    const Case cases[] = {
        {2024, 2, 10, "甲辰年正月初一"},
        {2024, 2, 9, "癸卯年腊月三十"},
        {2023, 3, 22, "癸卯年二月初一"},  // first day of the leap second month: no mark
        {2023, 4, 20, "癸卯年三月初一"},
        {2023, 3, 21, "癸卯年二月三十"},  // last day of the ordinary second month
        {2020, 1, 24, "己亥年腊月三十"},
        {2000, 2, 5, "庚辰年正月初一"},
        {2099, 12, 31, "己未年冬月廿十"},  // day 20 reads 廿十, not 二十
        {2026, 12, 6, "丙午年十月廿八"},
        {1901, 2, 19, "辛丑年正月初一"},  // the table's first day
        {1902, 2, 7, "辛丑年腊月廿九"},   // walked back from the new year of 1902
        {1984, 2, 2, "甲子年正月初一"},   // the cycle's origin, converted for real
        {1949, 10, 1, "己丑年八月初十"},  // before the cycle's origin
        {1924, 2, 5, "甲子年正月初一"},   // index 60 names the same year as 0
        {2100, 1, 1, "甲子年正月初一"},   // outside the table
        {1901, 1, 1, "甲子年正月初一"},   // before the table's first new year
        {1901, 2, 18, "甲子年正月初一"},
        {2023, 2, 29, "甲子年正月初一"},  // no such date
        {2024, 13, 1, "甲子年正月初一"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Utf8(LunarText(c.year, c.month, c.day)), c.text)
            << c.year << "-" << c.month << "-" << c.day;
    }
}

TEST(LunarCalendar, DateReportsTheLeapMonth) {
    EXPECT_EQ(LunarDate(2023, 3, 22), (LunarDay{2023, 2, 1, true}));
    EXPECT_EQ(LunarDate(2023, 3, 21), (LunarDay{2023, 2, 30, false}));
    EXPECT_EQ(LunarDate(2023, 4, 20), (LunarDay{2023, 3, 1, false}));
    EXPECT_EQ(LunarDate(2034, 1, 20), (LunarDay{2033, 12, 1, false}));  // after the leap 11th
    EXPECT_EQ(LunarDate(2033, 12, 22), (LunarDay{2033, 11, 1, true}));
    EXPECT_FALSE(LunarDate(1901, 2, 18));
    EXPECT_FALSE(LunarDate(2100, 1, 1));
}

TEST(LunarCalendar, WholeLine) {
    const LocalDateTime sunday{2026, 12, 6, 0, 9, 5, 7};
    EXPECT_EQ(Utf8(BuildCalendarLine(sunday)), "2026年12月6日星期日  丙午年十月廿八  09:05:07");
    const LocalDateTime saturday{2024, 2, 10, 6, 23, 59, 0};
    EXPECT_EQ(Utf8(BuildCalendarLine(saturday)), "2024年2月10日星期六  甲辰年正月初一  23:59:00");
    const LocalDateTime outside{2100, 1, 1, 5, 0, 0, 0};
    EXPECT_EQ(Utf8(BuildCalendarLine(outside)), "2100年1月1日星期五  甲子年正月初一  00:00:00");
}

// --- Every day of the table against ICU's Chinese calendar ---------------------------------

struct Day {
    int year, month, day;
    friend bool operator==(const Day&, const Day&) = default;
};

// A run of consecutive days on which the table and ICU disagree.
struct Disagreement {
    Day first, last;
    friend bool operator==(const Disagreement&, const Disagreement&) = default;
};

std::string ToString(const Day& d) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "%04d-%02d-%02d", d.year, d.month, d.day);
    return buf;
}

void PrintTo(const Disagreement& r, std::ostream* os) {
    *os << ToString(r.first) << ".." << ToString(r.last);
}

// Where the table and ICU part ways, and why the table keeps the published calendar. ICU
// computes every year astronomically on UTC+8 with sun and moon series of limited precision;
// each case below is a new moon or a major solar term within minutes of midnight, where those
// errors decide the day. The new moon times quoted are UTC+8, from Meeus' lunar phase series.
const std::vector<Disagreement> kDisagreements = {
    // 1917: the major solar term 谷雨 falls within minutes of the midnight that begins the month
    // of 21 April. The calendar published for 1917 counts it in that month, so the month from
    // 23 March has no major term and is the leap second month; ICU counts it in the month before
    // and makes the month from 21 April a leap third. Two months differ: first in number, then
    // in the leap flag.
    {{1917, 3, 23}, {1917, 5, 20}},
    // 1922: the same with 大暑 at the midnight that begins the month of 24 July: published with
    // a leap fifth month (from 25 June), ICU makes the month from 24 July a leap sixth.
    {{1922, 6, 25}, {1922, 8, 22}},
    // 1954: new year on 3 February as published (new moon 23:55 UTC+8); ICU says 4 February.
    {{1954, 2, 3}, {1954, 3, 4}},
    // 1955: second month from 22 February (new moon 23:54); ICU starts it a day later.
    {{1955, 2, 22}, {1955, 3, 23}},
    // 1987: published with a leap sixth month (from 26 July); ICU makes the month from 24 August
    // a leap seventh instead.
    {{1987, 7, 26}, {1987, 9, 22}},
    // 1999: the twelfth month of 1998 from 17 January 1999 (new moon 23:46); ICU: 18 January.
    {{1999, 1, 17}, {1999, 2, 15}},
    // 2012: seventh month from 17 August (new moon 23:54); ICU: 18 August.
    {{2012, 8, 17}, {2012, 9, 15}},
    // 2018: tenth month from 8 November (new moon 00:02); ICU: 7 November.
    {{2018, 11, 7}, {2018, 12, 6}},
    // 2027: new year on 6 February (new moon 23:56); ICU: 7 February.
    {{2027, 2, 6}, {2027, 3, 7}},
    // 2030: new year on 3 February (new moon 00:07); ICU: 2 February.
    {{2030, 2, 2}, {2030, 3, 3}},
    // 2070: second month from 12 March (new moon 23:51); ICU: 13 March.
    {{2070, 3, 12}, {2070, 4, 10}},
};

class IcuChinese {
public:
    IcuChinese() {
        UErrorCode status = U_ZERO_ERROR;
        chinese_.reset(icu::Calendar::createInstance(icu::TimeZone::createTimeZone("UTC"),
                                                     icu::Locale("zh@calendar=chinese"), status));
        gregorian_ =
            std::make_unique<icu::GregorianCalendar>(icu::TimeZone::createTimeZone("UTC"), status);
        ok_ = U_SUCCESS(status);
    }
    bool ok() const { return ok_; }

    LunarDay Convert(const Day& d) {
        UErrorCode status = U_ZERO_ERROR;
        gregorian_->clear();
        gregorian_->set(d.year, d.month - 1, d.day, 12, 0, 0);
        chinese_->setTime(gregorian_->getTime(status), status);
        // ICU counts years from 2637 BCE; ours are named by the Gregorian year they begin in.
        LunarDay lunar{chinese_->get(UCAL_EXTENDED_YEAR, status) - 2637,
                       chinese_->get(UCAL_MONTH, status) + 1, chinese_->get(UCAL_DATE, status),
                       chinese_->get(UCAL_IS_LEAP_MONTH, status) != 0};
        if (U_FAILURE(status)) lunar = {};
        return lunar;
    }

private:
    std::unique_ptr<icu::Calendar> chinese_;
    std::unique_ptr<icu::GregorianCalendar> gregorian_;
    bool ok_ = false;
};

Day NextDay(const Day& d) {
    static const int kLengths[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (d.year % 4 == 0 && d.year % 100 != 0) || d.year % 400 == 0;
    const int length = kLengths[d.month - 1] + (d.month == 2 && leap ? 1 : 0);
    if (d.day < length) return {d.year, d.month, d.day + 1};
    if (d.month < 12) return {d.year, d.month + 1, 1};
    return {d.year + 1, 1, 1};
}

TEST(LunarCalendar, EveryDayAgreesWithIcuOrIsAKnownDisagreement) {
    IcuChinese icu;
    ASSERT_TRUE(icu.ok());
    std::vector<Disagreement> runs;
    Day previous{};
    bool previousDiffered = false;
    int days = 0;
    for (Day d{1901, 2, 19}; d.year <= 2099; d = NextDay(d), ++days) {
        const std::optional<LunarDay> ours = LunarDate(d.year, d.month, d.day);
        ASSERT_TRUE(ours) << ToString(d);
        const bool differs = !(*ours == icu.Convert(d));
        if (differs && previousDiffered) {
            runs.back().last = d;
        } else if (differs) {
            runs.push_back({d, d});
        }
        previousDiffered = differs;
        previous = d;
    }
    EXPECT_EQ(ToString(previous), "2099-12-31");
    EXPECT_EQ(days, 72635);
    EXPECT_EQ(runs, kDisagreements);
}

}  // namespace
}  // namespace q5
