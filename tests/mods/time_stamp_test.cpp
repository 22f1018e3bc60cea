// Local time stamps of statements and member rows, as strftime writes them.
#include <gtest/gtest.h>

#include <ctime>
#include <string>

#include "support/module_fixture.h"
#include "time_stamp.h"

namespace {

TEST(TimeStamp, WritesLocalTimeAsStrftimeDoes) {
  setenv("TZ", "Asia/Seoul", 1);
  tzset();
  // Seoul kept daylight saving time in 1987 and 1988: the seconds around
  // its changes, the epoch, years of other widths, a leap day.
  const time_t times[] = {0,          -1,          1700000000,  1700000000, 1700000001, 1700000000 + 120,
                          547138799,  547138800,   559839599,   559839600,  951782400,  253402300799,
                          253402300800, -62135596800, 4102444800};
  for (time_t when : times) {
    EXPECT_EQ(kvt::time_stamp(when), kvt::test::local_time_text(when, "%Y%m%d%H%M%S")) << when;
    EXPECT_EQ(kvt::month_of(when), kvt::test::local_time_text(when, "%m")) << when;
  }
}

}  // namespace
