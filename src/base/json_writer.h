// A small JSON writer: objects, arrays, strings, numbers and literals,
// written in order into a string, two spaces of indent per level. Strings
// are escaped as JSON requires (quote, backslash, control characters); a
// byte sequence that is not UTF-8 becomes U+FFFD, so the output is always
// valid JSON whatever bytes a name holds.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace kestrova {

class JsonWriter {
 public:
  void beginObject();
  void endObject();
  void beginArray();
  void endArray();
  // The name of the next value inside an object.
  void key(std::string_view name);

  void value(std::string_view text);
  void value(const char* text) { value(std::string_view(text)); }
  void value(int64_t number);
  void value(uint64_t number);
  void value(int32_t number) { value(static_cast<int64_t>(number)); }
  void value(bool flag);
  // A finite number in the shortest form that reads back the same, with a
  // point whatever the locale; a value that is not finite is written as null.
  void value(double number);
  void null();

  // The text written so far, with a final line feed once complete.
  const std::string& text() const { return out_; }

 private:
  void beforeValue();
  void newline();

  std::string out_;
  struct Level {
    bool array = false;
    bool empty = true;
  };
  std::vector<Level> levels_;
  bool afterKey_ = false;
};

// `text` as a JSON string literal, quotes included.
std::string jsonQuoted(std::string_view text);

}  // namespace kestrova
