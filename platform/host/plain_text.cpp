#include "platform/host/plain_text.h"

#include "platform/host/shown_text.h"

namespace vantrels {

namespace {

constexpr uint8_t TAB = '\t';
constexpr uint8_t LINE_FEED = '\n';
constexpr uint8_t CARRIAGE_RETURN = '\r';
constexpr uint8_t DELETE = 0x7F;

}  // namespace

void PlainText::Put(std::string& out, char byte) {
  out += byte;
  wroteAny_ = true;
  atLineEnd_ = byte == '\n';
}

void PlainText::PutControl(std::string& out, uint8_t byte) {
  Put(out, '^');
  Put(out, byte == DELETE ? '?' : static_cast<char>(byte + 0x40));
}

void PlainText::Convert(const uint8_t* text, size_t count, bool hostText, std::string& out) {
  for (size_t i = 0; i < count; ++i) {
    const uint8_t byte = text[i];
    if (byte == 0) continue;
    if (heldReturn_) {
      heldReturn_ = false;
      if (byte == LINE_FEED) {
        Put(out, '\n');
        continue;
      }
      PutControl(out, CARRIAGE_RETURN);
    }
    if (byte == CARRIAGE_RETURN) {
      heldReturn_ = true;
    } else if (byte == TAB) {
      Put(out, '\t');
    } else if (byte < 0x20 || byte == DELETE) {
      PutControl(out, byte);  // a line feed of its own among them
    } else if (byte < 0x80) {
      Put(out, static_cast<char>(byte));
    } else if (hostText || names_ == NameBytes::RAW) {
      // Bytes as they are, shown as the host shows names: the whole stretch of upper
      // bytes at once, so that a UTF-8 character is read whole.
      size_t end = i + 1;
      while (end < count && text[end] >= 0x80) ++end;
      AppendShown(out, std::string_view(reinterpret_cast<const char*>(text + i), end - i));
      wroteAny_ = true;
      atLineEnd_ = false;
      i = end - 1;
    } else {
      AppendUtf8(out, CodePage437Character(byte));
      wroteAny_ = true;
      atLineEnd_ = false;
    }
  }
}

void PlainText::Finish(std::string& out) {
  if (heldReturn_) {
    heldReturn_ = false;
    PutControl(out, CARRIAGE_RETURN);
  }
  if (wroteAny_ && !atLineEnd_) Put(out, '\n');
}

}  // namespace vantrels
