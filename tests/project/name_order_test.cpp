#include <gtest/gtest.h>

#include <random>

#include "project/name_order.h"

namespace kestrova {
namespace {

using Names = std::vector<std::string>;

Names sorted(Names names) {
  shellSortNames(names);
  return names;
}

TEST(NameOrder, OrdersNamesAsListed) {
  EXPECT_EQ(sorted({"piste10", "Piste2", "piste1", "intro"}), (Names{"intro", "piste1", "Piste2", "piste10"}));
  EXPECT_EQ(sorted({"12", "9"}), (Names{"9", "12"}));
  EXPECT_EQ(sorted({"abcd", "abc10", "abc"}), (Names{"abc", "abc10", "abcd"}));
  EXPECT_EQ(sorted({"[test]", "zebra", "Yacht"}), (Names{"Yacht", "zebra", "[test]"}));
  EXPECT_EQ(sorted({"zoo", "été", "Abc", "12"}), (Names{"12", "été", "Abc", "zoo"}));
  EXPECT_EQ(sorted({}), Names{});
  EXPECT_EQ(sorted({"x"}), Names{"x"});
}

struct CompareCase {
  const char* a;
  const char* b;
  int expected;
};

TEST(NameOrder, ComparesPrefixThenTrailingNumber) {
  const std::string thirty = "a" + std::string(30, '9');
  const std::string thirtyOne = "a1" + std::string(30, '0');
  const std::string padded = "a" + std::string(40, '0') + "7";
  const CompareCase cases[] = {
      {"ABC", "abc", 0},
      {"a7", "a007", 0},
      {"a", "a0", 0},
      {"zebra", "Zebra", 0},
      {"", "", 0},
      {"", "0", 0},
      {"", "00", 0},
      {"", "a", -1},
      {"piste2", "piste10", -1},
      {"abc", "abc10", -1},   // no number counts 0
      {"abc10", "abcd", -1},  // shorter prefix first
      {"abcd", "abc", 1},
      {"12", "été", -1},  // digits only: empty prefix
      {"été", " ", -1},   // bytes 128-255 are negative
      {"été", "!", -1},
      {"Été", "ete", -1},
      {"a b", "ab", -1},   // space before letters
      {"a1b", "aab", -1},  // digits inside the prefix before letters
      {"zx", "_x", -1},    // "_" after the letters
      {"Yacht", "zebra", -1},
      {"zebra", "[test]", -1},
      {"Z", "a", 1},                            // compared as capitals: 'Z' > 'A'
      {"x1", "x 1", -1},                        // prefix "x" is shorter than "x "
      {thirty.c_str(), thirtyOne.c_str(), -1},  // 30 nines < 1 and 30 zeros
      {padded.c_str(), "a7", 0},
      {"a18446744073709551616", "a18446744073709551615", 1},  // past 64 bits
  };
  for (const CompareCase& c : cases) {
    SCOPED_TRACE(std::string(c.a) + " vs " + c.b);
    EXPECT_EQ(compareNames(c.a, c.b), c.expected);
    EXPECT_EQ(compareNames(c.b, c.a), -c.expected);
  }
}

TEST(NameOrder, EqualNamesKeepTheShellSortOrder) {
  // Gap 2 moves "a" before "A"; equal names are never exchanged afterwards,
  // so the result is not the stable order (A, a, b).
  EXPECT_EQ(sorted({"b", "A", "a"}), (Names{"a", "A", "b"}));
  EXPECT_EQ(sorted({"ABC", "abc"}), (Names{"ABC", "abc"}));
  EXPECT_EQ(sorted({"abc", "ABC"}), (Names{"abc", "ABC"}));
}

TEST(NameOrder, SortsAnyListIntoOrder) {
  std::mt19937 random(12345);
  const std::string alphabet = "aAbB0129 _[\xc3\xa9.";
  for (int n : {2, 3, 5, 8, 17, 100, 257}) {
    Names names;
    for (int i = 0; i < n; ++i) {
      std::string name;
      int len = static_cast<int>(random() % 6);
      for (int k = 0; k < len; ++k) name += alphabet[random() % alphabet.size()];
      names.push_back(name);
    }
    Names result = sorted(names);
    ASSERT_TRUE(std::is_permutation(result.begin(), result.end(), names.begin()));
    for (std::size_t i = 1; i < result.size(); ++i) {
      ASSERT_LE(compareNames(result[i - 1], result[i]), 0) << n << ": " << result[i - 1] << " / " << result[i];
    }
  }
}

TEST(NameOrder, CaseInsensitiveOrderOfTheSortedCombo) {
  EXPECT_EQ(compareIgnoringCase("abc", "ABC"), 0);
  EXPECT_LT(compareIgnoringCase("a01", "A1"), 0);
  EXPECT_LT(compareIgnoringCase("ab", "abc"), 0);
  EXPECT_LT(compareIgnoringCase("zebra", "été"), 0);  // bytes unsigned here
  EXPECT_GT(compareIgnoringCase("_", "Z"), 0);
}

}  // namespace
}  // namespace kestrova
