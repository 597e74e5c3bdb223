// Conversion of ISO date texts for the date extension of the JSON library.

#include <cstdlib>
#include <cstring>
#include <string>

#include "fljson/value.h"

#if !defined(FLJSON_EMBEDDED)
#include <boost/date_time/gregorian/gregorian_types.hpp>
#endif

namespace flJson {

namespace {

bool isCSpace(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// One "%<width>d" conversion as the C library's scanf does it: leading white space
// is skipped, the sign counts towards the width, at least one digit is needed.
// Written by hand because scanf follows the process locale, which Qt changes.
bool scanDecimal(const char*& p, const char* end, int width, int& out)
{
    while (p != end && isCSpace(*p))
        ++p;
    bool negative = false;
    if (p != end && (*p == '+' || *p == '-')) {
        negative = *p == '-';
        ++p;
        --width;
    }
    int digits = 0;
    int value = 0;
    while (width > 0 && p != end && *p >= '0' && *p <= '9') {
        value = value * 10 + (*p - '0');
        ++p;
        --width;
        ++digits;
    }
    if (digits == 0)
        return false;
    out = negative ? -value : value;
    return true;
}

bool scanLiteral(const char*& p, const char* end, char literal)
{
    if (p == end || *p != literal)
        return false;
    ++p;
    return true;
}

// Counts the fields of "%4d-%2d-%2dT%2d:%2d:%2d.%3dZ" that were read.
int scanIsoFields(const std::string& text, int fields[7])
{
    const char* p = text.c_str();
    const char* end = p + std::strlen(p);  // the C library would stop at a NUL
    static constexpr int widths[7] = {4, 2, 2, 2, 2, 2, 3};
    static constexpr char separators[7] = {'-', '-', 'T', ':', ':', '.', 'Z'};
    int count = 0;
    for (int i = 0; i < 7; ++i) {
        if (!scanDecimal(p, end, widths[i], fields[i]))
            break;
        ++count;
        if (!scanLiteral(p, end, separators[i]))
            break;
    }
    return count;
}

// Days from 1970-01-01 to the given proleptic Gregorian date (month 1..12).
long long daysFromCivil(long long year, long long month, long long day)
{
    year -= month <= 2 ? 1 : 0;
    const long long era = (year >= 0 ? year : year - 399) / 400;
    const long long yearOfEra = year - era * 400;
    const long long dayOfYear = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
    const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
    return era * 146097 + dayOfEra - 719468;
}

}  // namespace

bool parseIsoDate(const std::string& text, Int64& milliseconds)
{
    int f[7] = {0, 0, 0, 0, 0, 0, 0};
    if (scanIsoFields(text, f) < 6)
        return false;
    const int year = f[0], month = f[1], day = f[2], hours = f[3], minutes = f[4], seconds = f[5], fraction = f[6];

#if defined(FLJSON_EMBEDDED)
    // Like the C library's UTC conversion of a broken-down time: no calendar
    // checks, every field carries into the next unit (month 13 is January of the
    // next year, 30 February is 1 or 2 March).
    long long m = month - 1;
    const long long carry = m >= 0 ? m / 12 : -((11 - m) / 12);  // floor(m / 12)
    const long long y = year + carry;
    m -= carry * 12;
    const long long days = daysFromCivil(y, m + 1, 1) + (day - 1);
    const long long total = days * 86400 + static_cast<long long>(hours) * 3600 + static_cast<long long>(minutes) * 60 + seconds;
    milliseconds = total * 1000 + fraction;
    return true;
#else
    // The calendar library checks day, then month, then year, then the day within
    // that month, and throws std::out_of_range with its own texts.
    const boost::gregorian::greg_day checkedDay(static_cast<unsigned short>(day));
    const boost::gregorian::greg_month checkedMonth(static_cast<unsigned short>(month));
    const boost::gregorian::greg_year checkedYear(static_cast<unsigned short>(year));
    const boost::gregorian::date date(checkedYear, checkedMonth, checkedDay);
    const long long days = daysFromCivil(date.year(), date.month(), date.day());
    long long clock;
    if (hours < 0 || minutes < 0 || seconds < 0)
        clock = -(static_cast<long long>(std::abs(hours)) * 3600 + static_cast<long long>(std::abs(minutes)) * 60 + std::abs(seconds));
    else
        clock = static_cast<long long>(hours) * 3600 + static_cast<long long>(minutes) * 60 + seconds;
    milliseconds = (days * 86400 + clock) * 1000 + fraction;
    return true;
#endif
}

}  // namespace flJson
