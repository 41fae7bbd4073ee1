#include "project/list_entry.h"

namespace kestrova {

std::string formatListEntry(const std::string& name, int32_t number) {
  return name + "(" + std::to_string(number) + ")";
}

namespace {

// Where the final "(", optional "-", digits, ")" of `text` begins, or npos
// when the text does not end so.
std::size_t finalNumberStart(std::string_view text) {
  if (text.size() < 3 || text.back() != ')') return std::string_view::npos;
  std::size_t i = text.size() - 1;
  const std::size_t digitsEnd = i;
  while (i > 0 && text[i - 1] >= '0' && text[i - 1] <= '9') --i;
  if (i == digitsEnd || i == 0) return std::string_view::npos;
  if (text[i - 1] == '-') --i;
  if (i == 0 || text[i - 1] != '(') return std::string_view::npos;
  return i - 1;
}

}  // namespace

ListEntry parseListEntry(std::string_view text) {
  ListEntry e;
  // An entry formatted from a clip name that holds "(" itself, such as
  // "air(2)(100)", keeps its name whole: the number is the last one.
  const std::size_t last = finalNumberStart(text);
  std::size_t open = last != std::string_view::npos ? last : text.find('(');
  if (open == std::string_view::npos) {
    e.name = std::string(text);
    return e;
  }
  e.name = std::string(text.substr(0, open));
  std::size_t i = open + 1;
  // "%d" skips white space: space, \t, \n, \v, \f, \r.
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  std::size_t digitsStart = i;
  // Accumulate as a negative value to reach INT64_MIN; saturate beyond.
  int64_t value = 0;
  bool saturated = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    int digit = text[i] - '0';
    if (!saturated) {
      if (value < (INT64_MIN + digit) / 10) {
        saturated = true;
      } else {
        value = value * 10 - digit;
      }
    }
  }
  if (i == digitsStart) return e;  // no digits: no number
  e.hasNumber = true;
  if (saturated) {
    e.number = negative ? INT64_MIN : INT64_MAX;
  } else if (negative) {
    e.number = value;
  } else {
    e.number = (value == INT64_MIN) ? INT64_MAX : -value;
  }
  return e;
}

}  // namespace kestrova
