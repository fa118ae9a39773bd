// SPDX-License-Identifier: MIT
// The compiled-in nulls of tie-free kinds: their text form and its reading.
#include "methods/pettitt_tie_free_nulls.h"

#include <array>
#include <cstddef>

namespace methods {

namespace {

constexpr std::string_view kDigits =
    "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr std::uint32_t kGroup = 32;  // digits below end a number

// The place of each character among kDigits, -1 for any other.
constexpr std::array<std::int8_t, 256> digit_places() {
  std::array<std::int8_t, 256> places{};
  for (std::int8_t& p : places) p = -1;
  for (std::size_t i = 0; i < kDigits.size(); ++i) {
    places[static_cast<unsigned char>(kDigits[i])] = static_cast<std::int8_t>(i);
  }
  return places;
}
constexpr std::array<std::int8_t, 256> kPlaces = digit_places();

void put_number(std::string& out, std::uint32_t v) {
  while (v >= kGroup) {
    out.push_back(kDigits[kGroup + (v % kGroup)]);
    v /= kGroup;
  }
  out.push_back(kDigits[v]);
}

// The next number of `text` from `at`; none at its end or past 31 bits.
std::optional<std::int32_t> take_number(std::string_view text, std::size_t& at) {
  std::uint64_t v = 0;
  for (int shift = 0; at < text.size() && shift < 35; shift += 5) {
    const std::int8_t place = kPlaces[static_cast<unsigned char>(text[at++])];
    if (place < 0) return std::nullopt;
    v |= static_cast<std::uint64_t>(static_cast<std::uint32_t>(place) % kGroup) << shift;
    if (static_cast<std::uint32_t>(place) < kGroup) {
      if (v > 0x7fffffffU) return std::nullopt;
      return static_cast<std::int32_t>(v);
    }
  }
  return std::nullopt;
}

}  // namespace

CountedNull counted_null(std::span<const std::int64_t> sorted) {
  CountedNull null;
  const std::size_t b = sorted.size();
  for (std::size_t i = 0; i < b; ++i) {
    if (i == 0 || sorted[i] != sorted[i - 1]) {
      null.values.push_back(static_cast<std::int32_t>(sorted[i]));
      null.reaching.push_back(static_cast<std::int32_t>(b - i));
    }
  }
  null.values.shrink_to_fit();
  null.reaching.shrink_to_fit();
  return null;
}

std::string encoded_null(const CountedNull& null) {
  std::string out;
  const std::size_t m = null.values.size();
  put_number(out, static_cast<std::uint32_t>(m));
  for (std::size_t i = 0; i < m; ++i) {
    put_number(out, static_cast<std::uint32_t>(null.values[i] - (i > 0 ? null.values[i - 1] : 0)));
  }
  for (std::size_t i = 0; i < m; ++i) {
    put_number(
        out, static_cast<std::uint32_t>(null.reaching[i] - (i + 1 < m ? null.reaching[i + 1] : 0)));
  }
  return out;
}

std::optional<CountedNull> decoded_null(std::string_view text) {
  std::size_t at = 0;
  const std::optional<std::int32_t> m = take_number(text, at);
  if (!m || *m <= 0 || static_cast<std::size_t>(*m) > text.size()) return std::nullopt;
  const auto count = static_cast<std::size_t>(*m);
  CountedNull null;
  null.values.resize(count);
  null.reaching.resize(count);
  std::int64_t value = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<std::int32_t> step = take_number(text, at);
    if (!step || (i > 0 && *step == 0)) return std::nullopt;
    value += *step;
    if (value > 0x7fffffff) return std::nullopt;
    null.values[i] = static_cast<std::int32_t>(value);
  }
  std::vector<std::int32_t> draws(count);
  for (std::size_t i = 0; i < count; ++i) {
    const std::optional<std::int32_t> d = take_number(text, at);
    if (!d || *d == 0) return std::nullopt;
    draws[i] = *d;
  }
  if (at != text.size()) return std::nullopt;
  std::int64_t reaching = 0;
  for (std::size_t i = count; i-- > 0;) {
    reaching += draws[i];
    if (reaching > 0x7fffffff) return std::nullopt;
    null.reaching[i] = static_cast<std::int32_t>(reaching);
  }
  return null;
}

std::optional<CountedNull> tie_free_null(std::int64_t n, std::int32_t permutations) {
  const std::span<const std::string_view> codes = tie_free_null_codes();
  if (permutations != kTieFreePermutations || n < 2 ||
      n >= static_cast<std::int64_t>(codes.size())) {
    return std::nullopt;
  }
  return decoded_null(codes[static_cast<std::size_t>(n)]);
}

}  // namespace methods
