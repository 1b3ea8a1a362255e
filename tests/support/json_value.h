// A small JSON reader for the tests: the whole text must be one JSON value (so a test
// that reads the listing's JSON also checks that any parser would take it whole).
#ifndef VANTRELS_TESTS_SUPPORT_JSON_VALUE_H
#define VANTRELS_TESTS_SUPPORT_JSON_VALUE_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace vantrels::testing {

struct JsonValue {
  enum class Type { NUL, BOOL, NUMBER, STRING, ARRAY, OBJECT };
  Type type = Type::NUL;
  bool boolean = false;
  std::string text;  // STRING: unescaped, UTF-8; NUMBER: as written
  std::vector<JsonValue> items;                // ARRAY
  std::map<std::string, JsonValue> members;    // OBJECT
  std::vector<std::string> order;              // OBJECT: the keys in written order

  // The member `key` (an empty null when there is none).
  const JsonValue& operator[](const std::string& key) const;
  bool Has(const std::string& key) const { return members.count(key) != 0; }
  int64_t Number() const { return std::stoll(text); }
};

// The value of the whole `text`, or nothing when it is not exactly one JSON value
// (surrounding white space allowed); *error says where it went wrong.
std::optional<JsonValue> ParseJson(const std::string& text, std::string* error = nullptr);

}  // namespace vantrels::testing

#endif  // VANTRELS_TESTS_SUPPORT_JSON_VALUE_H
