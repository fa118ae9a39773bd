// SPDX-License-Identifier: MIT
// Writes an index page of fixed entries, with a placeholder picture for each
// analysed one, into the folder named by its argument, and a list of what the
// page must show (expected.json) for the browser test to check it against.
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "index/html_text.h"
#include "index/index_page.h"
#include "support/decided.h"

namespace {

constexpr const char* kHostileTitle =
    "<script>window.hostileRan = true;</script> Caudal & \"medio\" <b>anual</b>";

IndexEntry analysed(std::string series, std::string title, std::int32_t n, float first_year,
                    std::array<TestOutcome, 4> outcomes, ExactPValues exact, double slope) {
  IndexEntry entry;
  entry.series = std::move(series);
  entry.title = std::move(title);
  entry.n = n;
  entry.n1 = n / 2;
  entry.first_year = first_year;
  entry.last_year = first_year + static_cast<float>(n - 1);
  entry.outcomes = outcomes;
  entry.exact = exact;
  entry.trend_slope = slope;
  entry.picture = std::filesystem::path(entry.series).filename().string() + ".svg";
  return entry;
}

// The entry with its verdict (codes and sentence), as the worker decides it.
IndexEntry with_verdict(IndexEntry entry, std::string codes, std::string sentence) {
  entry.verdict = std::move(codes);
  entry.verdict_text = std::move(sentence);
  return entry;
}

IndexEntry failed(std::string series, int status, std::string message) {
  IndexEntry entry;
  entry.series = std::move(series);
  entry.status = status;
  entry.message = std::move(message);
  return entry;
}

std::vector<IndexEntry> entries() {
  return {
      with_verdict(
          analysed("dados/precipitacao.txt", "Precipitacao anual (mm) - posto de exemplo", 40, 1961,
                   {{{1, 0.41f, 0.6818f},
                     {1, 1.12f, 0.2627f},
                     {1, -0.87f, 0.3843f},
                     {1, 0.36f, 0.7188f}}},
                   {0.6805, 0.2611, 0.3901, 0.7233}, 1.7325),
          "none", "nenhuma alteracao significativa"),
      // A long verdict: many findings at once.
      with_verdict(analysed("dados/caudal norte #2.txt", kHostileTitle, 25, 1976,
                            {{{1, 2.51f, 0.0121f},
                              {1, -2.10f, 0.0357f},
                              {1, 0.12f, 0.9045f},
                              {1, 2.33f, 0.0198f}}},
                            {0.0117, 0.0349, std::nullopt, 0.0204}, -3.25),
                   "autocorrelated;trend_down;mean_shift;variance_change",
                   "autocorrelacao, tendencia decrescente (corrigida da autocorrelacao), "
                   "alteracao da media, alteracao da variancia; nivel nao garantido "
                   "(memoria longa provavel)"),
      failed("dados/em-falta.txt", 29,
             "hydrorand: severe (29): file not found, unit 1, file dados/em-falta.txt"),
      analysed("dados/curta.txt", "Serie curta <10 anos> & sem aproximacao", 8, 2001,
               {{{0, 6.0f, 0.0f}, {0, 10.0f, 0.0f}, {0, 7.0f, 0.0f}, {0, 11.0f, 0.0f}}},
               {0.3861, 0.1087, 0.4857, 0.0286}, 0.5),
      analysed(
          "dados/Rio10.txt", "Escoamento anual (hm3), posto 10 - Rio", 60, 1931,
          {{{1, -0.05f, 0.9601f}, {1, 3.02f, 0.0025f}, {1, -2.71f, 0.0067f}, {1, -1.02f, 0.3077f}}},
          {std::nullopt, std::nullopt, std::nullopt, std::nullopt}, 12.5),
      failed("dados/ma.txt", 59, "hydrorand: severe (59): list-directed I/O syntax error, line 7"),
      analysed("dados/rio9.txt", "Escoamento anual (hm3), posto 9 - Rio", 12, 1990,
               {{{0, -4.0f, 0.0f}, {1, 0.62f, 0.5353f}, {0, 15.0f, 0.0f}, {0, 21.0f, 0.0f}}},
               {0.7324, 0.5371, 0.8182, 0.9307}, 0.0),
  };
}

// A small stand-in for a series picture: a frame, a line and the file name.
std::string placeholder_svg(const IndexEntry& entry) {
  return "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"320\" height=\"160\" "
         "viewBox=\"0 0 320 160\"><rect width=\"320\" height=\"160\" fill=\"#fff\" "
         "stroke=\"#888\"/><polyline fill=\"none\" stroke=\"#1f5fa8\" stroke-width=\"2\" "
         "points=\"10,120 60,80 110,100 160,40 210,90 260,60 310,70\"/><text x=\"10\" y=\"20\" "
         "font-size=\"12\">" +
         html_text(entry.series) + "</text></svg>\n";
}

// JSON string literal of UTF-8 text (the fixture's own texts).
std::string json_string(const std::string& text) {
  std::string out = "\"";
  for (const char c : text) {
    if (c == '"' || c == '\\') {
      out += '\\';
      out += c;
    } else if (static_cast<unsigned char>(c) < 0x20U) {
      char escaped[8];
      std::snprintf(escaped, sizeof escaped, "\\u%04x", static_cast<unsigned>(c));
      out += escaped;
    } else {
      out += c;
    }
  }
  return out + "\"";
}

void write_file(const std::filesystem::path& path, const std::string& text) {
  std::ofstream file(path, std::ios::binary);
  file << text;
  if (!file.flush()) throw std::runtime_error("cannot write " + path.string());
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::cerr << "usage: index_fixture DIR\n";
    return 2;
  }
  try {
    const std::filesystem::path dir = argv[1];
    std::filesystem::create_directories(dir);
    const std::vector<IndexEntry> rows = entries();
    std::string files, failures;
    for (const IndexEntry& entry : rows) {
      files += (files.empty() ? "" : ", ") + json_string(entry.series);
      if (entry.status != 0) {
        failures += (failures.empty() ? "" : ", ") + std::string("{\"file\": ") +
                    json_string(entry.series) + ", \"status\": " + std::to_string(entry.status) +
                    ", \"message\": " + json_string(entry.message) + "}";
      }
      if (!entry.picture.empty()) write_file(dir / entry.picture, placeholder_svg(entry));
    }
    write_file(dir / "index.html", render_index_html(decided(rows)));
    write_file(dir / "expected.json", "{\"files\": [" + files + "],\n \"failures\": [" + failures +
                                          "],\n \"hostile_title\": " + json_string(kHostileTitle) +
                                          "}\n");
  } catch (const std::exception& error) {
    std::cerr << "index_fixture: " << error.what() << '\n';
    return 1;
  }
  return 0;
}
