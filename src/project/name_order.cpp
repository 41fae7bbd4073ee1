/*
 * Orders names so that numbered ones follow the value of their number, with a plain
 * case-insensitive order beside it. compareNames sets the trailing digits apart, compares what
 * precedes them, then compares the digits as numbers; shellSortNames sorts by it.
 * compareIgnoringCase folds letters the same way but reads bytes as unsigned.
 */
#include "project/name_order.h"

#include <cstddef>
#include <utility>

namespace kestrova {

namespace {

bool isDigit(char c) { return c >= '0' && c <= '9'; }

char upperAscii(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

// Where the trailing digits of `name` begin.
std::size_t trailingDigitsStart(std::string_view name) {
  std::size_t p = name.size();
  while (p > 0 && isDigit(name[p - 1])) --p;
  return p;
}

// Compares two digit strings by their values, whatever their length.
int compareDigitValues(std::string_view a, std::string_view b) {
  // Leading zeros are dropped, so "007" equals "7", and "000" equals an absent number.
  std::size_t za = a.find_first_not_of('0');
  std::size_t zb = b.find_first_not_of('0');
  a = (za == std::string_view::npos) ? std::string_view() : a.substr(za);
  b = (zb == std::string_view::npos) ? std::string_view() : b.substr(zb);
  // Without leading zeros the longer string is the larger value, so nothing is converted and
  // nothing can overflow.
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  int c = a.compare(b);  // same length, digits only: byte order is value order
  return (c < 0) ? -1 : (c > 0 ? 1 : 0);
}

}  // namespace

int compareNames(std::string_view a, std::string_view b) {
  std::size_t pa = trailingDigitsStart(a);
  std::size_t pb = trailingDigitsStart(b);
  std::size_t m = pa < pb ? pa : pb;
  for (std::size_t i = 0; i < m; ++i) {
    auto ca = static_cast<signed char>(upperAscii(a[i]));
    auto cb = static_cast<signed char>(upperAscii(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (pa != pb) return pa < pb ? -1 : 1;
  // "clip9" and "clip10" share the prefix "clip", so 9 against 10 decides and "clip9" comes first.
  return compareDigitValues(a.substr(pa), b.substr(pb));
}

void shellSortNames(std::vector<std::string>& names) {
  const std::ptrdiff_t n = static_cast<std::ptrdiff_t>(names.size());
  std::ptrdiff_t gap = n;
  do {
    // Five names give the gaps 3, 2 and 1; an empty list gives 0 and the loop ends at once.
    gap = (gap + 1) / 2;
    for (std::ptrdiff_t i = gap; i < n; ++i) {
      for (std::ptrdiff_t j = i - gap; j >= 0 && compareNames(names[j], names[j + gap]) > 0; j -= gap) {
        std::swap(names[j], names[j + gap]);
      }
    }
  } while (gap > 1);
}

int compareIgnoringCase(std::string_view a, std::string_view b) {
  std::size_t m = a.size() < b.size() ? a.size() : b.size();
  for (std::size_t i = 0; i < m; ++i) {
    auto ca = static_cast<unsigned char>(upperAscii(a[i]));
    auto cb = static_cast<unsigned char>(upperAscii(b[i]));
    if (ca != cb) return ca < cb ? -1 : 1;
  }
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return 0;
}

}  // namespace kestrova
