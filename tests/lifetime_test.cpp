/*
 * Moves a clock by hand to check when silence ends a Lifetime: seen() restarts the count, and a
 * living BusyMark holds off expiry.
 */
#include "app/lifetime.h"

#include <gtest/gtest.h>

namespace mirvalet {
namespace {

using std::chrono::milliseconds;

TEST(Lifetime, EndsOnlyAfterMoreThan45SecondsOfSilenceWhenNotBusy) {
  milliseconds now{1000000};
  Lifetime life([&] { return now; });
  now += milliseconds(45000);
  EXPECT_FALSE(life.expired()) << "exactly 45 s is not more than 45 s";
  now += milliseconds(1);
  EXPECT_TRUE(life.expired());
  life.seen();
  EXPECT_FALSE(life.expired());
  now += milliseconds(46000);
  {
    BusyMark mark(life);
    EXPECT_TRUE(life.busy());
    EXPECT_FALSE(life.expired());
    {
      BusyMark second(life);
      EXPECT_FALSE(life.expired());
    }
    EXPECT_FALSE(life.expired()) << "one PDF run still going";
  }
  // Marks do not restart the count, so the 46 silent seconds expire it at once.
  EXPECT_FALSE(life.busy());
  EXPECT_TRUE(life.expired());
}

}  // namespace
}  // namespace mirvalet
