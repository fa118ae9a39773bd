// The series picture: one function per element, all positions through the
// scales of the two panels.
//
// A long series is thinned per pixel column to its first, lowest, highest
// and last point (the M4 aggregation of Jugel, Jerzak, Hackenbroich and
// Markl, "M4: a visualization-oriented time series data aggregation", VLDB
// 2014), which draws the same pixels as the whole line.
#include "plot/series_picture.h"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdio>
#include <limits>
#include <optional>
#include <string>
#include <vector>

#include "plot/scale.h"
#include "plot/svg.h"
#include "plot/theil_sen.h"

namespace {

constexpr double kWidth = 960.0;
constexpr double kHeight = 620.0;

struct Frame {
  double left;
  double top;
  double width;
  double height;
  double right() const { return left + width; }
  double bottom() const { return top + height; }
};

constexpr Frame kMain{70.0, 90.0, 600.0, 300.0};
constexpr Frame kLag{730.0, 90.0, 200.0, 200.0};

constexpr const char* kInk = "#222222";
constexpr const char* kGrid = "#e4e4e4";
constexpr const char* kSeriesColour = "#1f4e9a";
constexpr const char* kSplitColour = "#d62728";
constexpr const char* kMeanColour = "#e08a00";
constexpr const char* kTrendColour = "#7b3fa0";

// Series drawn point by point up to this many points; thinned beyond.
constexpr std::size_t kFullDetailPoints = 1200;
// Markers on every point up to this many points; beyond, only on points
// that stand alone between missing years.
constexpr std::size_t kAllMarkersPoints = 400;
// Lag-1 pairs drawn one by one up to this many; beyond, as filled cells.
constexpr std::size_t kLagPointsDrawn = 1500;
constexpr double kLagCell = 2.0;

// The level of the verdicts, compared as the readable report compares it.
constexpr float kLevel = 0.05f;

struct Point {
  std::size_t index;  // record
  double year;
  double value;
};

// The records whose year and value are both finite, in record order.
std::vector<Point> drawable_points(const SeriesPicture& p) {
  std::vector<Point> points;
  const std::size_t n = std::min(p.years.size(), p.values.size());
  for (std::size_t i = 0; i < n; ++i) {
    if (std::isfinite(p.years[i]) && std::isfinite(p.values[i])) {
      points.push_back({i, p.years[i], p.values[i]});
    }
  }
  return points;
}

// Mean and standard deviation (divisor n - 1; 0 for one value) of one
// sub-series, over the years it spans.
struct SubSeries {
  double first_year;
  double last_year;
  double mean;
  double deviation;
};

std::optional<SubSeries> sub_series(const std::vector<Point>& points, std::size_t begin,
                                    std::size_t end) {
  double sum = 0.0;
  std::size_t count = 0;
  SubSeries s{std::numeric_limits<double>::infinity(), -std::numeric_limits<double>::infinity(),
              0.0, 0.0};
  for (const Point& q : points) {
    if (q.index < begin || q.index >= end) continue;
    sum += q.value;
    ++count;
    s.first_year = std::min(s.first_year, q.year);
    s.last_year = std::max(s.last_year, q.year);
  }
  if (count == 0) return std::nullopt;
  s.mean = sum / static_cast<double>(count);
  double squares = 0.0;
  for (const Point& q : points) {
    if (q.index >= begin && q.index < end) squares += (q.value - s.mean) * (q.value - s.mean);
  }
  if (count > 1) s.deviation = std::sqrt(squares / static_cast<double>(count - 1));
  return s;
}

// Everything the elements are drawn from, computed once.
struct Layout {
  std::vector<Point> points;
  std::optional<SubSeries> first;
  std::optional<SubSeries> second;
  std::optional<double> split_year;  // where the split line stands
  TheilSenLine trend;
  LinearScale x{0, 1, 0, 1};
  LinearScale y{0, 1, 0, 1};
  Ticks x_ticks;
  Ticks y_ticks;
};

Layout lay_out(const SeriesPicture& p) {
  Layout l;
  l.points = drawable_points(p);
  const std::size_t n = std::min(p.years.size(), p.values.size());
  const std::size_t n1 = static_cast<std::size_t>(std::clamp<std::int64_t>(p.n1, 0, n));
  l.first = sub_series(l.points, 0, n1);
  l.second = sub_series(l.points, n1, n);
  if (n1 > 0 && n1 < n && std::isfinite(p.years[n1 - 1]) && std::isfinite(p.years[n1])) {
    l.split_year = (static_cast<double>(p.years[n1 - 1]) + static_cast<double>(p.years[n1])) / 2.0;
  }
  l.trend = theil_sen_line(p.years.first(n), p.values.first(n), p.trend_slope);

  double t_lo = std::numeric_limits<double>::infinity();
  double t_hi = -t_lo;
  double v_lo = t_lo;
  double v_hi = -t_lo;
  for (const Point& q : l.points) {
    t_lo = std::min(t_lo, q.year);
    t_hi = std::max(t_hi, q.year);
    v_lo = std::min(v_lo, q.value);
    v_hi = std::max(v_hi, q.value);
  }
  for (const auto& s : {l.first, l.second}) {
    if (!s) continue;
    v_lo = std::min(v_lo, s->mean - s->deviation);
    v_hi = std::max(v_hi, s->mean + s->deviation);
  }
  if (l.points.empty()) {
    t_lo = 0.0, t_hi = 1.0, v_lo = 0.0, v_hi = 1.0;
  }
  // Half a year either side, so that the first and last points and the
  // sub-series' segments stand clear of the frame.
  t_lo -= 0.5;
  t_hi += 0.5;
  const Interval values = round_interval(v_lo, v_hi, 7);
  l.x = LinearScale(t_lo, t_hi, kMain.left, kMain.right());
  l.y = LinearScale(values.lo, values.hi, kMain.bottom(), kMain.top);
  l.x_ticks = round_ticks(t_lo, t_hi, 9, 1.0);
  l.y_ticks = values.ticks;
  return l;
}

std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' ||
                           text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

std::string printed(const char* format, double value) {
  char text[64];
  std::snprintf(text, sizeof text, format, value);
  return text;
}

void heading(SvgWriter& w, const SeriesPicture& p) {
  const std::string title = trimmed(p.title);
  w.text_element("text", {{"x", 20.0}, {"y", 30.0}, {"font-size", 16}, {"font-weight", "bold"}},
                 title.empty() ? "(sem titulo)" : title);
  w.text_element("text", {{"x", 20.0}, {"y", 50.0}, {"font-size", 12}, {"fill", "#555555"}},
                 "Ficheiro: " + std::string(p.file_name));
}

void x_axis(SvgWriter& w, const Layout& l) {
  for (const double t : l.x_ticks.values) {
    const double x = l.x(t);
    w.element("line", {{"x1", x},
                       {"y1", kMain.top},
                       {"x2", x},
                       {"y2", kMain.bottom()},
                       {"stroke", kGrid},
                       {"stroke-width", 1}});
    w.element("line", {{"x1", x},
                       {"y1", kMain.bottom()},
                       {"x2", x},
                       {"y2", kMain.bottom() + 5.0},
                       {"stroke", kInk},
                       {"stroke-width", 1}});
    w.text_element("text",
                   {{"class", "year-tick"},
                    {"x", x},
                    {"y", kMain.bottom() + 18.0},
                    {"font-size", 11},
                    {"text-anchor", "middle"}},
                   tick_label(t, l.x_ticks.step));
  }
  w.text_element("text",
                 {{"x", kMain.left + kMain.width / 2.0},
                  {"y", kMain.bottom() + 34.0},
                  {"font-size", 12},
                  {"text-anchor", "middle"}},
                 "ano");
}

void value_axis(SvgWriter& w, const Frame& f, const LinearScale& scale, const Ticks& ticks,
                bool grid) {
  for (const double v : ticks.values) {
    const double y = scale(v);
    if (grid) {
      w.element("line", {{"x1", f.left},
                         {"y1", y},
                         {"x2", f.right()},
                         {"y2", y},
                         {"stroke", kGrid},
                         {"stroke-width", 1}});
    }
    w.element("line", {{"x1", f.left - 5.0},
                       {"y1", y},
                       {"x2", f.left},
                       {"y2", y},
                       {"stroke", kInk},
                       {"stroke-width", 1}});
    w.text_element("text",
                   {{"x", f.left - 8.0}, {"y", y + 4.0}, {"font-size", 11}, {"text-anchor", "end"}},
                   tick_label(v, ticks.step));
  }
}

void frame_border(SvgWriter& w, const Frame& f, std::string_view id) {
  w.element("rect", {{"id", id},
                     {"x", f.left},
                     {"y", f.top},
                     {"width", f.width},
                     {"height", f.height},
                     {"fill", "none"},
                     {"stroke", kInk},
                     {"stroke-width", 1}});
}

// The sub-series' years and half a year beyond each end.
double segment_start(const Layout& l, const SubSeries& s) {
  return l.x(s.first_year - 0.5);
}
double segment_end(const Layout& l, const SubSeries& s) {
  return l.x(s.last_year + 0.5);
}

// Band of one standard deviation either side of the sub-series' mean.
void sub_series_band(SvgWriter& w, const Layout& l, const SubSeries& s) {
  const double top = l.y(s.mean + s.deviation);
  w.element("rect", {{"x", segment_start(l, s)},
                     {"y", top},
                     {"width", segment_end(l, s) - segment_start(l, s)},
                     {"height", l.y(s.mean - s.deviation) - top},
                     {"fill", kMeanColour},
                     {"fill-opacity", 0.18}});
}

void sub_series_mean(SvgWriter& w, const Layout& l, const SubSeries& s, std::string_view id) {
  w.element("line", {{"id", id},
                     {"x1", segment_start(l, s)},
                     {"y1", l.y(s.mean)},
                     {"x2", segment_end(l, s)},
                     {"y2", l.y(s.mean)},
                     {"stroke", kMeanColour},
                     {"stroke-width", 2}});
}

// The points of one run of the line, thinned to the first, lowest, highest
// and last point of each pixel column when `thin`.
std::vector<Point> run_points(const Layout& l, std::size_t begin, std::size_t end, bool thin) {
  if (!thin)
    return {l.points.begin() + static_cast<std::ptrdiff_t>(begin),
            l.points.begin() + static_cast<std::ptrdiff_t>(end)};
  std::vector<Point> kept;
  std::size_t i = begin;
  while (i < end) {
    const double column = std::floor(l.x(l.points[i].year));
    std::size_t j = i;
    std::size_t low = i;
    std::size_t high = i;
    while (j < end && std::floor(l.x(l.points[j].year)) == column) {
      if (l.points[j].value < l.points[low].value) low = j;
      if (l.points[j].value > l.points[high].value) high = j;
      ++j;
    }
    std::size_t chosen[] = {i, low, high, j - 1};
    std::sort(std::begin(chosen), std::end(chosen));
    for (std::size_t k = 0; k < 4; ++k) {
      if (k == 0 || chosen[k] != chosen[k - 1]) kept.push_back(l.points[chosen[k]]);
    }
    i = j;
  }
  return kept;
}

// The values joined where the years are consecutive. Thinned, a gap is left
// only where it is at least two pixels wide.
void series_line(SvgWriter& w, const Layout& l) {
  const std::vector<Point>& pts = l.points;
  const bool thin = pts.size() > kFullDetailPoints;
  const auto joined = [&](const Point& a, const Point& b) {
    if (b.year == a.year + 1.0 && b.index == a.index + 1) return true;
    return thin && std::fabs(l.x(b.year) - l.x(a.year)) < 2.0;
  };
  SvgPath path;
  std::vector<const Point*> alone;
  for (std::size_t begin = 0; begin < pts.size();) {
    std::size_t end = begin + 1;
    while (end < pts.size() && joined(pts[end - 1], pts[end])) ++end;
    if (end - begin == 1) alone.push_back(&pts[begin]);
    const std::vector<Point> run = run_points(l, begin, end, thin);
    path.move(l.x(run.front().year), l.y(run.front().value));
    for (std::size_t k = 1; k < run.size(); ++k) path.line(l.x(run[k].year), l.y(run[k].value));
    begin = end;
  }
  if (!path.empty()) {
    w.element("path", {{"id", "series"},
                       {"d", path.data()},
                       {"fill", "none"},
                       {"stroke", kSeriesColour},
                       {"stroke-width", 1.3},
                       {"stroke-linejoin", "round"}});
  }
  const auto marker = [&](const Point& q) {
    w.element("circle",
              {{"cx", l.x(q.year)}, {"cy", l.y(q.value)}, {"r", 2.2}, {"fill", kSeriesColour}});
  };
  if (pts.size() <= kAllMarkersPoints) {
    for (const Point& q : pts) marker(q);
  } else {
    for (const Point* q : alone) marker(*q);
  }
}

void trend_line(SvgWriter& w, const Layout& l) {
  if (std::isnan(l.trend.slope)) return;
  const double t1 = l.x.lo();
  const double t2 = l.x.hi();
  w.element("line", {{"id", "trend"},
                     {"x1", l.x(t1)},
                     {"y1", l.y(l.trend.at(t1))},
                     {"x2", l.x(t2)},
                     {"y2", l.y(l.trend.at(t2))},
                     {"stroke", kTrendColour},
                     {"stroke-width", 1.8},
                     {"stroke-dasharray", "7 4"},
                     {"clip-path", "url(#main-clip)"}});
}

void split_line(SvgWriter& w, const Layout& l, std::int32_t n1, const SeriesPicture& p) {
  if (!l.split_year) return;
  const double x = l.x(*l.split_year);
  w.element("line", {{"id", "split"},
                     {"x1", x},
                     {"y1", kMain.top},
                     {"x2", x},
                     {"y2", kMain.bottom()},
                     {"stroke", kSplitColour},
                     {"stroke-width", 1.5}});
  const auto last_first = static_cast<double>(p.years[static_cast<std::size_t>(n1) - 1]);
  w.text_element(
      "text", {{"x", x}, {"y", kMain.top - 6.0}, {"font-size", 11}, {"text-anchor", "middle"}},
      "divisao apos " + tick_label(last_first, 1.0) + " (N1 = " + std::to_string(n1) + ")");
}

std::string slope_text(double slope) {
  if (std::isnan(slope)) return "Tendencia de Theil-Sen: sem declive (menos de dois anos)";
  std::string s = printed("%.4g", slope);
  if (s == "-0") s = "0";
  return "Tendencia de Theil-Sen: " + s + " por ano";
}

// One row of entries under the main panel.
void legend(SvgWriter& w, const Layout& l) {
  const double y = kMain.bottom() + 56.0;
  double x = kMain.left;
  const auto entry = [&](const char* colour, double width, const char* dash,
                         const std::string& text, double advance) {
    w.element("line", {{"x1", x},
                       {"y1", y - 4.0},
                       {"x2", x + 22.0},
                       {"y2", y - 4.0},
                       {"stroke", colour},
                       {"stroke-width", width},
                       {"stroke-dasharray", dash}});
    w.text_element("text", {{"x", x + 28.0}, {"y", y}, {"font-size", 11}}, text);
    x += advance;
  };
  entry(kSeriesColour, 1.3, "none", "valores", 90.0);
  entry(kSplitColour, 1.5, "none", "divisao em sub-series", 165.0);
  w.element("rect", {{"x", x},
                     {"y", y - 10.0},
                     {"width", 22.0},
                     {"height", 12.0},
                     {"fill", kMeanColour},
                     {"fill-opacity", 0.18}});
  entry(kMeanColour, 2.0, "none", "media +- 1 desvio-padrao", 190.0);
  x = kMain.left;
  const double y2 = y + 20.0;
  w.element("line", {{"x1", x},
                     {"y1", y2 - 4.0},
                     {"x2", x + 22.0},
                     {"y2", y2 - 4.0},
                     {"stroke", kTrendColour},
                     {"stroke-width", 1.8},
                     {"stroke-dasharray", "7 4"}});
  w.text_element("text", {{"id", "trend-slope"}, {"x", x + 28.0}, {"y", y2}, {"font-size", 11}},
                 slope_text(l.trend.slope));
}

// The pairs (x_i, x_(i+1)) of consecutive records, on the values' scale.
void lag_panel(SvgWriter& w, const Layout& l, const SeriesPicture& p) {
  const LinearScale sx(l.y.lo(), l.y.hi(), kLag.left, kLag.right());
  const LinearScale sy(l.y.lo(), l.y.hi(), kLag.bottom(), kLag.top);
  const Ticks ticks = round_ticks(l.y.lo(), l.y.hi(), 5);  // fewer: the panel is small
  w.text_element("text", {{"x", kLag.left}, {"y", kLag.top - 8.0}, {"font-size", 12}},
                 "x(i+1) contra x(i)");
  value_axis(w, kLag, sy, ticks, false);
  for (const double v : ticks.values) {
    const double x = sx(v);
    w.element("line", {{"x1", x},
                       {"y1", kLag.bottom()},
                       {"x2", x},
                       {"y2", kLag.bottom() + 5.0},
                       {"stroke", kInk},
                       {"stroke-width", 1}});
    w.text_element(
        "text",
        {{"x", x}, {"y", kLag.bottom() + 18.0}, {"font-size", 11}, {"text-anchor", "middle"}},
        tick_label(v, ticks.step));
  }
  std::vector<std::pair<double, double>> pairs;
  const std::size_t n = std::min(p.years.size(), p.values.size());
  for (std::size_t i = 0; i + 1 < n; ++i) {
    if (std::isfinite(p.values[i]) && std::isfinite(p.values[i + 1])) {
      pairs.emplace_back(sx(p.values[i]), sy(p.values[i + 1]));
    }
  }
  if (pairs.size() <= kLagPointsDrawn) {
    for (const auto& [x, y] : pairs) {
      w.element("circle", {{"cx", x}, {"cy", y}, {"r", 2.2}, {"fill", kSeriesColour}});
    }
  } else {
    // Each cell of the panel that holds a pair, filled once.
    const auto columns = static_cast<std::size_t>(kLag.width / kLagCell) + 1;
    const auto rows = static_cast<std::size_t>(kLag.height / kLagCell) + 1;
    std::vector<bool> filled(columns * rows, false);
    for (const auto& [x, y] : pairs) {
      const auto c = static_cast<std::size_t>(
          std::clamp((x - kLag.left) / kLagCell, 0.0, static_cast<double>(columns - 1)));
      const auto r = static_cast<std::size_t>(
          std::clamp((y - kLag.top) / kLagCell, 0.0, static_cast<double>(rows - 1)));
      filled[r * columns + c] = true;
    }
    SvgPath cells;
    for (std::size_t r = 0; r < rows; ++r) {
      for (std::size_t c = 0; c < columns; ++c) {
        if (!filled[r * columns + c]) continue;
        const double x = kLag.left + static_cast<double>(c) * kLagCell;
        const double y = kLag.top + static_cast<double>(r) * kLagCell;
        cells.move(x, y)
            .line(x + kLagCell, y)
            .line(x + kLagCell, y + kLagCell)
            .line(x, y + kLagCell);
        cells.close();
      }
    }
    if (!cells.empty()) w.element("path", {{"d", cells.data()}, {"fill", kSeriesColour}});
  }
  frame_border(w, kLag, "lag-frame");
}

// Three decimals as ALFAP has them; a smaller probability in two
// significant digits, so that it does not read as 0.
std::string probability_text(double p) {
  return printed(p >= 0.001 ? "%.3f" : "%.1e", p);
}

struct TestRow {
  const char* name;
  std::optional<double> exact;
};

// The verdict at 5 %, as the readable report gives it: from ALFAP where the
// normal approximation was used, else from the exact p-value where there is
// one; none otherwise.
std::optional<bool> significant(const TestOutcome& o, std::optional<double> exact) {
  if (o.asymptotic != 0) return o.alfap < kLevel;
  if (exact) return *exact < kLevel;
  return std::nullopt;
}

void caption_table(SvgWriter& w, const SeriesPicture& p) {
  const TestRow rows[] = {
      {"Autocorrelacao (Kendall, lag 1)", p.exact.autocorrelation},
      {"Tendencia (Kendall)", p.exact.trend},
      {"Homogeneidade da media (Mann-Whitney)", p.exact.mean},
      {"Homogeneidade da variancia", p.exact.variance},
  };
  const double top = kMain.bottom() + 104.0;
  const double row_height = 20.0;
  // Right edges of the number columns, left edges of the text columns.
  const double name_x = 20.0;
  const double statistic_x = 370.0;
  const double marker_x = 385.0;
  const double alfap_x = 480.0;
  const double exact_x = 580.0;
  const double verdict_x = 610.0;
  const auto cell = [&](double x, double y, const std::string& text, bool right, bool bold) {
    w.text_element("text",
                   {{"x", x},
                    {"y", y},
                    {"font-size", 12},
                    {"text-anchor", right ? "end" : "start"},
                    {"font-weight", bold ? "bold" : "normal"}},
                   text);
  };
  cell(name_x, top, "Teste", false, true);
  cell(statistic_x, top, "Estatistica", true, true);
  cell(marker_x, top, "Aprox.", false, true);
  cell(alfap_x, top, "ALFAP", true, true);
  cell(exact_x, top, "p exato", true, true);
  cell(verdict_x, top, "A 5 %", false, true);
  w.element("line", {{"x1", name_x},
                     {"y1", top + 6.0},
                     {"x2", kWidth - 20.0},
                     {"y2", top + 6.0},
                     {"stroke", kInk},
                     {"stroke-width", 1}});
  for (std::size_t t = 0; t < 4; ++t) {
    const TestOutcome& o = p.outcomes[t];
    const double y = top + row_height * static_cast<double>(t + 1);
    const double reported_alfap = o.asymptotic != 0 ? static_cast<double>(o.alfap) : 2.0;
    const std::optional<bool> verdict = significant(o, rows[t].exact);
    cell(name_x, y, rows[t].name, false, false);
    cell(statistic_x, y, printed("%.3f", static_cast<double>(o.statistic)), true, false);
    cell(marker_x, y, o.asymptotic != 0 ? "(Y)" : "(N)", false, false);
    cell(alfap_x, y, printed("%.3f", reported_alfap), true, false);
    cell(exact_x, y, rows[t].exact ? probability_text(*rows[t].exact) : "-", true, false);
    cell(verdict_x, y,
         !verdict ? "sem veredicto (amostra pequena)"
                  : (*verdict ? "significativo" : "nao significativo"),
         false, false);
  }
}

}  // namespace

std::string render_series_svg(const SeriesPicture& picture) {
  const Layout l = lay_out(picture);
  SvgWriter w(kWidth, kHeight);
  const std::string title = trimmed(picture.title);
  w.text_element("title", {}, title + " - " + std::string(picture.file_name));
  w.open("defs");
  w.open("clipPath", {{"id", "main-clip"}});
  w.element(
      "rect",
      {{"x", kMain.left}, {"y", kMain.top}, {"width", kMain.width}, {"height", kMain.height}});
  w.close();
  w.close();
  w.element("rect",
            {{"x", 0}, {"y", 0}, {"width", kWidth}, {"height", kHeight}, {"fill", "white"}});
  w.open("g", {{"font-family", "sans-serif"}, {"fill", kInk}});
  heading(w, picture);
  x_axis(w, l);
  value_axis(w, kMain, l.y, l.y_ticks, true);
  w.open("g", {{"clip-path", "url(#main-clip)"}});
  if (l.first) sub_series_band(w, l, *l.first);
  if (l.second) sub_series_band(w, l, *l.second);
  series_line(w, l);
  if (l.first) sub_series_mean(w, l, *l.first, "mean-1");
  if (l.second) sub_series_mean(w, l, *l.second, "mean-2");
  w.close();
  trend_line(w, l);
  split_line(w, l, picture.n1, picture);
  frame_border(w, kMain, "main-frame");
  if (l.points.empty()) {
    w.text_element("text",
                   {{"x", kMain.left + kMain.width / 2.0},
                    {"y", kMain.top + kMain.height / 2.0},
                    {"font-size", 13},
                    {"text-anchor", "middle"}},
                   "sem valores");
  }
  legend(w, l);
  lag_panel(w, l, picture);
  caption_table(w, picture);
  return w.finish();
}
