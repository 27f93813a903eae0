#include "app/core/LunarCalendar.h"

#include <array>
#include <cstdint>
#include <ctime>

namespace q5 {

namespace {

// One record per lunar year 1901..2099 (record i for 1901 + i):
//   byte 0 bits 7..4  leap month L: month L is followed by its leap repetition; 0 for none
//   byte 0 bits 3..0  lengths of physical months 1..4 (bit 3 is month 1)
//   byte 1 bits 7..0  lengths of physical months 5..12 (bit 7 is month 5)
//   byte 2 bit 7      length of physical month 13 (only in years with a leap month)
//   byte 2 bits 6..5  Gregorian month of the lunar new year (1 or 2)
//   byte 2 bits 4..0  Gregorian day of the lunar new year
// A length bit of 1 is a month of 30 days, 0 one of 29. Physical months count in calendar order
// with the leap month in its place.
//
// The rows follow the calendar as published for each year. Before 1929 China reckoned it on
// Beijing local time, so a few months of 1914..1920 begin a day earlier than the UTC+8 rule of
// today would give. Widely copied tables of this layout disagree in a handful of rows; there the
// month starts were checked against new moons computed from Meeus' lunar phase series and the
// leap months against the published calendars (1960 and 1987 after month 6, 2033 after 11).
using YearRecord = std::array<std::uint8_t, 3>;
constexpr std::array<YearRecord, kLunarLastYear - kLunarFirstYear + 1> kLunarYears = {{
    // clang-format off
    {0x04, 0xAE, 0x53}, {0x0A, 0x57, 0x48}, {0x55, 0x26, 0xBD}, {0x0D, 0x26, 0x50},  // 1901
    {0x0D, 0x95, 0x44}, {0x46, 0xAA, 0xB9}, {0x05, 0x6A, 0x4D}, {0x09, 0xAD, 0x42},  // 1905
    {0x24, 0xAE, 0xB6}, {0x04, 0xAE, 0x4A}, {0x6A, 0x4D, 0xBE}, {0x0A, 0x4D, 0x52},  // 1909
    {0x0D, 0x25, 0x46}, {0x5D, 0x52, 0xBA}, {0x0B, 0x54, 0x4E}, {0x0D, 0x6A, 0x43},  // 1913
    {0x29, 0x6D, 0x37}, {0x09, 0x5B, 0x4B}, {0x74, 0x9B, 0xC1}, {0x04, 0x97, 0x54},  // 1917
    {0x0A, 0x4B, 0x48}, {0x5B, 0x25, 0xBC}, {0x06, 0xA5, 0x50}, {0x06, 0xD4, 0x45},  // 1921
    {0x4A, 0xDA, 0xB8}, {0x02, 0xB6, 0x4D}, {0x09, 0x57, 0x42}, {0x24, 0x97, 0xB7},  // 1925
    {0x04, 0x97, 0x4A}, {0x66, 0x4B, 0x3E}, {0x0D, 0x4A, 0x51}, {0x0E, 0xA5, 0x46},  // 1929
    {0x56, 0xD4, 0xBA}, {0x05, 0xAD, 0x4E}, {0x02, 0xB6, 0x44}, {0x39, 0x37, 0x38},  // 1933
    {0x09, 0x2E, 0x4B}, {0x7C, 0x96, 0xBF}, {0x0C, 0x95, 0x53}, {0x0D, 0x4A, 0x48},  // 1937
    {0x6D, 0xA5, 0x3B}, {0x0B, 0x55, 0x4F}, {0x05, 0x6A, 0x45}, {0x4A, 0xAD, 0xB9},  // 1941
    {0x02, 0x5D, 0x4D}, {0x09, 0x2D, 0x42}, {0x2C, 0x95, 0xB6}, {0x0A, 0x95, 0x4A},  // 1945
    {0x7B, 0x4A, 0xBD}, {0x06, 0xCA, 0x51}, {0x0B, 0x55, 0x46}, {0x55, 0x5A, 0xBB},  // 1949
    {0x04, 0xDA, 0x4E}, {0x0A, 0x5B, 0x43}, {0x35, 0x2B, 0xB8}, {0x05, 0x2B, 0x4C},  // 1953
    {0x8A, 0x95, 0x3F}, {0x0E, 0x95, 0x52}, {0x06, 0xAA, 0x48}, {0x6A, 0xD5, 0x3C},  // 1957
    {0x0A, 0xB5, 0x4F}, {0x04, 0xB6, 0x45}, {0x4A, 0x57, 0x39}, {0x0A, 0x57, 0x4D},  // 1961
    {0x05, 0x26, 0x42}, {0x3E, 0x93, 0x35}, {0x0D, 0x95, 0x49}, {0x75, 0xAA, 0xBE},  // 1965
    {0x05, 0x6A, 0x51}, {0x09, 0x6D, 0x46}, {0x54, 0xAE, 0xBB}, {0x04, 0xAD, 0x4F},  // 1969
    {0x0A, 0x4D, 0x43}, {0x4D, 0x26, 0xB7}, {0x0D, 0x25, 0x4B}, {0x8D, 0x52, 0xBF},  // 1973
    {0x0B, 0x54, 0x52}, {0x0B, 0x6A, 0x47}, {0x69, 0x6D, 0x3C}, {0x09, 0x5B, 0x50},  // 1977
    {0x04, 0x9B, 0x45}, {0x4A, 0x4B, 0xB9}, {0x0A, 0x4B, 0x4D}, {0xAB, 0x25, 0xC2},  // 1981
    {0x06, 0xA5, 0x54}, {0x06, 0xD4, 0x49}, {0x6A, 0xDA, 0x3D}, {0x0A, 0xB6, 0x51},  // 1985
    {0x09, 0x57, 0x46}, {0x54, 0x97, 0xBB}, {0x04, 0x97, 0x4F}, {0x06, 0x4B, 0x44},  // 1989
    {0x36, 0xA5, 0x37}, {0x0E, 0xA5, 0x4A}, {0x86, 0xB2, 0xBF}, {0x05, 0xAC, 0x53},  // 1993
    {0x0A, 0xB6, 0x47}, {0x59, 0x36, 0xBC}, {0x09, 0x2E, 0x50}, {0x0C, 0x96, 0x45},  // 1997
    {0x4D, 0x4A, 0xB8}, {0x0D, 0x4A, 0x4C}, {0x0D, 0xA5, 0x41}, {0x25, 0xAA, 0xB6},  // 2001
    {0x05, 0x6A, 0x49}, {0x7A, 0xAD, 0xBD}, {0x02, 0x5D, 0x52}, {0x09, 0x2D, 0x47},  // 2005
    {0x5C, 0x95, 0xBA}, {0x0A, 0x95, 0x4E}, {0x0B, 0x4A, 0x43}, {0x4B, 0x55, 0x37},  // 2009
    {0x0A, 0xD5, 0x4A}, {0x95, 0x5A, 0xBF}, {0x04, 0xBA, 0x53}, {0x0A, 0x5B, 0x48},  // 2013
    {0x65, 0x2B, 0xBC}, {0x05, 0x2B, 0x50}, {0x0A, 0x93, 0x45}, {0x47, 0x4A, 0xB9},  // 2017
    {0x06, 0xAA, 0x4C}, {0x0A, 0xD5, 0x41}, {0x24, 0xDA, 0xB6}, {0x04, 0xB6, 0x4A},  // 2021
    {0x6A, 0x57, 0x3D}, {0x0A, 0x4E, 0x51}, {0x0D, 0x26, 0x46}, {0x5E, 0x93, 0x3A},  // 2025
    {0x0D, 0x53, 0x4D}, {0x05, 0xAA, 0x43}, {0x36, 0xB5, 0x37}, {0x09, 0x6D, 0x4B},  // 2029
    {0xB4, 0xAE, 0xBF}, {0x04, 0xAD, 0x53}, {0x0A, 0x4D, 0x48}, {0x6D, 0x25, 0xBC},  // 2033
    {0x0D, 0x25, 0x4F}, {0x0D, 0x52, 0x44}, {0x5D, 0xAA, 0x38}, {0x0B, 0x5A, 0x4C},  // 2037
    {0x05, 0x6D, 0x41}, {0x24, 0xAD, 0xB6}, {0x04, 0x9B, 0x4A}, {0x7A, 0x4B, 0xBE},  // 2041
    {0x0A, 0x4B, 0x51}, {0x0A, 0xA5, 0x46}, {0x5B, 0x52, 0xBA}, {0x06, 0xD2, 0x4E},  // 2045
    {0x0A, 0xDA, 0x42}, {0x35, 0x5B, 0x37}, {0x09, 0x37, 0x4B}, {0x84, 0x97, 0xC1},  // 2049
    {0x04, 0x97, 0x53}, {0x06, 0x4B, 0x48}, {0x66, 0xA5, 0x3C}, {0x0E, 0xA5, 0x4F},  // 2053
    {0x06, 0xB2, 0x44}, {0x4A, 0xB6, 0x38}, {0x0A, 0xAE, 0x4C}, {0x09, 0x2E, 0x42},  // 2057
    {0x3C, 0x97, 0x35}, {0x0C, 0x96, 0x49}, {0x7D, 0x4A, 0xBD}, {0x0D, 0x4A, 0x51},  // 2061
    {0x0D, 0xA5, 0x45}, {0x55, 0xAA, 0xBA}, {0x05, 0x6A, 0x4E}, {0x0A, 0x6D, 0x43},  // 2065
    {0x45, 0x2E, 0xB7}, {0x05, 0x2D, 0x4B}, {0x8A, 0x95, 0xBF}, {0x0A, 0x95, 0x53},  // 2069
    {0x0B, 0x4A, 0x47}, {0x6B, 0x55, 0x3B}, {0x0A, 0xD5, 0x4F}, {0x05, 0x5A, 0x45},  // 2073
    {0x4A, 0x5D, 0x38}, {0x0A, 0x5B, 0x4C}, {0x05, 0x2B, 0x42}, {0x3A, 0x93, 0xB6},  // 2077
    {0x06, 0x93, 0x49}, {0x77, 0x29, 0xBD}, {0x06, 0xAA, 0x51}, {0x0A, 0xD5, 0x46},  // 2081
    {0x54, 0xDA, 0xBA}, {0x04, 0xB6, 0x4E}, {0x0A, 0x57, 0x43}, {0x45, 0x27, 0x38},  // 2085
    {0x0D, 0x16, 0x4A}, {0x8E, 0x93, 0x3E}, {0x0D, 0x52, 0x52}, {0x0D, 0xAA, 0x47},  // 2089
    {0x66, 0xB5, 0x3B}, {0x05, 0x6D, 0x4F}, {0x04, 0xAE, 0x45}, {0x4A, 0x4E, 0xB9},  // 2093
    {0x0A, 0x2D, 0x4C}, {0x0D, 0x15, 0x41}, {0x2D, 0x92, 0xB5},  // 2097
    // clang-format on
}};

// Days before each Gregorian month in a common year.
constexpr std::array<int, 12> kDaysBeforeMonth = {0,   31,  59,  90,  120, 151,
                                                  181, 212, 243, 273, 304, 334};

constexpr std::array<char16_t, 10> kStems = {u'甲', u'乙', u'丙', u'丁', u'戊',
                                             u'己', u'庚', u'辛', u'壬', u'癸'};
constexpr std::array<char16_t, 12> kBranches = {u'子', u'丑', u'寅', u'卯', u'辰', u'巳',
                                                u'午', u'未', u'申', u'酉', u'戌', u'亥'};
constexpr std::array<char16_t, 12> kMonthNames = {u'正', u'二', u'三', u'四', u'五', u'六',
                                                  u'七', u'八', u'九', u'十', u'冬', u'腊'};
// Tens of the day for days above 10: 初 (unused), 十, 廿, 三. Day 20 is therefore 廿十.
constexpr std::array<char16_t, 4> kDayTens = {u'初', u'十', u'廿', u'三'};
constexpr std::array<char16_t, 10> kDayUnits = {u'一', u'二', u'三', u'四', u'五',
                                                u'六', u'七', u'八', u'九', u'十'};
constexpr std::array<char16_t, 7> kWeekdays = {u'日', u'一', u'二', u'三', u'四', u'五', u'六'};

constexpr char16_t kFallbackText[] = u"甲子年正月初一";

const YearRecord& RecordOf(int year) {
    return kLunarYears[year - kLunarFirstYear];
}

int LeapMonthOf(const YearRecord& r) {
    return r[0] >> 4;
}

// Length of physical month p (1..13).
int MonthLength(const YearRecord& r, int p) {
    const std::uint32_t bits = (static_cast<std::uint32_t>(r[0] & 0x0F) << 9) |
                               (static_cast<std::uint32_t>(r[1]) << 1) | (r[2] >> 7);
    return (bits >> (13 - p)) & 1 ? 30 : 29;
}

// Day of the Gregorian year (0-based) of the lunar new year.
int NewYearDayOfYear(const YearRecord& r) {
    const int month = (r[2] >> 5) & 0x03;
    const int day = r[2] & 0x1F;
    return month == 1 ? day - 1 : day + 30;
}

bool IsGregorianLeap(int year) {
    return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0;
}

bool IsRealDate(int year, int month, int day) {
    static constexpr std::array<int, 12> kLengths = {31, 28, 31, 30, 31, 30,
                                                     31, 31, 30, 31, 30, 31};
    if (month < 1 || month > 12 || day < 1) return false;
    const int length = kLengths[month - 1] + (month == 2 && IsGregorianLeap(year) ? 1 : 0);
    return day <= length;
}

// Walks forward from the new year of the record's year, u days.
LunarDay CountFromNewYear(const YearRecord& r, int year, int u) {
    const int leapMonth = LeapMonthOf(r);
    int m = 1;
    int p = 1;
    bool inLeap = false;
    int length = MonthLength(r, p);
    while (u >= length) {
        ++p;
        u -= length;
        if (m == leapMonth) {
            inLeap = !inLeap;
            if (!inLeap) ++m;
        } else {
            ++m;
        }
        length = MonthLength(r, p);
    }
    return {year, m, u + 1, inLeap};
}

// Walks back from the end of the record's year; l days before the next new year (l >= 1).
LunarDay CountBackFromYearEnd(const YearRecord& r, int year, int l) {
    const int leapMonth = LeapMonthOf(r);
    int p = leapMonth != 0 ? 13 : 12;
    int m = 12;
    bool inLeap = false;
    int length = MonthLength(r, p);
    while (l > length) {
        l -= length;
        --p;
        if (!inLeap) --m;
        if (m == leapMonth) inLeap = !inLeap;
        length = MonthLength(r, p);
    }
    return {year, m, length - l + 1, inLeap};
}

void AppendNumber(std::u16string& out, int value, int minDigits) {
    if (value < 0) {
        out += u'-';
        value = -value;
    }
    std::u16string digits;
    do {
        digits.insert(digits.begin(), static_cast<char16_t>(u'0' + value % 10));
        value /= 10;
    } while (value != 0);
    for (int n = static_cast<int>(digits.size()); n < minDigits; ++n) out += u'0';
    out += digits;
}

std::u16string DayName(int day) {
    std::u16string name;
    name += day <= 10 ? u'初' : kDayTens[day / 10];
    name += kDayUnits[(day - 1) % 10];
    return name;
}

}  // namespace

std::array<std::uint8_t, 3> LunarYearRecord(int year) {
    if (year < kLunarFirstYear || year > kLunarLastYear) return {};
    return RecordOf(year);
}

std::optional<LunarDay> LunarDate(int year, int month, int day) {
    if (year < kLunarFirstYear || year > kLunarLastYear) return std::nullopt;
    if (!IsRealDate(year, month, day)) return std::nullopt;
    const YearRecord& r = RecordOf(year);
    const int n = NewYearDayOfYear(r);
    // Every year divisible by 4 within 1901..2099 is a leap year.
    const int h = day + kDaysBeforeMonth[month - 1] - 1 + (month > 2 && year % 4 == 0 ? 1 : 0);
    if (h >= n) return CountFromNewYear(r, year, h - n);
    if (year == kLunarFirstYear) return std::nullopt;  // the table starts with 1901's new year
    return CountBackFromYearEnd(RecordOf(year - 1), year - 1, n - h);
}

std::u16string LunarText(int year, int month, int day) {
    const std::optional<LunarDay> lunar = LunarDate(year, month, day);
    if (!lunar) return kFallbackText;
    // 1984 is 甲子, the start of a cycle.
    const int k = lunar->year >= 1984 ? (lunar->year - 1984) % 60 : 60 - (1984 - lunar->year) % 60;
    std::u16string text;
    text += kStems[k % 10];
    text += kBranches[k % 12];
    text += u'年';
    text += kMonthNames[lunar->month - 1];
    text += u'月';
    text += DayName(lunar->day);
    return text;
}

std::u16string BuildCalendarLine(const LocalDateTime& now) {
    std::u16string line;
    AppendNumber(line, now.year, 4);
    line += u'年';
    AppendNumber(line, now.month, 1);
    line += u'月';
    AppendNumber(line, now.day, 1);
    line += u"日星期";
    line += kWeekdays[((now.weekday % 7) + 7) % 7];
    line += u"  ";
    line += LunarText(now.year, now.month, now.day);
    line += u"  ";
    AppendNumber(line, now.hour, 2);
    line += u':';
    AppendNumber(line, now.minute, 2);
    line += u':';
    AppendNumber(line, now.second, 2);
    return line;
}

LocalDateTime ReadLocalClock() {
    const std::time_t t = std::time(nullptr);
    std::tm tm{};
    if (localtime_r(&t, &tm) == nullptr) return {};
    return {tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday, tm.tm_wday,
            tm.tm_hour,        tm.tm_min,     tm.tm_sec};
}

std::u16string BuildCalendarLine() {
    return BuildCalendarLine(ReadLocalClock());
}

}  // namespace q5
