#include "columns/date_text.h"

namespace {

// Days from 1970-01-01 to a day of the proleptic Gregorian calendar: the
// year is counted from 1 March, so that the leap day ends it, and split
// into 400-year eras of 146,097 days each.
int64_t days_from_civil(int64_t year, int64_t month, int64_t day) {
  year -= month <= 2;
  const int64_t era = (year >= 0 ? year : year - 399) / 400;
  const int64_t year_of_era = year - era * 400;
  const int64_t day_of_year = (153 * (month + (month > 2 ? -3 : 9)) + 2) / 5 + day - 1;
  const int64_t day_of_era = year_of_era * 365 + year_of_era / 4 - year_of_era / 100 + day_of_year;
  return era * 146097 + day_of_era - 719468;
}

bool is_leap_year(int64_t year) { return (year % 4 == 0 && year % 100 != 0) || year % 400 == 0; }

// Exactly n decimal digits at p (before end), as a number; -1 otherwise.
int64_t fixed_digits(const char *p, const char *end, int n) {
  if (end - p < n) return -1;
  int64_t value = 0;
  for (int i = 0; i < n; i++) {
    if (p[i] < '0' || p[i] > '9') return -1;
    value = value * 10 + (p[i] - '0');
  }
  return value;
}

// "YYYY-MM-DD" at p, a real day; the days from 1970-01-01.
const char *read_calendar_date(const char *p, const char *end, int64_t *days) {
  const int64_t year = fixed_digits(p, end, 4);
  if (year < 0 || end - p < 10 || p[4] != '-' || p[7] != '-') return nullptr;
  const int64_t month = fixed_digits(p + 5, end, 2);
  const int64_t day = fixed_digits(p + 8, end, 2);
  static const int month_days[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (month < 1 || month > 12 || day < 1) return nullptr;
  if (day > month_days[month - 1] + (month == 2 && is_leap_year(year))) return nullptr;
  *days = days_from_civil(year, month, day);
  return p + 10;
}

// "hh:mm", "hh:mm:ss" or "hh:mm:ss.fff" (any number of fraction digits) at
// p; the fraction of a day.
const char *read_clock_time(const char *p, const char *end, double *fraction) {
  const int64_t hours = fixed_digits(p, end, 2);
  if (hours < 0 || hours > 23 || end - p < 5 || p[2] != ':') return nullptr;
  const int64_t minutes = fixed_digits(p + 3, end, 2);
  if (minutes < 0 || minutes > 59) return nullptr;
  p += 5;
  double seconds = 0;
  if (p < end && *p == ':') {
    const int64_t whole = fixed_digits(p + 1, end, 2);
    if (whole < 0 || whole > 59) return nullptr;
    seconds = static_cast<double>(whole);
    p += 3;
    if (p < end && (*p == '.' || *p == ',')) {
      double scale = 0.1;
      const char *digits = ++p;
      for (; p < end && *p >= '0' && *p <= '9'; p++, scale /= 10) seconds += (*p - '0') * scale;
      if (p == digits) return nullptr;
    }
  }
  *fraction = (static_cast<double>(hours * 3600 + minutes * 60) + seconds) / 86400;
  return p;
}

// A zone designator: "Z", or an offset "+hh", "+hh:mm", "+hhmm" (or "-").
const char *skip_zone(const char *p, const char *end) {
  if (p < end && *p == 'Z') return p + 1;
  if (p >= end || (*p != '+' && *p != '-') || fixed_digits(p + 1, end, 2) < 0) return nullptr;
  p += 3;
  if (p < end && *p == ':') p++;
  if (p < end) {
    if (fixed_digits(p, end, 2) < 0) return nullptr;
    p += 2;
  }
  return p;
}

// A cell of type "d" holds an ISO 8601 date ("2023-03-15"), date and time
// ("2023-03-15T12:30:00.250", a space also standing for the "T") or time
// of day ("12:30"), which becomes the serial number that the workbook's
// date system gives it. A zone designator is passed over: the format's
// dates have no time zone, and the clock time as written is what the cell
// shows. A time alone is a fraction of a day, as a time cell holds it: in
// the 1900 system that is 31 December 1899, as times read there. The 1900
// system counts a 29 February 1900 that never was, so its days before
// 1 March 1900 are one lower than the days since 30 December 1899.
// Anything else (no real day, trailing text) is not a date.
bool parse_date_text(const char *text, int32_t length, int date1904, double *serial) {
  const char *p = text;
  const char *end = text + (length > 0 ? length : 0);
  int64_t days = 0;
  double fraction = 0;
  bool dated = false;
  if (end - p >= 10 && p[4] == '-') {
    p = read_calendar_date(p, end, &days);
    if (p == nullptr) return false;
    dated = true;
    if (p < end) {
      if (*p != 'T' && *p != ' ') return false;
      p = read_clock_time(p + 1, end, &fraction);
    }
  } else {
    p = read_clock_time(p, end, &fraction);
  }
  if (p != nullptr && p < end) p = skip_zone(p, end);
  if (p == nullptr || p != end) return false;
  if (!dated) {
    *serial = fraction;
    return true;
  }
  int64_t day_number;
  if (date1904) {
    day_number = days - days_from_civil(1904, 1, 1);
  } else {
    day_number = days - days_from_civil(1899, 12, 30);
    if (day_number < 61) day_number -= 1;
  }
  *serial = static_cast<double>(day_number) + fraction;
  return true;
}

}  // namespace
