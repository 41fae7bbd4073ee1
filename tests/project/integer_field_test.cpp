// The rule of the integer fields of the window.
#include <gtest/gtest.h>

#include "project/integer_field.h"

namespace kestrova {
namespace {

TEST(IntegerField, DecimalIntegersBetweenBlanksIn32Bits) {
  struct Case {
    const char* text;
    bool ok;
    // Compared only when ok is true; the 0 in refused rows is filler.
    int32_t value;
  };
  // Both 32-bit limits pass and their neighbours one step beyond fail; the twenty nines overflow
  // even 64 bits.
  const Case cases[] = {
      {"0", true, 0},
      {"45", true, 45},
      {"-15", true, -15},
      {"+7", true, 7},
      {"  12\t", true, 12},
      {"007", true, 7},
      {"2147483647", true, 2147483647},
      {"-2147483648", true, INT32_MIN},
      {"", false, 0},
      {"   ", false, 0},
      {"abc", false, 0},
      {"12abc", false, 0},
      {"1 2", false, 0},
      {"-", false, 0},
      {"+-1", false, 0},
      {"1.5", false, 0},
      {"2147483648", false, 0},
      {"-2147483649", false, 0},
      {"99999999999999999999", false, 0},
  };
  for (const Case& c : cases) {
    // No row expects 99, so a write to v always shows.
    int32_t v = 99;
    EXPECT_EQ(parseIntegerField(c.text, v), c.ok) << '"' << c.text << '"';
    // Refused text must leave v untouched: "12abc" keeps 99, not a partial 12.
    EXPECT_EQ(v, c.ok ? c.value : 99) << '"' << c.text << '"';
  }
}

}  // namespace
}  // namespace kestrova
