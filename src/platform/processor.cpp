// SPDX-License-Identifier: MIT
// The processor's features from the cpuid instruction and the system's
// saved register state from xgetbv (Intel's Software Developer's Manual,
// vol. 1, 14.3: detection of AVX2 support).
#include "platform/processor.h"

#if defined(__x86_64__) || defined(__i386__)
#include <cpuid.h>
#endif

namespace {

bool ask_for_avx2() {
#if defined(__x86_64__) || defined(__i386__)
  unsigned a = 0, b = 0, c = 0, d = 0;
  if (__get_cpuid(1, &a, &b, &c, &d) == 0) return false;
  constexpr unsigned kOsxsave = 1U << 27, kAvx = 1U << 28;
  if ((c & kOsxsave) == 0 || (c & kAvx) == 0) return false;
  unsigned low = 0, high = 0;
  __asm__("xgetbv" : "=a"(low), "=d"(high) : "c"(0));
  constexpr unsigned kSseAndAvxState = 0x6;
  if ((low & kSseAndAvxState) != kSseAndAvxState) return false;
  if (__get_cpuid_count(7, 0, &a, &b, &c, &d) == 0) return false;
  constexpr unsigned kAvx2 = 1U << 5;
  return (b & kAvx2) != 0;
#else
  return false;
#endif
}

}  // namespace

bool processor_has_avx2() {
  static const bool avx2 = ask_for_avx2();
  return avx2;
}
