// SPDX-License-Identifier: MIT
// How often the trend, change-point and homogeneity tests reject series that
// have no trend and no change but are serially correlated (size), and series
// with a trend or a step (power): exact Gaussian AR(1) series (the first
// value drawn from the stationary law), fractional Gaussian noise drawn
// exactly through the Cholesky factor of its autocovariance, Gaussian and
// log-normal marginals. Every cell's draws come from a seed fixed by the
// cell, so that a run repeats. Writes one CSV line per cell and method:
// process,parameter,marginal,n,effect,method,series,rejected_5,rejected_10.
// Usage: persistence_study SERIES [CELL...], a cell as
// PROCESS:PARAMETER:MARGINAL:N:EFFECT, e.g. ar1:0.4:normal:60:none,
// fgn:0.7:lognormal:100:trend; without cells, the whole grid.
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "methods/corrected_trend.h"
#include "methods/kendall_counts.h"
#include "methods/lag1_null.h"
#include "methods/long_memory.h"
#include "methods/pettitt.h"
#include "methods/prewhitening.h"
#include "methods/random_stream.h"
#include "methods/theil_sen.h"
#include "stats/randomness.h"

namespace {

struct Cell {
  std::string process;   // ar1 or fgn
  double parameter;      // phi, or the Hurst coefficient H
  std::string marginal;  // normal or lognormal
  int n;
  std::string effect;  // none, trend (1 sd over the record), step (1 sd at mid-record)
};

// Standard normal deviates by the Box-Muller transform of the permutations' stream.
class Normals {
 public:
  explicit Normals(std::uint64_t seed) : random_(seed) {}
  double next() {
    if (spare_) {
      const double v = *spare_;
      spare_.reset();
      return v;
    }
    const double u1 = (static_cast<double>(random_.next() >> 11) + 1.0) * 0x1p-53;
    const double u2 = static_cast<double>(random_.next() >> 11) * 0x1p-53;
    const double radius = std::sqrt(-2.0 * std::log(u1));
    spare_ = radius * std::sin(2.0 * M_PI * u2);
    return radius * std::cos(2.0 * M_PI * u2);
  }

 private:
  methods::RandomStream random_;
  std::optional<double> spare_;
};

// The lower Cholesky factor of fGn's autocovariance
// g(k) = (|k+1|^2H - 2|k|^2H + |k-1|^2H) / 2, unit variance.
std::vector<double> fgn_factor(int n, double h) {
  const auto g = [h](int k) {
    const double a = std::abs(k);
    return 0.5 * (std::pow(a + 1.0, 2 * h) - 2.0 * std::pow(a, 2 * h) +
                  std::pow(std::abs(a - 1.0), 2 * h));
  };
  std::vector<double> l(static_cast<std::size_t>(n * n), 0.0);
  for (int i = 0; i < n; ++i) {
    for (int j = 0; j <= i; ++j) {
      double sum = g(i - j);
      for (int k = 0; k < j; ++k)
        sum -= l[static_cast<std::size_t>(i * n + k)] * l[static_cast<std::size_t>(j * n + k)];
      l[static_cast<std::size_t>(i * n + j)] =
          i == j ? std::sqrt(sum) : sum / l[static_cast<std::size_t>(j * n + j)];
    }
  }
  return l;
}

// The log-normal marginal: exp(0.5 g), g standard normal (coefficient of
// variation 0.53, skewness 1.75, as annual flows of dry regions); "lognormal1"
// is exp(g) (skewness 6.2), a harder case.
constexpr double kLogSd = 0.5;

// One series of the cell with unit marginal variance before the marginal's transform.
std::vector<double> draw(const Cell& c, Normals& z, const std::vector<double>& factor) {
  const auto n = static_cast<std::size_t>(c.n);
  std::vector<double> x(n);
  if (c.process == "ar1") {
    const double phi = c.parameter;
    const double innovation = std::sqrt(1.0 - phi * phi);
    x[0] = z.next();
    for (std::size_t t = 1; t < n; ++t) x[t] = phi * x[t - 1] + innovation * z.next();
  } else {
    std::vector<double> e(n);
    for (double& v : e) v = z.next();
    for (std::size_t i = 0; i < n; ++i) {
      double sum = 0.0;
      for (std::size_t k = 0; k <= i; ++k) sum += factor[i * n + k] * e[k];
      x[i] = sum;
    }
  }
  // The effect in units of the Gaussian marginal's sd, then the marginal.
  for (std::size_t t = 0; t < n; ++t) {
    if (c.effect == "trend") x[t] += static_cast<double>(t) / static_cast<double>(n - 1);
    if (c.effect == "step" && t >= n / 2) x[t] += 1.0;
    if (c.marginal == "lognormal") x[t] = std::exp(kLogSd * x[t]);
    if (c.marginal == "lognormal1") x[t] = std::exp(x[t]);
  }
  return x;
}

// The null of Pettitt's K for m tie-free values, from `draws` random orders: the sorted K*.
std::vector<std::int64_t> pettitt_null(int m, int draws, std::uint64_t seed) {
  std::vector<std::int32_t> ranks(static_cast<std::size_t>(m));
  for (int i = 0; i < m; ++i) ranks[static_cast<std::size_t>(i)] = 2 * (i + 1);
  methods::RandomStream random(seed);
  std::vector<std::int64_t> k(static_cast<std::size_t>(draws));
  for (std::int64_t& value : k) {
    for (std::size_t i = ranks.size() - 1; i >= 1; --i) {
      std::swap(ranks[i], ranks[random.below(static_cast<std::uint32_t>(i + 1))]);
    }
    value = methods::pettitt_change(ranks)->statistic;
  }
  std::sort(k.begin(), k.end());
  return k;
}

// (1 + #{K* >= K}) / (B + 1).
double null_p(const std::vector<std::int64_t>& null, std::int64_t k) {
  const auto at = std::lower_bound(null.begin(), null.end(), k);
  return static_cast<double>(1 + (null.end() - at)) / static_cast<double>(null.size() + 1);
}

std::optional<double> mann_kendall_p(std::span<const double> x) {
  const methods::KendallCounts c = methods::kendall_trend_counts(x);
  const std::optional<double> z =
      methods::continuity_corrected_z(c.s, methods::mann_kendall_variance(c));
  if (!z) return std::nullopt;
  return methods::two_sided_normal_p(*z);
}

std::vector<float> as_floats(std::span<const double> x) {
  return std::vector<float>(x.begin(), x.end());
}

// A homogeneity test's normal p of the halves of x.
template <void (*Test)(const float[], std::int32_t, const float[], std::int32_t, std::int32_t&,
                       float&, float&)>
std::optional<double> halves_p(std::span<const double> x) {
  const std::vector<float> f = as_floats(x);
  const auto n = static_cast<std::int32_t>(f.size());
  const std::int32_t n1 = n / 2;
  std::int32_t asymptotic = 0;
  float statistic = 0.0f, alfap = 0.0f;
  Test(f.data(), n1, f.data() + n1, n - n1, asymptotic, statistic, alfap);
  if (asymptotic == 0) return std::nullopt;
  return static_cast<double>(alfap);
}

std::optional<double> lag1_p(std::span<const double> x) {
  const std::vector<float> f = as_floats(x);
  std::int32_t asymptotic = 0;
  float statistic = 0.0f, alfap = 0.0f;
  KendallTau(f.data(), static_cast<std::int32_t>(f.size() - 1), f.data() + 1, asymptotic, statistic,
             alfap);
  if (asymptotic == 0) return std::nullopt;
  return static_cast<double>(alfap);
}

double sen_slope(std::span<const double> x) {
  std::vector<float> positions(x.size());
  for (std::size_t t = 0; t < x.size(); ++t) positions[t] = static_cast<float>(t + 1);
  const std::vector<float> f = as_floats(x);
  return theil_sen_slope(positions, f);
}

using Method = std::function<std::optional<double>(std::span<const double>)>;

struct Nulls {
  std::map<int, std::vector<std::int64_t>> pettitt;  // by length
  const std::vector<std::int64_t>& of(int m) {
    auto at = pettitt.find(m);
    if (at == pettitt.end())
      at = pettitt.emplace(m, pettitt_null(m, 19'999, 1979u + static_cast<unsigned>(m))).first;
    return at->second;
  }
};

// p of the test of x pre-whitened with r against halves split at the middle of x.
template <void (*Test)(const float[], std::int32_t, const float[], std::int32_t, std::int32_t&,
                       float&, float&)>
std::optional<double> prewhitened_halves_p(std::span<const double> x) {
  return halves_p<Test>(methods::prewhitened(x, methods::lag1_correlation(x)));
}

// Pettitt's K of `y` against the null of its length.
std::optional<double> pettitt_p(Nulls& nulls, std::span<const double> y) {
  const auto c = methods::pettitt_change(methods::twice_mid_ranks(y));
  return null_p(nulls.of(static_cast<int>(y.size())), c->statistic);
}

// The larger p of BCPW and the AR(1)-corrected test with one rho clipped to [lowest, 0.95].
std::optional<double> both_p(std::span<const double> x, double lowest) {
  const std::optional<double> rho = methods::bias_corrected_ar1(x, lowest);
  if (!rho) return std::nullopt;
  const methods::KendallCounts y = methods::kendall_trend_counts(methods::prewhitened(x, *rho));
  const auto a = methods::continuity_corrected_z(y.s, methods::mann_kendall_variance(y));
  const methods::KendallCounts c = methods::kendall_trend_counts(x);
  const auto b = methods::continuity_corrected_z(
      c.s, methods::mann_kendall_variance(c) * methods::ar1_variance_factor(x.size(), *rho));
  if (!a || !b) return std::nullopt;
  return std::max(methods::two_sided_normal_p(*a), methods::two_sided_normal_p(*b));
}

std::vector<std::pair<std::string, Method>> methods_of(Nulls& nulls) {
  std::vector<std::pair<std::string, Method>> m;
  m.emplace_back("lag1", lag1_p);
  // The lag-1 test against the series' own permutation null (the CSV's exact p, else its
  // permutation p of 9999 draws).
  m.emplace_back("lag1_own_null", [](std::span<const double> x) {
    const std::vector<std::int32_t> ranks = methods::twice_mid_ranks(x);
    const std::optional<double> exact = methods::lag1_exact_p(ranks);
    return exact ? exact : std::optional<double>(methods::lag1_permutation_p(ranks, 9999));
  });
  m.emplace_back("mk", mann_kendall_p);
  // Not a test: "rejected" counts the series the long-memory note is given to (p 0 when it is).
  m.emplace_back("long_memory_note", [](std::span<const double> x) -> std::optional<double> {
    const auto fit = methods::long_memory_fit(x);
    if (!fit) return std::nullopt;
    return fit->long_memory ? 0.0 : 1.0;
  });
  m.emplace_back("hurst_above_0.6", [](std::span<const double> x) -> std::optional<double> {
    const auto fit = methods::long_memory_fit(x);
    if (!fit) return std::nullopt;
    return fit->hurst >= 0.6 ? 0.0 : 1.0;
  });
  m.emplace_back("hamed_rao", [](std::span<const double> x) {
    return methods::hamed_rao_trend(x, sen_slope(x)).p;
  });
  m.emplace_back("tfpw", [](std::span<const double> x) {
    return methods::trend_free_prewhitened_trend(x, sen_slope(x)).p;
  });
  m.emplace_back("pw",
                 [](std::span<const double> x) { return methods::prewhitened_trend(x).test.p; });
  // Pre-whitened only where the lag-1 test finds a correlation, as a two-stage user would.
  m.emplace_back("pw_when_lag1", [](std::span<const double> x) {
    const std::optional<double> lag = lag1_p(x);
    if (lag && *lag < 0.05) return methods::prewhitened_trend(x).test.p;
    return mann_kendall_p(x);
  });
  m.emplace_back("bcpw", [](std::span<const double> x) {
    return methods::bias_corrected_prewhitened_trend(x).test.p;
  });
  m.emplace_back("hr_ar1", [](std::span<const double> x) {
    return methods::ar1_corrected_trend(x, methods::kendall_trend_counts(x)).test.p;
  });
  m.emplace_back("both", [](std::span<const double> x) {
    return methods::persistent_trend(x, methods::kendall_trend_counts(x)).test.p;
  });
  m.emplace_back("both_rho_from_0", [](std::span<const double> x) { return both_p(x, 0.0); });
  m.emplace_back("both_scores", [](std::span<const double> x) {
    return both_p(methods::normal_scores(x), -methods::kLargestAr1);
  });
  m.emplace_back("pettitt_approx", [](std::span<const double> x) {
    const auto c = methods::pettitt_change(methods::twice_mid_ranks(x));
    return std::optional<double>(
        methods::pettitt_approximate_p(c->statistic, static_cast<std::int64_t>(x.size())));
  });
  m.emplace_back("pettitt_perm",
                 [&nulls](std::span<const double> x) { return pettitt_p(nulls, x); });
  m.emplace_back("pettitt_pw_perm", [&nulls](std::span<const double> x) {
    return pettitt_p(nulls, methods::prewhitened(x, methods::lag1_correlation(x)));
  });
  m.emplace_back("pettitt_pw_scores", [&nulls](std::span<const double> x) {
    const std::vector<double> s = methods::normal_scores(x);
    return pettitt_p(nulls, methods::prewhitened(s, methods::lag1_correlation(s)));
  });
  m.emplace_back("mean", halves_p<MannWhitney>);
  m.emplace_back("mean_pw", prewhitened_halves_p<MannWhitney>);
  m.emplace_back("mean_pw_scores", [](std::span<const double> x) {
    return prewhitened_halves_p<MannWhitney>(methods::normal_scores(x));
  });
  m.emplace_back("variance", halves_p<TVar>);
  m.emplace_back("variance_pw", prewhitened_halves_p<TVar>);
  m.emplace_back("variance_pw_scores", [](std::span<const double> x) {
    return prewhitened_halves_p<TVar>(methods::normal_scores(x));
  });
  return m;
}

std::uint64_t cell_seed(const Cell& c) {
  std::uint64_t h = 0xcbf29ce484222325ULL;
  const std::string key = c.process + ":" + std::to_string(c.parameter) + ":" + c.marginal + ":" +
                          std::to_string(c.n) + ":" + c.effect;
  for (const char ch : key) {
    h ^= static_cast<unsigned char>(ch);
    h *= 0x100000001b3ULL;
  }
  return h;
}

void run(const Cell& c, int series, Nulls& nulls) {
  const auto methods = methods_of(nulls);
  std::vector<int> at5(methods.size(), 0), at10(methods.size(), 0), valid(methods.size(), 0);
  Normals z(cell_seed(c));
  const std::vector<double> factor =
      c.process == "fgn" ? fgn_factor(c.n, c.parameter) : std::vector<double>();
  for (int s = 0; s < series; ++s) {
    const std::vector<double> x = draw(c, z, factor);
    for (std::size_t m = 0; m < methods.size(); ++m) {
      const std::optional<double> p = methods[m].second(x);
      if (!p) continue;
      ++valid[m];
      at5[m] += *p < 0.05;
      at10[m] += *p < 0.10;
    }
  }
  for (std::size_t m = 0; m < methods.size(); ++m) {
    std::printf("%s,%g,%s,%d,%s,%s,%d,%d,%d\n", c.process.c_str(), c.parameter, c.marginal.c_str(),
                c.n, c.effect.c_str(), methods[m].first.c_str(), valid[m], at5[m], at10[m]);
  }
  std::fflush(stdout);
}

std::optional<Cell> parse(const std::string& text) {
  Cell c;
  char process[16], marginal[16], effect[16];
  if (std::sscanf(text.c_str(), "%15[^:]:%lf:%15[^:]:%d:%15s", process, &c.parameter, marginal,
                  &c.n, effect) != 5) {
    return std::nullopt;
  }
  c.process = process;
  c.marginal = marginal;
  c.effect = effect;
  return c;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    std::fprintf(stderr,
                 "usage: persistence_study SERIES [PROCESS:PARAMETER:MARGINAL:N:EFFECT...]\n");
    return 2;
  }
  const int series = std::atoi(argv[1]);
  std::vector<Cell> cells;
  for (int a = 2; a < argc; ++a) {
    const std::optional<Cell> c = parse(argv[a]);
    if (!c) {
      std::fprintf(stderr, "persistence_study: not a cell: %s\n", argv[a]);
      return 2;
    }
    cells.push_back(*c);
  }
  if (cells.empty()) {
    for (const char* effect : {"none", "trend", "step"}) {
      for (const char* marginal : {"normal", "lognormal"}) {
        for (const int n : {30, 60, 100}) {
          for (const double phi : {0.0, 0.2, 0.4, 0.6})
            cells.push_back({"ar1", phi, marginal, n, effect});
          cells.push_back({"fgn", 0.7, marginal, n, effect});
        }
      }
    }
  }
  std::printf("process,parameter,marginal,n,effect,method,series,rejected_5,rejected_10\n");
  Nulls nulls;
  for (const Cell& c : cells) run(c, series, nulls);
}
