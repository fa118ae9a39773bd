// SPDX-License-Identifier: MIT
// The routines' scratch memory: arrays of nested scopes never overlap, an
// inner scope's arrays are given back first, memory outgrows its reserve
// when it must, the next call reuses the block sized once, and memory given
// back between calls (never under an open scope) leaves the next call whole.
#include "stats/workspace.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <numeric>
#include <vector>

namespace {

struct Span {
  const std::byte* begin;
  const std::byte* end;
};

bool overlap(Span a, Span b) {
  return a.begin < b.end && b.begin < a.end;
}

template <typename T>
Span span_of(const T* data, std::size_t count) {
  const auto* begin = reinterpret_cast<const std::byte*>(data);
  return {begin, begin + count * sizeof(T)};
}

TEST(Workspace, NestedArraysKeepTheirContents) {
  work::Scope outer(1000);
  // Far more than the reserve, so that new blocks are needed on the way.
  const std::vector<std::size_t> sizes = {10, 3000, 1 << 20, 7, 1 << 22, 100};
  std::vector<std::uint32_t*> arrays;
  std::vector<Span> spans;
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    std::uint32_t* a = outer.take<std::uint32_t>(sizes[i]);
    EXPECT_EQ(reinterpret_cast<std::uintptr_t>(a) % 64, 0u);
    std::iota(a, a + sizes[i], static_cast<std::uint32_t>(i * 1000));
    for (const Span& s : spans) ASSERT_FALSE(overlap(s, span_of(a, sizes[i])));
    arrays.push_back(a);
    spans.push_back(span_of(a, sizes[i]));
  }
  {
    work::Scope inner;
    std::uint64_t* b = inner.take<std::uint64_t>(1 << 21);
    for (const Span& s : spans) ASSERT_FALSE(overlap(s, span_of(b, 1 << 21)));
    std::fill(b, b + (1 << 21), ~std::uint64_t{0});
  }
  for (std::size_t i = 0; i < sizes.size(); ++i) {
    for (std::size_t k = 0; k < sizes[i]; ++k) {
      ASSERT_EQ(arrays[i][k], i * 1000 + k) << "array " << i << " item " << k;
    }
  }
}

TEST(Workspace, AnInnerScopeGivesItsArraysBack) {
  work::Scope outer;
  std::uint32_t* first = nullptr;
  {
    work::Scope inner;
    first = inner.take<std::uint32_t>(500);
  }
  work::Scope again;
  EXPECT_EQ(again.take<std::uint32_t>(500), first);
}

TEST(Workspace, TheNextCallReusesTheBlockSizedOnce) {
  const std::size_t count = std::size_t{3} << 20;
  {
    work::Scope call(work::bytes_for<std::uint32_t>(count));
    (void)call.take<std::uint32_t>(count);
    (void)call.take<std::uint32_t>(count);  // beyond the reserve: another block
  }
  work::Scope next_call(work::bytes_for<std::uint32_t>(count));
  const std::uint32_t* a = next_call.take<std::uint32_t>(count);
  const std::uint32_t* b = next_call.take<std::uint32_t>(count);
  // Both now fit one block, one after the other.
  EXPECT_EQ(b, a + count);
}

// Given back inside a scope, nothing moves: its arrays keep their contents.
// Given back between calls, the next call takes fresh memory and works alike.
TEST(Workspace, MemoryGivenBackOnlyBetweenCalls) {
  {
    work::Scope call;
    std::uint32_t* kept = call.take<std::uint32_t>(1000);
    std::iota(kept, kept + 1000, 0u);
    work::release_thread_memory();
    std::uint32_t* next = call.take<std::uint32_t>(1000);
    EXPECT_FALSE(overlap(span_of(kept, 1000), span_of(next, 1000)));
    std::vector<std::uint32_t> expected(1000);
    std::iota(expected.begin(), expected.end(), 0u);
    EXPECT_TRUE(std::equal(expected.begin(), expected.end(), kept));
  }
  work::release_thread_memory();
  work::release_thread_memory();  // twice, with nothing left: no harm
  work::Scope after(work::bytes_for<std::uint32_t>(1 << 20) + work::bytes_for<std::uint32_t>(16));
  std::uint32_t* a = after.take<std::uint32_t>(1 << 20);
  std::uint32_t* b = after.take<std::uint32_t>(16);
  a[(1 << 20) - 1] = 7;
  b[0] = 9;
  EXPECT_EQ(b, a + (1 << 20));
  EXPECT_EQ(a[(1 << 20) - 1], 7u);
}

}  // namespace
