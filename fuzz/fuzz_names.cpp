// The name order on arbitrary texts. compareNames must be an order the
// listings can sort by: compare(a, a) is 0, compare(a, b) is
// -compare(b, a), results are -1, 0 or 1, and it is transitive; the shell
// sort then leaves every neighbouring pair in order and keeps the same
// names. The combo box order must be antisymmetric too.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "fuzz_check.h"
#include "project/name_order.h"

using namespace kestrova;

namespace {

// Splits the input into names at each 0xFF byte (a byte a name may hold
// too, so names with it come from the other bytes' mutations).
std::vector<std::string> splitNames(const uint8_t* data, std::size_t size) {
  std::vector<std::string> names(1);
  for (std::size_t i = 0; i < size; ++i) {
    if (data[i] == 0xFF)
      names.emplace_back();
    else
      names.back().push_back(static_cast<char>(data[i]));
  }
  return names;
}

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  std::vector<std::string> names = splitNames(data, size);
  if (names.size() > 64) names.resize(64);

  const std::size_t n = names.size();
  for (std::size_t i = 0; i < n; ++i) {
    FUZZ_CHECK(compareNames(names[i], names[i]) == 0);
    FUZZ_CHECK(compareIgnoringCase(names[i], names[i]) == 0);
    for (std::size_t j = i + 1; j < n; ++j) {
      const int ab = compareNames(names[i], names[j]);
      FUZZ_CHECK(ab == -1 || ab == 0 || ab == 1);
      FUZZ_CHECK(ab == -compareNames(names[j], names[i]));
      FUZZ_CHECK(sign(compareIgnoringCase(names[i], names[j])) == -sign(compareIgnoringCase(names[j], names[i])));
    }
  }
  // Transitivity over the first few names (all triples).
  const std::size_t t = std::min<std::size_t>(n, 12);
  for (std::size_t a = 0; a < t; ++a)
    for (std::size_t b = 0; b < t; ++b)
      for (std::size_t c = 0; c < t; ++c) {
        if (compareNames(names[a], names[b]) <= 0 && compareNames(names[b], names[c]) <= 0)
          FUZZ_CHECK(compareNames(names[a], names[c]) <= 0);
      }

  std::vector<std::string> sorted = names;
  shellSortNames(sorted);
  for (std::size_t i = 1; i < sorted.size(); ++i) FUZZ_CHECK(compareNames(sorted[i - 1], sorted[i]) <= 0);
  std::vector<std::string> a = names, b = sorted;
  std::sort(a.begin(), a.end());
  std::sort(b.begin(), b.end());
  FUZZ_CHECK(a == b);
  return 0;
}
