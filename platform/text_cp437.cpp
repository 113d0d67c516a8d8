#include "platform/text_cp437.h"

#include <algorithm>
#include <utility>

#include "platform/tables.h"

namespace yard {

namespace {

// (Unicode, code) for the codes a typed character may give, sorted.
const std::vector<std::pair<char32_t, uint8_t>>& TypedCharacters() {
  static const std::vector<std::pair<char32_t, uint8_t>> table = [] {
    std::vector<std::pair<char32_t, uint8_t>> t;
    for (int code = 32; code < 256; ++code)
      if (code != 127) t.emplace_back(kCp437Unicode[code], static_cast<uint8_t>(code));
    std::sort(t.begin(), t.end());
    return t;
  }();
  return table;
}

template <typename Out>
void DecodeTyped(std::string_view utf8, Out&& out) {
  const auto& table = TypedCharacters();
  for (std::size_t i = 0; i < utf8.size();) {
    const unsigned char lead = static_cast<unsigned char>(utf8[i]);
    const int extra = lead < 0x80 ? 0 : lead >= 0xF0 ? 3 : lead >= 0xE0 ? 2 : lead >= 0xC0 ? 1 : -1;
    bool whole = extra >= 0 && i + static_cast<std::size_t>(extra) < utf8.size();
    for (int k = 1; whole && k <= extra; ++k) whole = (static_cast<unsigned char>(utf8[i + k]) & 0xC0) == 0x80;
    if (!whole) {
      ++i;  // a stray continuation byte or a cut sequence
      continue;
    }
    char32_t c = extra == 0 ? lead : lead & (0x3F >> extra);
    for (int k = 1; k <= extra; ++k) c = (c << 6) | (static_cast<unsigned char>(utf8[i + k]) & 0x3F);
    i += static_cast<std::size_t>(extra) + 1;
    auto it = std::lower_bound(table.begin(), table.end(), std::make_pair(c, uint8_t{0}));
    if (it != table.end() && it->first == c) out(it->second);
  }
}

}  // namespace

std::vector<uint8_t> TextToCp437(std::string_view utf8) {
  std::vector<uint8_t> out;
  DecodeTyped(utf8, [&](uint8_t code) { out.push_back(code); });
  return out;
}

void AppendCp437Keys(std::string_view utf8, std::vector<uint16_t>& keys) {
  DecodeTyped(utf8, [&](uint8_t code) { keys.push_back(code); });
}

std::string Cp437ToUtf8(std::string_view cp437) {
  std::string out;
  out.reserve(cp437.size());
  for (const char byte : cp437) {
    const uint8_t code = static_cast<uint8_t>(byte);
    // Code 0 draws as a blank, the same character as code 32's.
    AppendUtf8(out, code == 0 ? U'\0' : kCp437Unicode[code]);
  }
  return out;
}

void AppendUtf8(std::string& out, char32_t ch) {
  if (ch < 0x80) {
    out += static_cast<char>(ch);
  } else if (ch < 0x800) {
    out += static_cast<char>(0xC0 | (ch >> 6));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else if (ch < 0x10000) {
    out += static_cast<char>(0xE0 | (ch >> 12));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (ch >> 18));
    out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (ch & 0x3F));
  }
}

}  // namespace yard
