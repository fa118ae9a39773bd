// A series' verdict from its probabilities.
#include "beyond/verdict.h"

#include <charconv>
#include <vector>

namespace beyond {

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

}  // namespace

Verdict verdict_of(const VerdictInputs& in, double alpha) {
  Verdict v;
  v.autocorrelated = below(in.autocorrelation_p, alpha);
  v.trend_corrected = v.autocorrelated;
  const std::optional<double>& trend_p = v.autocorrelated ? in.corrected_trend_p : in.trend_p;
  if (below(trend_p, alpha) && in.trend_direction != 0.0)
    v.trend = in.trend_direction > 0.0 ? 1 : -1;
  v.change = below(in.change_p, alpha) && in.change_year.has_value();
  if (v.change) v.change_year = in.change_year;
  v.mean_shift = below(in.mean_p, alpha);
  v.variance_change = below(in.variance_p, alpha);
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
  std::vector<std::string> parts;
  if (v.autocorrelated) parts.emplace_back("autocorrelacao");
  if (v.trend != 0) {
    std::string trend = v.trend > 0 ? "tendencia crescente" : "tendencia decrescente";
    if (v.trend_corrected) trend += " (corrigida da autocorrelacao)";
    parts.push_back(trend);
  }
  if (v.change) parts.push_back("mudanca apos " + year_text(*v.change_year));
  if (v.mean_shift) parts.emplace_back("alteracao da media");
  if (v.variance_change) parts.emplace_back("alteracao da variancia");
  if (parts.empty()) return "nenhuma alteracao significativa";
  return joined(parts, ", ");
}

}  // namespace beyond

namespace beyond {

std::string verdict_sentence_english(const Verdict& v) {
  std::vector<std::string> parts;
  if (v.autocorrelated) parts.emplace_back("autocorrelation");
  if (v.trend != 0) {
    std::string trend = v.trend > 0 ? "rising trend" : "falling trend";
    if (v.trend_corrected) trend += " (corrected for autocorrelation)";
    parts.push_back(trend);
  }
  if (v.change) parts.push_back("change after " + year_text(*v.change_year));
  if (v.mean_shift) parts.emplace_back("shift of the mean");
  if (v.variance_change) parts.emplace_back("change of the variance");
  if (parts.empty()) return "no significant change";
  return joined(parts, ", ");
}

}  // namespace beyond
