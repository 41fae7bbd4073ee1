// List entries from arbitrary texts, as a hand-edited sequence file can
// hold them. parseListEntry is checked against a plain reading of the same
// rule in 128-bit arithmetic, and an entry made by formatListEntry from a
// name without "(" reads back as that name and number.
#include <cstdint>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "project/list_entry.h"

using namespace kestrova;

namespace {

struct Expected {
  std::string name;
  bool hasNumber = false;
  int64_t number = 0;
};

// A text ending with "(", an optional "-", digits, ")": the name before
// that last "(". Otherwise the name before the first "(". After it, "%d":
// blanks, a sign, digits, the value saturated to the 64-bit range.
std::size_t splitAt(std::string_view text) {
  std::size_t k = text.size();
  if (k > 0 && text[k - 1] == ')') {
    --k;
    std::size_t digits = 0;
    while (k > 0 && text[k - 1] >= '0' && text[k - 1] <= '9') --k, ++digits;
    if (digits > 0 && k > 0 && text[k - 1] == '-') --k;
    if (digits > 0 && k > 0 && text[k - 1] == '(') return k - 1;
  }
  return text.find('(');
}

Expected reference(std::string_view text) {
  Expected e;
  const std::size_t open = splitAt(text);
  e.name = std::string(text.substr(0, open));
  if (open == std::string_view::npos) return e;
  std::size_t i = open + 1;
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  while (i < text.size() && blank(text[i])) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
  __int128 value = 0;
  const __int128 limit = __int128{INT64_MAX} + 2;  // enough to know it saturates
  std::size_t digits = 0;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) {
    value = value * 10 + (text[i] - '0');
    if (value > limit) value = limit;
  }
  if (digits == 0) return e;
  e.hasNumber = true;
  if (negative) value = -value;
  if (value > INT64_MAX) value = INT64_MAX;
  if (value < INT64_MIN) value = INT64_MIN;
  e.number = static_cast<int64_t>(value);
  return e;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const ListEntry entry = parseListEntry(text);
  const Expected want = reference(text);
  FUZZ_CHECK(entry.name == want.name);
  FUZZ_CHECK(entry.hasNumber == want.hasNumber);
  if (want.hasNumber) FUZZ_CHECK(entry.number == want.number);
  if (!entry.hasNumber) FUZZ_CHECK(!entry.inInt32Range() && entry.numberOr(77) == 77);
  if (entry.inInt32Range()) FUZZ_CHECK(entry.numberOr(77) == entry.number32());

  // Any text as a clip name, "(" included, with the first four bytes (when
  // there are) as the number: the entry the window makes reads back whole.
  if (size >= 4) {
    const int32_t n = static_cast<int32_t>(uint32_t{data[0]} | uint32_t{data[1]} << 8 | uint32_t{data[2]} << 16 |
                                           uint32_t{data[3]} << 24);
    const std::string name(text);
    const ListEntry back = parseListEntry(formatListEntry(name, n));
    FUZZ_CHECK(back.name == name && back.hasNumber && back.inInt32Range() && back.number32() == n);
  }
  return 0;
}
