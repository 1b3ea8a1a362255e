/*
 * Turns a JSON text into a tree of JsonValue by recursive descent. One cursor moves forward
 * through the text: the reader looks at the first byte of a value to pick its kind, and arrays and
 * objects call back into the same step for what they hold. A failure passes up as false through
 * every level, and the message recorded where it arose reaches the caller. The value must be read
 * first and the end of the text checked after it, so that trailing text is refused.
 */
#include "tests/support/json_value.h"

#include "platform/host/code_page_437.h"

namespace vantrels::testing {

namespace {

class Reader {
 public:
  explicit Reader(const std::string& text) : text_(text) {}

  bool Value(JsonValue* value) {
    Space();
    if (at_ >= text_.size()) return Fail("a value is missing");
    const char c = text_[at_];
    if (c == '{') return Object(value);
    if (c == '[') return Array(value);
    if (c == '"') {
      value->type = JsonValue::Type::STRING;
      return String(&value->text);
    }
    if (Word("true") || Word("false")) {
      value->type = JsonValue::Type::BOOL;
      value->boolean = c == 't';
      return true;
    }
    // Null stores nothing: each value handed in here is freshly constructed and keeps its initial
    // state.
    if (Word("null")) return true;
    return Number(value);
  }

  bool End() {
    Space();
    return at_ == text_.size() || Fail("text follows the value");
  }

  std::string error;

 private:
  // Only the first failure is kept, so the outer levels may call this again on the way up without
  // hiding the cause or its byte offset, which counts from 0.
  bool Fail(const std::string& what) {
    if (error.empty()) error = what + " at byte " + std::to_string(at_);
    return false;
  }

  void Space() {
    while (at_ < text_.size() && (text_[at_] == ' ' || text_[at_] == '\n' || text_[at_] == '\r' ||
                                  text_[at_] == '\t')) {
      ++at_;
    }
  }

  // The cursor moves only on a full match, so a failed try leaves it in place for the next one:
  // "tru" falls through to Number, which reports "no value".
  bool Word(const char* word) {
    const std::string w = word;
    if (text_.compare(at_, w.size(), w) != 0) return false;
    at_ += w.size();
    return true;
  }

  bool Number(JsonValue* value) {
    const size_t start = at_;
    if (at_ < text_.size() && text_[at_] == '-') ++at_;
    while (at_ < text_.size() && ((text_[at_] >= '0' && text_[at_] <= '9') || text_[at_] == '.' ||
                                  text_[at_] == 'e' || text_[at_] == 'E' || text_[at_] == '+' ||
                                  text_[at_] == '-')) {
      ++at_;
    }
    if (at_ == start) return Fail("no value");
    value->type = JsonValue::Type::NUMBER;
    // The number stays as spelled, so "1e3" is kept as those three characters and no digit is lost
    // to a conversion.
    value->text = text_.substr(start, at_ - start);
    return true;
  }

  bool Hex4(uint32_t* code) {
    if (at_ + 4 > text_.size()) return Fail("a \\u escape is cut short");
    *code = 0;
    for (int i = 0; i < 4; ++i) {
      const char h = text_[at_++];
      *code <<= 4;
      if (h >= '0' && h <= '9') *code |= h - '0';
      else if (h >= 'a' && h <= 'f') *code |= h - 'a' + 10;
      else if (h >= 'A' && h <= 'F') *code |= h - 'A' + 10;
      else return Fail("a \\u escape holds no hex digit");
    }
    return true;
  }

  bool String(std::string* out) {
    ++at_;  // the quote
    while (at_ < text_.size()) {
      // Unsigned, since with a signed char the bytes from 0x80 up would be negative and be refused
      // below as control bytes.
      const unsigned char c = static_cast<unsigned char>(text_[at_]);
      if (c == '"') {
        ++at_;
        return true;
      }
      if (c < 0x20) return Fail("a control byte stands in a string");
      if (c != '\\') {
        *out += static_cast<char>(c);
        ++at_;
        continue;
      }
      // A backslash as the last byte ends in the report of an unclosed string.
      if (++at_ >= text_.size()) break;
      const char e = text_[at_++];
      switch (e) {
        case '"': case '\\': case '/': *out += e; break;
        case 'b': *out += '\b'; break;
        case 'f': *out += '\f'; break;
        case 'n': *out += '\n'; break;
        case 'r': *out += '\r'; break;
        case 't': *out += '\t'; break;
        case 'u': {
          uint32_t code = 0;
          if (!Hex4(&code)) return false;
          if (code >= 0xD800 && code < 0xDC00) {
            uint32_t low = 0;
            if (!Word("\\u") || !Hex4(&low) || low < 0xDC00 || low > 0xDFFF) {
              return Fail("a surrogate stands alone");
            }
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
          }
          AppendUtf8(*out, static_cast<char32_t>(code));
          break;
        }
        default: return Fail("an unknown escape");
      }
    }
    return Fail("a string is not closed");
  }

  bool Array(JsonValue* value) {
    value->type = JsonValue::Type::ARRAY;
    ++at_;
    Space();
    if (at_ < text_.size() && text_[at_] == ']') {
      ++at_;
      return true;
    }
    for (;;) {
      value->items.emplace_back();
      // The reference holds during the call, because nested arrays grow their own items, not this
      // vector.
      if (!Value(&value->items.back())) return false;
      Space();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == ']') {
        ++at_;
        return true;
      }
      return Fail("an array is not closed");
    }
  }

  bool Object(JsonValue* value) {
    value->type = JsonValue::Type::OBJECT;
    ++at_;
    Space();
    if (at_ < text_.size() && text_[at_] == '}') {
      ++at_;
      return true;
    }
    for (;;) {
      Space();
      std::string key;
      if (at_ >= text_.size() || text_[at_] != '"' || !String(&key)) return Fail("a key is missing");
      Space();
      if (at_ >= text_.size() || text_[at_] != ':') return Fail("a colon is missing");
      ++at_;
      // Checked before members[key], which would otherwise hand back the earlier value to be read
      // over.
      if (value->members.count(key) != 0) return Fail("a key stands twice");
      value->order.push_back(key);
      if (!Value(&value->members[key])) return false;
      Space();
      if (at_ < text_.size() && text_[at_] == ',') {
        ++at_;
        continue;
      }
      if (at_ < text_.size() && text_[at_] == '}') {
        ++at_;
        return true;
      }
      return Fail("an object is not closed");
    }
  }

  const std::string& text_;
  size_t at_ = 0;
};

}  // namespace

const JsonValue& JsonValue::operator[](const std::string& key) const {
  // Static, so that the reference returned for an absent key stays valid and lookups can be
  // chained through it.
  static const JsonValue NOTHING;
  const auto found = members.find(key);
  return found == members.end() ? NOTHING : found->second;
}

// On success *error is left untouched; it may be null.
std::optional<JsonValue> ParseJson(const std::string& text, std::string* error) {
  Reader reader(text);
  JsonValue value;
  if (reader.Value(&value) && reader.End()) return value;
  if (error != nullptr) *error = reader.error;
  return std::nullopt;
}

}  // namespace vantrels::testing
