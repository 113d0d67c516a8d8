// Arbitrary terminal input through the key decoder, pasted text included.
//
// Bytes 0 and 1 give the lengths of a prefix and of a pasted text; the rest of
// the input follows the paste. The prefix and the rest are any bytes; the
// pasted text is characters. The decoder must
// - hold a bounded number of bytes whatever it is fed, and never give more
//   keys than it was fed bytes;
// - give the pasted text back whole, in order and marked as pasted, however
//   the prefix left it (once its deadline has passed);
// - decode what follows the paste as a fresh decoder would.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include "platform/terminal/key_decoder.h"

namespace {

using Keys = std::vector<std::pair<uint16_t, bool>>;

constexpr std::size_t kHeldBound = 32;

void Check(bool ok) {
  if (!ok) std::abort();
}

// Feeds bytes one by one, checking the bound after each; then the keys.
Keys Feed(yard::KeyDecoder& d, const std::string& bytes, double now, std::size_t& fed) {
  Keys keys;
  for (char b : bytes) {
    d.feed(static_cast<uint8_t>(b), now);
    ++fed;
    Check(d.heldBytes() <= kHeldBound);
    while (d.hasKey()) {
      const bool pasted = d.nextIsPasted();
      keys.emplace_back(d.takeKey(), pasted);
    }
  }
  return keys;
}

Keys Settle(yard::KeyDecoder& d, double now) {
  d.timeout(now);
  Check(!d.inPaste() && d.heldBytes() == 0);
  Keys keys;
  while (d.hasKey()) {
    const bool pasted = d.nextIsPasted();
    keys.emplace_back(d.takeKey(), pasted);
  }
  return keys;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  std::size_t at = 2;
  const auto take = [&](std::size_t n) {
    n = std::min(n, size - at);
    std::string s(reinterpret_cast<const char*>(data + at), n);
    at += n;
    return s;
  };
  const std::string prefix = take(data[0]);
  std::string text = take(data[1]);
  for (char& c : text) c = static_cast<char>(' ' + static_cast<uint8_t>(c) % 95);
  const std::string rest = take(size);

  // Everything, arbitrary bytes as they come.
  {
    yard::KeyDecoder d;
    std::size_t fed = 0;
    const std::string all(reinterpret_cast<const char*>(data), size);
    std::size_t keys = Feed(d, all, 0, fed).size();
    keys += Settle(d, 1e6).size();
    Check(keys <= fed);
  }

  yard::KeyDecoder d;
  std::size_t fed = 0;
  Feed(d, prefix, 0, fed);
  Settle(d, 100);
  Keys pasted = Feed(d, "\x1b[200~" + text + "\x1b[201~", 200, fed);
  Check(!d.inPaste());
  Keys expected;
  for (char c : text) expected.emplace_back(static_cast<uint8_t>(c), true);
  Check(pasted == expected);

  Keys after = Feed(d, rest, 300, fed);
  for (const Keys& more = Settle(d, 400); const auto& k : more) after.push_back(k);
  yard::KeyDecoder fresh;
  std::size_t freshFed = 0;
  Keys alone = Feed(fresh, rest, 300, freshFed);
  for (const Keys& more = Settle(fresh, 400); const auto& k : more) alone.push_back(k);
  Check(after == alone);
  return 0;
}
