/*
 * Checks the text form of a list entry, a name followed by a number in brackets, in both
 * directions: formatListEntry builds it and parseListEntry splits it again. The number is parsed
 * into 64 bits; numberOr then gives it as a 32-bit value, or the caller's fallback when there is
 * none or it does not fit.
 */
#include <gtest/gtest.h>

#include "project/list_entry.h"

namespace kestrova {
namespace {

TEST(ListEntry, FormatsNameAndNumber) {
  EXPECT_EQ(formatListEntry("intro", 45), "intro(45)");
  EXPECT_EQ(formatListEntry("MUET", 30), "MUET(30)");
  EXPECT_EQ(formatListEntry("a", -15), "a(-15)");
  EXPECT_EQ(formatListEntry("air(2)", 100), "air(2)(100)");
  EXPECT_EQ(formatListEntry("x", INT32_MIN), "x(-2147483648)");
}

// One text and its expected split. number is 64 bits wide because digits beyond that range are
// expected to stop at INT64_MAX or INT64_MIN; rows without a number expect 0.
struct ParseCase {
  const char* text;
  const char* name;
  bool hasNumber;
  int64_t number;
};

TEST(ListEntry, ParsesNameAndNumber) {
  const ParseCase cases[] = {
      {"intro(45)", "intro", true, 45},
      // A final "(digits)" gives the number; the name keeps its own "(".
      {"air(2)(100)", "air(2)", true, 100},
      {"air(2)(-15)", "air(2)", true, -15},
      {"f(a)(9)", "f(a)", true, 9},
      {"air(2)", "air", true, 2},
      // Otherwise the first "(" splits.
      {"air(2)( 100)", "air", true, 2},
      {"air(2)(100)x", "air", true, 2},
      {"air(2)(+100)", "air", true, 2},
      {"a(b(x)", "a", false, 0},
      {"pause", "pause", false, 0},
      {"", "", false, 0},
      {"a( -15)", "a", true, -15},
      {"a(\t+7)", "a", true, 7},
      {"a(12abc", "a", true, 12},  // no ")" needed, stops at a non-digit
      {"a(", "a", false, 0},
      {"a()", "a", false, 0},
      {"a(-)", "a", false, 0},
      {"a(x5)", "a", false, 0},
      {"(30)", "", true, 30},
      {"a(2147483647)", "a", true, INT32_MAX},
      {"a(-2147483648)", "a", true, INT32_MIN},
      {"a(99999999999999999999999)", "a", true, INT64_MAX},
      {"a(-99999999999999999999999)", "a", true, INT64_MIN},
  };
  for (const ParseCase& c : cases) {
    SCOPED_TRACE(c.text);
    ListEntry e = parseListEntry(c.text);
    EXPECT_EQ(e.name, c.name);
    EXPECT_EQ(e.hasNumber, c.hasNumber);
    EXPECT_EQ(e.number, c.number);
  }
}

TEST(ListEntry, NumbersOutsideThe32BitRangeFallBack) {
  EXPECT_EQ(parseListEntry("a(2147483647)").numberOr(100), INT32_MAX);
  // One above INT32_MAX still parses as a number, but numberOr returns the fallback 100.
  EXPECT_EQ(parseListEntry("a(2147483648)").numberOr(100), 100);
  EXPECT_EQ(parseListEntry("a(-2147483649)").numberOr(100), 100);
  EXPECT_EQ(parseListEntry("pause").numberOr(100), 100);
}

}  // namespace
}  // namespace kestrova
