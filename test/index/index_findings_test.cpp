// SPDX-License-Identifier: MIT
// The page's findings: the change year and verdict columns, the verdict's
// codes as row classes for its filters, the network's table at the level
// given, and the marks at that level.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "index/index_page.h"
#include "support/decided.h"

namespace {

IndexEntry entry(std::string series, double p, std::optional<double> change, std::string codes,
                 std::string sentence) {
  IndexEntry e;
  e.series = std::move(series);
  e.title = "T";
  e.n = 40;
  e.n1 = 20;
  e.outcomes = {TestOutcome{1, 1.0f, static_cast<float>(p)}, TestOutcome{1, 1.0f, 0.5f},
                TestOutcome{1, 1.0f, 0.5f}, TestOutcome{1, 1.0f, 0.5f}};
  e.network_p = {p, 0.5, 0.5, 0.5};
  e.change_year = change;
  e.verdict = std::move(codes);
  e.verdict_text = std::move(sentence);
  return e;
}

std::size_t count(const std::string& text, const std::string& what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(IndexFindings, ColumnsCodesAndNetwork) {
  const std::vector<IndexEntry> entries = {
      entry("a.txt", 0.001, 1898.0, "autocorrelated;change", "autocorrelacao, mudanca apos 1898"),
      entry("b.txt", 0.03, std::nullopt, "autocorrelated", "autocorrelacao"),
      entry("c.txt", 0.4, std::nullopt, "none", "nenhuma alteracao significativa"),
  };
  const std::string page = render_index_html(decided(entries));
  // The verdict whole, with nothing to show on hover.
  EXPECT_NE(page.find("<td data-v=\"1898\">1898</td><td class=\"verdict\">"
                      "autocorrelacao, mudanca apos 1898</td>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("verdict-autocorrelated verdict-change\">"), std::string::npos) << page;
  EXPECT_NE(page.find("verdict-none\">"), std::string::npos);
  EXPECT_NE(page.find("data-type=\"text\">Veredicto</th>"), std::string::npos);
  EXPECT_NE(page.find("id=\"only-verdict-change\""), std::string::npos);
  EXPECT_NE(page.find("body:has(#only-verdict-change:checked) #series tbody "
                      "tr:not(.verdict-change){display:none}"),
            std::string::npos);
  // Autocorrelation over 3 series at 5 %: 2 below it, 0.15 by chance; q = 0.003, 0.045, 0.4;
  // Walker's level 1 - 0.95^(1/3) = 0.0170 against 0.001.
  EXPECT_NE(page.find("<caption>Rede, nivel 5 %</caption>"), std::string::npos);
  EXPECT_NE(page.find("<tr><td>Autocorrelacao</td><td>3</td><td>2</td><td>0.150</td><td>2</td>"
                      "<td>0.00100</td><td>0.0170</td><td>significativo</td></tr>"),
            std::string::npos)
      << page;
  EXPECT_EQ(count(page, "<tbody>"), 1u + (page.find("id=\"failures\"") != std::string::npos) +
                                        (page.find("id=\"warnings\"") != std::string::npos));

  // At 1 %: one mark fewer, and the counts at that level.
  const std::string strict = render_index_html(decided(entries, 0.01), Language::portuguese, 0.01);
  EXPECT_EQ(count(strict, "class=\"sig\""), count(page, "class=\"sig\"") - 1);
  EXPECT_NE(strict.find("title=\"significativo a 1 %\""), std::string::npos);
  EXPECT_NE(strict.find("<tr><td>Autocorrelacao</td><td>3</td><td>1</td><td>0.0300</td><td>1</td>"),
            std::string::npos)
      << strict;
  EXPECT_NE(strict.find("Significativas a 1 %"), std::string::npos);
  EXPECT_NE(strict.find("abaixo de 1 %"), std::string::npos);
}

// One count per quantity: where a test's own verdict (by ALFAP, as the
// report gives it) and its network p (the exact p) fall on either side of the
// level, the row is marked by the verdict, and the head's count of
// significant series is the network table's, from the same p.
TEST(IndexFindings, HeadCountsAreTheNetworkTables) {
  std::vector<IndexEntry> entries = {
      entry("a.txt", 0.0501, std::nullopt, "none", "nenhuma alteracao significativa"),
      entry("b.txt", 0.001, std::nullopt, "autocorrelated", "autocorrelacao")};
  entries[0].exact.autocorrelation = 0.049;
  entries[0].network_p[0] = 0.049;
  const std::string page = render_index_html(decided(entries));
  EXPECT_EQ(count(page, "<tr class=\"sig-autocorrelation"), 1u) << page;
  EXPECT_NE(page.find("Significativas a 5 %: Autocorrelacao 2, Tendencia 0, Media 0, "
                      "Variancia 0.</p>"),
            std::string::npos)
      << page;
  EXPECT_NE(page.find("<tr><td>Autocorrelacao</td><td>2</td><td>2</td>"), std::string::npos);
}

}  // namespace
