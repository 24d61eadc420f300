/*
 * Formats a UTC timestamp by a strftime-like pattern, independent of locale and time zone. The
 * date is first read into numbers and checked, then the pattern is copied character by character
 * with its conversions replaced.
 */
#include "field_dates.h"

#include <cstdio>

namespace {

const char *const MONTHS[] = {"January", "February", "March", "April", "May", "June", "July",
                              "August", "September", "October", "November", "December"};
const char *const DAYS[] = {"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday",
                            "Saturday"};

struct Civil {
  int year, month, day, hour, minute, second;
};

// The count must be 7 because %n is not counted; comparing it with the text's length rejects
// anything after the "Z". Second 60 passes, as a leap second.
bool readDate(const std::string &text, Civil &c) {
  char zone = 0;
  int used = 0;
  if (std::sscanf(text.c_str(), "%4d-%2d-%2dT%2d:%2d:%2d%c%n", &c.year, &c.month, &c.day, &c.hour,
                  &c.minute, &c.second, &zone, &used) != 7 ||
      zone != 'Z' || static_cast<size_t>(used) != text.size())
    return false;
  return c.month >= 1 && c.month <= 12 && c.day >= 1 && c.day <= 31 && c.hour < 24 &&
         c.minute < 60 && c.second < 61;
}

// 0 for Sunday (days from the civil date, proleptic Gregorian calendar).
int weekday(const Civil &c) {
  // Years start in March here, so a leap day falls at the end of its year.
  const long long y = c.year - (c.month <= 2 ? 1 : 0);
  // Rounds down for negative years: -1 gives -400 / 400 = -1, where plain division would give 0.
  const long long era = (y >= 0 ? y : y - 399) / 400;
  const long long yearOfEra = y - era * 400;
  // Days since 1 March: April is month 1, (153 + 2) / 5 = 31.
  const long long dayOfYear = (153 * (c.month + (c.month > 2 ? -3 : 9)) + 2) / 5 + c.day - 1;
  const long long dayOfEra = yearOfEra * 365 + yearOfEra / 4 - yearOfEra / 100 + dayOfYear;
  const long long days = era * 146097 + dayOfEra - 719468;  // since 1970-01-01, a Thursday
  // Day 0 gives 11 % 7 = 4, Thursday; 11 also keeps a negative remainder above zero. 2024-03-01 is
  // day 19783, remainder 1, so 12 % 7 = 5, Friday.
  return static_cast<int>(((days % 7) + 11) % 7);
}

void twoDigits(std::string &out, int n) {
  out += static_cast<char>('0' + n / 10 % 10);
  out += static_cast<char>('0' + n % 10);
}

}  // namespace

std::string fieldDateText(const std::string &format, const std::string &date) {
  Civil c{};
  if (!readDate(date, c)) return {};
  std::string out;
  for (size_t i = 0; i < format.size(); ++i) {
    // A lone '%' at the end is copied as it is.
    if (format[i] != '%' || i + 1 == format.size()) {
      out += format[i];
      continue;
    }
    switch (format[++i]) {
    case 'd': twoDigits(out, c.day); break;
    case 'm': twoDigits(out, c.month); break;
    case 'y': twoDigits(out, c.year % 100); break;
    case 'Y': out += std::to_string(c.year); break;
    case 'B': out += MONTHS[c.month - 1]; break;
    case 'b': out.append(MONTHS[c.month - 1], 3); break;
    case 'A': out += DAYS[weekday(c)]; break;
    case 'H': twoDigits(out, c.hour); break;
    // Hours 0 and 12 both show as 12, and 13 as 01.
    case 'I': twoDigits(out, c.hour % 12 == 0 ? 12 : c.hour % 12); break;
    case 'M': twoDigits(out, c.minute); break;
    case 'S': twoDigits(out, c.second); break;
    case 'p': out += c.hour < 12 ? "AM" : "PM"; break;
    case '%': out += '%'; break;
    // An unknown conversion stays in the text, percent sign included.
    default: out += '%'; out += format[i]; break;
    }
  }
  return out;
}
