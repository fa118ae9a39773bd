// SPDX-License-Identifier: MIT
// The index page: one row per entry in the given order, failed entries,
// significance marks, and no markup from any text of an entry.
#include "index/index_page.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <fstream>
#include <iterator>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include "support/decided.h"

namespace {

constexpr std::size_t kColumns = 23;  // # to N1, 4 tests x 3, the trend slope, change, verdict

IndexEntry analysed(std::string series, std::string title) {
  IndexEntry entry;
  entry.series = std::move(series);
  entry.title = std::move(title);
  entry.n = 30;
  entry.n1 = 15;
  entry.first_year = 1971;
  entry.last_year = 2000;
  entry.outcomes = {{{1, 0.5f, 0.6171f}, {1, -2.2f, 0.0278f}, {0, 9.0f, 0.0f}, {1, 1.0f, 0.3173f}}};
  entry.exact = {0.62, std::nullopt, 0.0401, 0.33};
  entry.network_p = {0.62, 0.0278, 0.0401, 0.33};  // the exact p, else the normal p
  entry.trend_slope = -1.25;
  entry.picture = entry.series + ".svg";
  return entry;
}

IndexEntry failed(std::string series, int status, std::string message) {
  IndexEntry entry;
  entry.series = std::move(series);
  entry.status = status;
  entry.message = std::move(message);
  entry.picture = "stale.svg";  // a failed series shows no picture even if one is named
  return entry;
}

std::size_t count(std::string_view text, std::string_view what) {
  std::size_t n = 0;
  for (std::size_t at = text.find(what); at != std::string_view::npos;
       at = text.find(what, at + what.size())) {
    ++n;
  }
  return n;
}

// The text between the first `open` from `from` on and the next `close`.
std::string_view between(std::string_view text, std::string_view open, std::string_view close,
                         std::size_t from = 0) {
  const std::size_t start = text.find(open, from);
  if (start == std::string_view::npos) return {};
  const std::size_t end = text.find(close, start + open.size());
  if (end == std::string_view::npos) return {};
  return text.substr(start + open.size(), end - start - open.size());
}

// The rows of the series table's body.
std::vector<std::string_view> series_rows(std::string_view page) {
  const std::string_view body =
      between(between(page, "<table id=\"series\">", "</table>"), "<tbody>\n", "</tbody>");
  std::vector<std::string_view> rows;
  for (std::size_t at = 0; at < body.size();) {
    const std::size_t end = body.find("</tr>\n", at);
    if (end == std::string_view::npos) break;
    rows.push_back(body.substr(at, end - at));
    at = end + 6;
  }
  return rows;
}

TEST(IndexPage, OneRowPerEntryInTheGivenOrder) {
  const std::vector<IndexEntry> entries = {analysed("z.txt", "Zeta"), failed("a.txt", 29, "gone"),
                                           analysed("m.txt", "Mu")};
  const std::string page = render_index_html(decided(entries));
  const std::vector<std::string_view> rows = series_rows(page);
  ASSERT_EQ(rows.size(), 3u);
  const char* files[] = {"z.txt", "a.txt", "m.txt"};
  for (std::size_t i = 0; i < rows.size(); ++i) {
    EXPECT_EQ(between(rows[i],
                      "<td class=\"file\" title=\"" + std::string(files[i]) +
                          "\"><div class=\"name\"><bdi>",
                      "</bdi>"),
              files[i]);
    EXPECT_EQ(between(rows[i], "<td data-v=\"", "\""), std::to_string(i + 1));
    // Every row has every cell, so that a column is the same index in each.
    EXPECT_EQ(count(rows[i], "<td"), kColumns) << rows[i];
  }
  EXPECT_NE(page.find("<p id=\"summary\">3 series; analisadas: 2; nao analisadas: 1; com avisos: "
                      "0. Significativas a 5 %: Autocorrelacao 0, Tendencia 2, Media 2, "
                      "Variancia 0.</p>"),
            std::string::npos)
      << page;
}

TEST(IndexPage, AnalysedRowShowsOutcomesAndThumbnail) {
  const std::vector<IndexEntry> entries = {analysed("rio 9.txt", "Rio 9")};
  const std::string page = render_index_html(decided(entries));
  const std::string row(series_rows(page).at(0));
  EXPECT_NE(
      row.find("<td class=\"picture\"><a href=\"rio%209.txt.svg\"><img src=\"rio%209.txt.svg\" "
               "alt=\"imagem de rio 9.txt\""),
      std::string::npos);
  EXPECT_NE(
      row.find(
          "<td class=\"status\" data-v=\"0\">analisada</td><td data-v=\"30\">30</td>"
          "<td class=\"years\" data-v=\"1971\">1971&ndash;<wbr>2000</td><td data-v=\"15\">15</td>"),
      std::string::npos);
  // Autocorrelation: nothing significant; probabilities in three
  // significant digits.
  EXPECT_NE(row.find("<td data-v=\"0.5\">0.500</td><td data-v=\"0.6171000003814697\">0.617</td>"
                     "<td data-v=\"0.62\">0.620</td>"),
            std::string::npos)
      << row;
  // Trend: ALFAP below 5 % marked; no exact p: an empty cell; then the slope
  // in four significant digits.
  EXPECT_NE(row.find(">0.0278<span class=\"mark\" title=\"significativo a 5 %\">*</span></td>"
                     "<td></td><td data-v=\"-1.25\">-1.25</td>"),
            std::string::npos);
  // Mean: without the approximation, (N) by the statistic (which may go below
  // it) and no ALFAP; the exact p is marked.
  EXPECT_NE(
      row.find("<td class=\"raw\" data-v=\"9\">9.000 <span class=\"exact-only\">(N)</span></td>"
               "<td></td><td class=\"sig\" data-v=\"0.0401\">0.0401<span class=\"mark\""),
      std::string::npos);
  EXPECT_EQ(count(row, "class=\"sig\""), 2u);
  // The row's classes, for the filters: trend and mean significant, falling.
  EXPECT_TRUE(row.starts_with("<tr class=\"sig-trend sig-mean falling\">")) << row;
}

TEST(IndexPage, MarksStrictlyBelowFivePercent) {
  struct Case {
    float alfap;
    std::optional<double> exact;
    std::size_t marks;
  };
  for (const Case c : {Case{0.05f, 0.05, 0}, Case{0.0499f, 0.0499, 2}, Case{0.9f, 0.001, 1},
                       Case{0.001f, std::nullopt, 1}}) {
    IndexEntry entry = analysed("s.txt", "S");
    entry.outcomes = {{{1, 0.0f, 1.0f}, {1, 0.0f, 1.0f}, {1, 0.0f, 1.0f}, {1, 1.0f, c.alfap}}};
    entry.exact = {std::nullopt, std::nullopt, std::nullopt, c.exact};
    const std::vector<IndexEntry> entries = {entry};
    const std::string page = render_index_html(decided(entries));
    EXPECT_EQ(count(series_rows(page).at(0), "class=\"sig\""), c.marks)
        << c.alfap << " " << c.exact.value_or(-1);
  }
}

TEST(IndexPage, NumbersWithSignificantDigitsNeverNegativeZero) {
  IndexEntry entry = analysed("s.txt", "S");
  entry.outcomes[0] = {1, -0.0004f, 0.0f};
  entry.exact = {0.00004999, 0.00005, std::nullopt, std::nullopt};
  entry.trend_slope = -0.0004356;
  const std::vector<IndexEntry> entries = {entry};
  const std::string row(series_rows(render_index_html(decided(entries))).at(0));
  EXPECT_NE(row.find(">0.000</td>"), std::string::npos) << row;
  EXPECT_EQ(row.find(">-0.000<"), std::string::npos) << row;
  EXPECT_NE(row.find("<td class=\"sig\" data-v=\"0\">0.00<span"), std::string::npos) << row;
  EXPECT_NE(row.find("<td class=\"sig\" data-v=\"4.999e-05\">5.00e-05<span"), std::string::npos);
  EXPECT_NE(row.find("<td class=\"sig\" data-v=\"5e-05\">5.00e-05<span"), std::string::npos);
  EXPECT_NE(row.find("<td data-v=\"-0.0004356\">-0.0004356</td>"), std::string::npos) << row;
}

TEST(IndexPage, FailedEntryShowsStatusAndMessage) {
  const std::vector<IndexEntry> entries = {
      failed("dados/falta.txt", 29, "hydrorand: severe (29): file not found, unit 1")};
  const std::string page = render_index_html(decided(entries));
  const std::string row(series_rows(page).at(0));
  EXPECT_TRUE(row.starts_with("<tr class=\"failed\">")) << row;
  EXPECT_NE(row.find("<td class=\"status\" data-v=\"29\"><a "
                     "href=\"#failed-1\">nao analisada (29)</a>"),
            std::string::npos);
  EXPECT_EQ(row.find("stale.svg"), std::string::npos);
  EXPECT_EQ(count(row, "<td></td>"), kColumns - 4);  // only #, file, title, status
  EXPECT_NE(
      page.find("<tr id=\"failed-1\"><td class=\"file\">dados/falta.txt</td><td>29</td>"
                "<td class=\"message\">hydrorand: severe (29): file not found, unit 1</td></tr>"),
      std::string::npos);
}

TEST(IndexPage, HostileTextsStayText) {
  const std::string hostile = "<script>alert(1)</script>&amp; \"><img src=x onerror=alert(2)>'";
  IndexEntry entry = analysed(hostile + ".txt", hostile);
  entry.picture = "javascript:alert(3)\"'.svg";
  const std::vector<IndexEntry> entries = {entry, failed(hostile, 59, hostile)};
  const std::string page = render_index_html(decided(entries));
  const std::string escaped =
      "&lt;script&gt;alert(1)&lt;/script&gt;&amp;amp; &quot;&gt;&lt;img src=x "
      "onerror=alert(2)&gt;&#39;";
  EXPECT_EQ(count(page, "<script"), 1u);  // the page's own
  EXPECT_EQ(count(page, "<img"), 1u);     // the one thumbnail
  EXPECT_EQ(page.find("javascript:"), std::string::npos);
  EXPECT_NE(page.find("href=\"javascript%3Aalert%283%29%22%27.svg\""), std::string::npos);
  EXPECT_EQ(page.find(hostile), std::string::npos);
  // File, title and their whole texts on hover, alt; the failed row's file
  // and its hover text; file and message of the failure.
  EXPECT_EQ(count(page, escaped), 9u);
}

TEST(IndexPage, NoEntries) {
  const std::string page = render_index_html({});
  EXPECT_TRUE(series_rows(page).empty());
  EXPECT_NE(
      page.find("<p id=\"summary\">0 series; analisadas: 0; nao analisadas: 0; com avisos: 0."),
      std::string::npos);
  EXPECT_NE(page.find("Nenhuma: todas as series foram analisadas."), std::string::npos);
}

TEST(IndexPage, NonFiniteNumbersShowAndSortLast) {
  IndexEntry entry = analysed("s.txt", "S");
  entry.outcomes[0].statistic = std::numeric_limits<float>::quiet_NaN();
  entry.outcomes[1].statistic = std::numeric_limits<float>::infinity();
  entry.first_year.reset();
  entry.last_year.reset();
  const std::vector<IndexEntry> entries = {entry};
  const std::string row(series_rows(render_index_html(decided(entries))).at(0));
  EXPECT_NE(row.find("<td>NaN</td><td data-v="), std::string::npos) << row;
  EXPECT_NE(row.find("<td>inf</td><td class=\"sig\" data-v="), std::string::npos) << row;
  EXPECT_NE(row.find("<td data-v=\"30\">30</td><td></td>"), std::string::npos) << row;
}

TEST(IndexPage, AThumbnailShowsAtLeast200PixelsWideOnHoverOrFocus) {
  const std::vector<IndexEntry> entries = {analysed("s.txt", "S")};
  const std::string page = render_index_html(decided(entries));
  const std::size_t width_at = page.find("\" width=\"");
  ASSERT_NE(width_at, std::string::npos);
  const double width = std::stod(page.substr(width_at + 9));
  const std::string rule = "td.picture a:hover img,td.picture a:focus img{transform:scale(";
  const std::size_t rule_at = page.find(rule);
  ASSERT_NE(rule_at, std::string::npos);
  const double scale = std::stod(page.substr(rule_at + rule.size()));
  EXPECT_GE(width * scale, 200.0) << width << " x " << scale;
}

TEST(IndexPage, SelfContained) {
  const std::vector<IndexEntry> entries = {analysed("s.txt", "S")};
  const std::string page = render_index_html(decided(entries));
  // Nothing loaded from elsewhere: only the thumbnail's relative link; and
  // the browser is told so (inline script and style, the pictures, no more).
  EXPECT_EQ(page.find("http:"), std::string::npos);
  EXPECT_EQ(page.find("https:"), std::string::npos);
  EXPECT_NE(page.find("<meta http-equiv=\"Content-Security-Policy\" content=\"default-src "
                      "'none'; script-src 'unsafe-inline'; style-src 'unsafe-inline'; img-src "
                      "'self' data: file:\">"),
            std::string::npos);
  EXPECT_EQ(page.find("src=\"/"), std::string::npos);
  EXPECT_EQ(count(page, "src=\""), 1u);
  EXPECT_LT(between(page, "<script>", "</script>").size(), 4096u);
  EXPECT_TRUE(
      page.starts_with("<!DOCTYPE html>\n<html lang=\"pt\">\n<head>\n<meta charset=\"utf-8\">"));
  EXPECT_TRUE(page.ends_with("</script>\n</body>\n</html>\n"));
}

// Warnings: a mark in the status cell linking to the series' list, whose
// texts it also holds for hovering; the row's class for the filter.
TEST(IndexPage, WarningsMarkedAndListed) {
  IndexEntry entry = analysed("s.txt", "S");
  entry.warnings = {"anos em falta: 1963-1964 (2 ao todo)", "valor <marcador>"};
  const std::vector<IndexEntry> entries = {analysed("a.txt", "A"), entry};
  const std::string page = render_index_html(decided(entries));
  const std::string row(series_rows(page).at(1));
  EXPECT_NE(row.find("<td class=\"status\" data-v=\"0\">analisada <a class=\"warn\" "
                     "href=\"#warnings-2\" title=\"anos em falta: 1963-1964 (2 ao todo)\n"
                     "valor &lt;marcador&gt;\">&#9888;&nbsp;2</a></td>"),
            std::string::npos)
      << row;
  EXPECT_TRUE(row.starts_with("<tr class=\"warned ")) << row;
  EXPECT_EQ(series_rows(page).at(0).find("warned"), std::string::npos);
  EXPECT_NE(page.find("<tr id=\"warnings-2\"><td class=\"file\">s.txt</td><td class=\"message\">"
                      "<ul><li>anos em falta: 1963-1964 (2 ao todo)</li><li>valor &lt;marcador&gt;"
                      "</li></ul></td></tr>"),
            std::string::npos);
  EXPECT_NE(page.find("com avisos: 1."), std::string::npos);
}

// Each filter is a check box and a style rule that hides the rows without
// its class; the rows carry the classes of their results.
TEST(IndexPage, FiltersByClass) {
  IndexEntry rising = analysed("r.txt", "R");
  rising.outcomes[1] = {1, 2.5f, 0.01f};
  IndexEntry empty_first = analysed("e.txt", "E");
  empty_first.n1 = 0;  // homogeneity not applicable: never significant
  empty_first.outcomes[2] = {1, 3.0f, 0.001f};
  const std::vector<IndexEntry> entries = {rising, empty_first, failed("f.txt", 29, "x")};
  const std::string page = render_index_html(decided(entries));
  for (const char* name : {"sig-autocorrelation", "sig-trend", "sig-mean", "sig-variance", "rising",
                           "falling", "warned", "failed"}) {
    const std::string id = std::string("only-") + name;
    EXPECT_NE(
        page.find("<input type=\"checkbox\" id=\"" + id + "\" data-row-class=\"" + name + "\">"),
        std::string::npos)
        << name;
    EXPECT_NE(page.find("body:has(#" + id + ":checked) #series tbody tr:not(." + name +
                        "){display:none}"),
              std::string::npos)
        << name;
  }
  const std::vector<std::string_view> rows = series_rows(page);
  EXPECT_TRUE(rows.at(0).starts_with("<tr class=\"sig-trend sig-mean rising\">")) << rows.at(0);
  EXPECT_TRUE(rows.at(1).starts_with("<tr class=\"sig-trend falling\">")) << rows.at(1);
  EXPECT_EQ(count(rows.at(1), "nao aplicavel (sub-serie vazia)"), 6u);
  EXPECT_TRUE(rows.at(2).starts_with("<tr class=\"failed\">"));
}

TEST(IndexPage, EnglishTexts) {
  IndexEntry entry = analysed("s.txt", "S");
  entry.warnings = {"missing years"};
  const std::vector<IndexEntry> entries = {entry, failed("f.txt", 29, "file not found")};
  const std::string page = render_index_html(decided(entries), Language::english);
  EXPECT_TRUE(page.starts_with("<!DOCTYPE html>\n<html lang=\"en\">"));
  for (const char* text :
       {">File</th>", ">Title</th>", ">exact p</th>", ">Trend</th>", ">analysed <a",
        "not analysed (29)", "with warnings: 1", ">Warnings</h2>", ">Series not analysed</h2>",
        "significant at 5 %", "data-filter-label=\"Filter by file or title: \"", "rising trend",
        // The statistic is z, the small sample's own marked by its symbol (the mean's
        // rank sum W); the normal approximation's probability is its p-value.
        ">z</th>", ">p-value</th>", "9.000 <span class=\"exact-only\">(W)</span>",
        "(W) for the rank sum of the first sub-series", "p-value: the two-sided p-value"}) {
    EXPECT_NE(page.find(text), std::string::npos) << text;
  }
  for (const char* text :
       {"Ficheiro", "analisada", "Avisos", "significativ", "exato", "ALFAP", "Stat.", "(N)"}) {
    EXPECT_EQ(page.find(text), std::string::npos) << text;
  }
}

// The style sheet and the script are the files beside the page's code, after
// their opening comments, byte for byte: the style first in its element (the
// row filters' rules follow it), the script the whole of its element.
TEST(IndexPage, StyleAndScriptAreTheirFiles) {
  const std::string page = render_index_html(decided(std::vector<IndexEntry>{analysed("s", "S")}));
  const auto body_of = [](const char* file) {
    std::ifstream in(std::string(HYDRORAND_EXAMPLES) + "/../src/index/" + file, std::ios::binary);
    const std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
    const std::size_t blank = text.find("\n\n");
    return blank == std::string::npos ? std::string() : text.substr(blank + 2);
  };
  const std::string style = body_of("page.css");
  const std::string script = body_of("page.js");
  ASSERT_GT(style.size(), 100u);
  ASSERT_GT(script.size(), 100u);
  EXPECT_NE(page.find("<style>\n" + style + "body:has(#only-"), std::string::npos);
  EXPECT_NE(page.find("<script>\n" + script + "</script>\n</body>"), std::string::npos);
}

}  // namespace
