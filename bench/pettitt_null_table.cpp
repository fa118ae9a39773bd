// SPDX-License-Identifier: MIT
// Writes src/methods/pettitt_tie_free_table.cpp on standard output: the
// sorted null of every tie-free kind of 2 to kTieFreeMostValues values at
// kTieFreePermutations draws, drawn by the program's own routines and
// encoded as methods/pettitt_tie_free_nulls.h says. pettitt_test draws them
// all again and compares.
// Usage: pettitt_null_table > src/methods/pettitt_tie_free_table.cpp
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "methods/pettitt.h"
#include "methods/pettitt_tie_free_nulls.h"

int main() {
  std::printf(
      "// SPDX-License-Identifier: MIT\n"
      "// The sorted nulls of Pettitt's permutation p of tie-free series of 2 to %lld\n"
      "// values at %d draws (methods/pettitt_tie_free_nulls.h), written by\n"
      "// bench/pettitt_null_table.cpp from the program's own draws: do not edit.\n"
      "#include <array>\n#include <cstddef>\n\n"
      "#include \"methods/pettitt_tie_free_nulls.h\"\n\n"
      "namespace methods {\n\nnamespace {\n\n"
      "// The nulls one after another, from 2 values on.\n"
      "// clang-format off\n"
      "constexpr char kText[] =\n",
      static_cast<long long>(methods::kTieFreeMostValues), methods::kTieFreePermutations);
  constexpr std::size_t kLine = 90;
  std::vector<std::size_t> ends = {0, 0};
  std::size_t end = 0;
  for (std::int64_t n = 2; n <= methods::kTieFreeMostValues; ++n) {
    const methods::PettittKind kind =
        methods::pettitt_kind_of_groups(std::vector<std::int32_t>(static_cast<std::size_t>(n), 1));
    const std::vector<std::int64_t> sorted =
        methods::pettitt_sorted_null(kind, methods::kTieFreePermutations);
    const std::string code = methods::encoded_null(methods::counted_null(sorted));
    std::printf("    // %lld values\n", static_cast<long long>(n));
    for (std::size_t at = 0; at < code.size(); at += kLine) {
      std::printf("    \"%s\"%s\n", code.substr(at, kLine).c_str(),
                  n == methods::kTieFreeMostValues && at + kLine >= code.size() ? ";" : "");
    }
    end += code.size();
    ends.push_back(end);
  }
  std::printf("\n// Where the null of n values ends in kText, at place n.\n");
  std::printf("constexpr std::size_t kEnds[] = {");
  for (std::size_t i = 0; i < ends.size(); ++i) {
    std::printf("%s%zu", i % 10 == 0 ? "\n    " : " ", ends[i]);
    if (i + 1 < ends.size()) std::printf(",");
  }
  std::printf(
      "};\n// clang-format on\n\n"
      "constexpr std::array<std::string_view, std::size(kEnds)> codes() {\n"
      "  std::array<std::string_view, std::size(kEnds)> codes{};\n"
      "  for (std::size_t n = 2; n < codes.size(); ++n) {\n"
      "    codes[n] = std::string_view(kText + kEnds[n - 1], kEnds[n] - kEnds[n - 1]);\n"
      "  }\n"
      "  return codes;\n"
      "}\n"
      "constexpr std::array<std::string_view, std::size(kEnds)> kCodes = codes();\n\n"
      "}  // namespace\n\n"
      "std::span<const std::string_view> tie_free_null_codes() {\n"
      "  return kCodes;\n"
      "}\n\n"
      "}  // namespace methods\n");
  return 0;
}
