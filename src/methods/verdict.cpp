// SPDX-License-Identifier: MIT
// A series' verdict from its probabilities.
#include "methods/verdict.h"

#include <charconv>
#include <vector>

namespace methods {

namespace {

bool below(const std::optional<double>& p, double alpha) {
  return p && *p < alpha;
}

std::string year_text(double year) {
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, year);
  return std::string(digits, result.ptr);
}

std::string joined(const std::vector<std::string>& parts, const char* separator) {
  std::string text;
  for (const std::string& part : parts) {
    if (!text.empty()) text += separator;
    text += part;
  }
  return text;
}

// The words of a verdict's sentence in one language.
struct Words {
  const char* autocorrelation;
  const char* rising;
  const char* falling;
  const char* corrected;
  const char* change_after;
  const char* mean_shift;
  const char* variance_change;
  const char* none;
  const char* level_not_kept;
};

constexpr Words kPortuguese = {"autocorrelacao",
                               "tendencia crescente",
                               "tendencia decrescente",
                               " (corrigida da autocorrelacao)",
                               "mudanca apos ",
                               "alteracao da media",
                               "alteracao da variancia",
                               "nenhuma alteracao significativa",
                               "; nivel nao garantido (memoria longa provavel)"};
constexpr Words kEnglish = {"autocorrelation",
                            "rising trend",
                            "falling trend",
                            " (corrected for autocorrelation)",
                            "change after ",
                            "shift of the mean",
                            "change of the variance",
                            "no significant change",
                            "; level not kept (long memory likely)"};

std::string sentence(const Verdict& v, const Words& words) {
  std::vector<std::string> parts;
  if (v.autocorrelated) parts.emplace_back(words.autocorrelation);
  if (v.trend != 0) {
    std::string trend = v.trend > 0 ? words.rising : words.falling;
    if (v.trend_corrected) trend += words.corrected;
    parts.push_back(trend);
  }
  if (v.change) parts.push_back(words.change_after + year_text(*v.change_year));
  if (v.mean_shift) parts.emplace_back(words.mean_shift);
  if (v.variance_change) parts.emplace_back(words.variance_change);
  if (parts.empty()) return words.none;
  return joined(parts, ", ") + (v.level_not_kept ? words.level_not_kept : "");
}

}  // namespace

Verdict verdict_of(const VerdictInputs& in, double alpha) {
  Verdict v;
  v.autocorrelated = below(in.autocorrelation_p, alpha);
  if (below(in.trend_p, alpha) && in.trend_direction != 0.0) {
    v.trend = in.trend_direction > 0.0 ? 1 : -1;
    v.trend_corrected = v.autocorrelated;
  }
  v.change = below(in.change_p, alpha) && in.change_year.has_value();
  if (v.change) v.change_year = in.change_year;
  v.mean_shift = below(in.mean_p, alpha);
  v.variance_change = below(in.variance_p, alpha);
  v.level_not_kept = in.long_memory && (v.trend != 0 || v.change || v.mean_shift);
  return v;
}

std::string verdict_codes(const Verdict& v) {
  std::vector<std::string> codes;
  if (v.autocorrelated) codes.emplace_back("autocorrelated");
  if (v.trend != 0) codes.emplace_back(v.trend > 0 ? "trend_up" : "trend_down");
  if (v.change) codes.emplace_back("change");
  if (v.mean_shift) codes.emplace_back("mean_shift");
  if (v.variance_change) codes.emplace_back("variance_change");
  if (codes.empty()) codes.emplace_back("none");
  return joined(codes, ";");
}

std::string verdict_sentence(const Verdict& v) {
  return sentence(v, kPortuguese);
}

std::string verdict_sentence_english(const Verdict& v) {
  return sentence(v, kEnglish);
}

}  // namespace methods
