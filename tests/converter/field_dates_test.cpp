/*
 * Feeds fixed timestamps and percent patterns to fieldDateText and compares the whole returned
 * string, with one table for patterns and one for dates it must refuse.
 */
#include "field_dates.h"

#include <gtest/gtest.h>

// Every format of Publisher's list, on one date; the weekday comes from the calendar.
TEST(FieldDates, PublisherFormats) {
  const std::string saved = "2008-08-15T18:44:04Z";  // a Friday
  const std::pair<const char *, const char *> cases[] = {
      {"%m/%d/%y", "08/15/08"},
      {"%A, %B %d, %Y", "Friday, August 15, 2008"},
      {"%d %B, %Y", "15 August, 2008"},
      {"%d-%b-%y", "15-Aug-08"},
      {"%B, %y", "August, 08"},
      {"%m/%d/%y %I:%M:%S %p", "08/15/08 06:44:04 PM"},
      {"%H:%M", "18:44"},
      {"100%% %q", "100% %q"},
  };
  for (const auto &[format, shown] : cases) EXPECT_EQ(fieldDateText(format, saved), shown) << format;
}

TEST(FieldDates, MidnightNoonAndOldDates) {
  // Hours 0 and 12 both show as 12, so a bare hour modulo 12, giving 0, would fail here.
  EXPECT_EQ(fieldDateText("%A %I:%M %p", "2000-01-01T00:05:00Z"), "Saturday 12:05 AM");
  EXPECT_EQ(fieldDateText("%I %p", "2000-01-01T12:00:00Z"), "12 PM");
  EXPECT_EQ(fieldDateText("%A %Y", "1601-01-01T00:00:00Z"), "Monday 1601");
}

TEST(FieldDates, NoDateNoText) {
  // A missing time, month 13 or one character after the Z refuses the whole date.
  for (const char *date : {"", "2008-08-15", "2008-13-01T00:00:00Z", "2008-08-15T18:44:04Zx", "yesterday"})
    EXPECT_EQ(fieldDateText("%d/%m/%y", date), "") << date;
}
