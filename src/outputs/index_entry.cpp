// SPDX-License-Identifier: MIT
// The index page's entry for one series' result.
#include "outputs/index_entry.h"

#include "analysis/findings.h"
#include "methods/verdict.h"

IndexEntry index_entry(const SeriesResult& result, Language language) {
  IndexEntry entry;
  entry.series = series_name(result);
  entry.title = result.title;
  entry.n = result.n;
  entry.n1 = result.n1.value_or(0);
  entry.first_year = result.first_year;
  entry.last_year = result.last_year;
  entry.status = result.status;
  if (result.analysed) {
    entry.outcomes = result.outcomes;
    entry.exact = result.exact;
    entry.test_verdicts = result.test_verdicts;
    entry.trend_slope = result.trend_slope;
    entry.change_year = result.findings.change_year;
    entry.verdict = methods::verdict_codes(result.findings.verdict);
    entry.verdict_text = result.findings.verdict_text.in(language);
    entry.network_p = network_p(result);
  }
  entry.message = result.message.in(language);
  for (const Phrase& warning : shown_warnings(result)) {
    entry.warnings.push_back(warning.in(language));
  }
  entry.picture = result.picture;
  return entry;
}
