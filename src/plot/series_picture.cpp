// SPDX-License-Identifier: MIT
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

#include "methods/theil_sen.h"
#include "plot/scale.h"
#include "plot/svg.h"
#include "plot/text_fit.h"
#include "wording/numbers.h"
#include "wording/statistic_names.h"

namespace {

// Draws a yearly series as one SVG text: the main panel with sub-series, trend and change, a lag-1
// panel, a table of test results and footnotes. lay_out first computes the drawable points,
// statistics, scales, ticks and the shared label exponent; the drawing functions then only read
// that Layout and the SeriesPicture and append to one SvgWriter. Later elements cover earlier
// ones, so the order of calls in render_series_svg is part of the picture. Positions are fixed
// pixel offsets from the two frames, so moving one block means checking its neighbours.
constexpr double kWidth = 960.0;
constexpr double kHeight = 620.0;  // without footnotes beyond the first
constexpr double kTextWidth = kWidth - 40.0;

// A rectangle in SVG pixels, where y grows downwards: bottom() is the larger y, and a value scale
// therefore runs from bottom() to top.
struct Frame {
  double left;
  double top;
  double width;
  double height;
  constexpr double right() const { return left + width; }
  constexpr double bottom() const { return top + height; }
};

// The main panel ends at x = 670 and y = 390; the legend, verdict line and table are placed
// relative to that bottom edge.
constexpr Frame kMain{90.0, 90.0, 580.0, 300.0};
// Square, so that one set of ticks has the same spacing on both axes. The 75 pixels between the
// main panel and x = 745 hold the tick labels of this panel.
constexpr Frame kLag{745.0, 90.0, 195.0, 195.0};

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

constexpr double kTickFont = 11.0;
// Pixels between neighbouring tick labels, along and across the axis.
constexpr double kTickGapAlong = 8.0;
constexpr double kTickGapAcross = 3.0;
// The value axis's label stands rotated in the main panel's margin.
constexpr double kAxisLabelX = 18.0;
// Widest value label that fits: labels end 8 pixels left of the frame, and the rotated title keeps
// 6 pixels beyond its baseline, so 90 - 8 - 24 = 58.
constexpr double kTickLabelRoom = kMain.left - 8.0 - (kAxisLabelX + 6.0);
// The same 8 pixels to the frame and 6 clear of the main panel: 745 - 670 - 8 - 6 = 61.
constexpr double kLagTickLabelRoom = kLag.left - kMain.right() - 8.0 - 6.0;

// Warnings shown as footnotes; the rest counted on the last line.
constexpr std::size_t kShownWarnings = 4;
// Used both for the line spacing of the footnotes and for the growth of the picture's height; the
// two must stay equal or the last lines fall outside.
constexpr double kFootnoteLine = 15.0;

// "--" where a number does not apply.
constexpr const char* kDash = "\u2013";

// A drawable record. The index is the position in the input, not in the vector of points, so that
// skipped records can still be noticed and the split by record count still applies.
struct Point {
  std::size_t index;  // record
  double year;
  double value;
};

// The records whose year and value are both finite, in record order.
std::vector<Point> drawable_points(const SeriesPicture& p) {
  std::vector<Point> points;
  // The two inputs may differ in length; records beyond the shorter one are ignored, here and
  // wherever n is computed the same way.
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
  // Smallest and largest year among the drawable values, which need not be the years of the first
  // and last record.
  double first_year;
  double last_year;
  double mean;
  double deviation;
};

// begin and end are record indices, end excluded, and are compared with Point::index; they are not
// positions in `points`. Empty when no drawable value falls in the range, so callers must test
// before drawing.
std::optional<SubSeries> sub_series(const std::vector<Point>& points, std::size_t begin,
                                    std::size_t end) {
  double sum = 0.0;
  std::size_t count = 0;
  // Starting from opposite infinities lets the first matching point set both years.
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
  // A second pass, because the squares are taken about the finished mean: for 2, 4, 6 the mean is
  // 4, the squares sum to 8 and the deviation is sqrt(8 / 2) = 2.
  double squares = 0.0;
  for (const Point& q : points) {
    if (q.index >= begin && q.index < end) squares += (q.value - s.mean) * (q.value - s.mean);
  }
  // A single value keeps the initial 0 instead of dividing 0 by 0; its band then has no height.
  if (count > 1) s.deviation = std::sqrt(squares / static_cast<double>(count - 1));
  return s;
}

// Everything the elements are drawn from, computed once.
struct Layout {
  std::vector<Point> points;
  // Each sub-series is absent when it has no drawable value; its band and mean line are then left
  // out.
  std::optional<SubSeries> first;
  std::optional<SubSeries> second;
  std::optional<double> split_year;  // where the split line stands
  TheilSenLine trend;
  // LinearScale has no default constructor, so both scales hold a stand-alone 0..1 map until
  // lay_out replaces them.
  LinearScale x{0, 1, 0, 1};
  LinearScale y{0, 1, 0, 1};
  Ticks x_ticks;
  Ticks y_ticks;
  int exponent = 0;  // the value labels are divided by 10^exponent
  Ticks lag_ticks;
};

// The year ticks, as many as keep their labels apart.
Ticks year_ticks(const LinearScale& x, double lo, double hi) {
  Ticks ticks;
  // Starts with the most ticks and stops at the first set whose labels keep apart. If none does,
  // the coarsest set, for at most 2 ticks, is returned as it is.
  for (int most = 9; most >= 2; --most) {
    // The minimum step of 1 keeps ticks on whole years although the interval itself ends on half
    // years.
    ticks = round_ticks(lo, hi, most, 1.0);
    std::vector<double> positions;
    std::vector<std::string> labels;
    for (const double t : ticks.values) {
      positions.push_back(x(t));
      labels.push_back(tick_label(t, ticks.step));
    }
    if (labels_keep_apart(positions, labels, true, kTickFont, kTickGapAlong, kTextWidth)) break;
  }
  return ticks;
}

// The labels of value ticks, divided by 10^exponent.
std::vector<std::string> value_labels(const Ticks& ticks, int exponent) {
  std::vector<std::string> labels;
  for (const double v : ticks.values) labels.push_back(scaled_tick_label(v, ticks.step, exponent));
  return labels;
}

// The value axis: the values' interval widened to round steps, with as
// many ticks as keep their labels apart and within the margin.
void fit_value_axis(Layout& l, double lo, double hi) {
  for (int most = 7; most >= 2; --most) {
    // The axis interval is part of the search: fewer ticks can mean a coarser step and so a wider
    // interval, which is why scale, ticks and positions are rebuilt in each round.
    const Interval values = round_interval(lo, hi, most);
    // From bottom to top, so that larger values stand higher.
    l.y = LinearScale(values.lo, values.hi, kMain.bottom(), kMain.top);
    l.y_ticks = values.ticks;
    std::vector<double> positions;
    for (const double v : values.ticks.values) positions.push_back(l.y(v));
    // Divided by a power of ten, or as they are where that is shorter (a
    // narrow interval far from 0).
    for (const int exponent : {engineering_exponent(values.lo, values.hi), 0}) {
      // Set before the test, so that when nothing fits the last attempt stays in the layout, with
      // its scale, ticks and exponent belonging together.
      l.exponent = exponent;
      if (labels_keep_apart(positions, value_labels(values.ticks, exponent), false, kTickFont,
                            kTickGapAcross, kTickLabelRoom)) {
        return;
      }
    }
  }
}

// The lag-1 panel's ticks, the same on both of its axes: as many as keep
// their labels apart along its bottom and within its margin.
Ticks lag_ticks(const Layout& l) {
  // Reads the range of l.y and l.exponent, so fit_value_axis must have run before.
  const LinearScale along(l.y.lo(), l.y.hi(), kLag.left, kLag.right());
  Ticks ticks;
  for (int most = 5; most >= 2; --most) {
    // round_ticks rather than round_interval: the panel must keep exactly the main axis's range,
    // so only multiples inside it are used.
    ticks = round_ticks(l.y.lo(), l.y.hi(), most);
    std::vector<double> positions;
    for (const double v : ticks.values) positions.push_back(along(v));
    const std::vector<std::string> labels = value_labels(ticks, l.exponent);
    // The same positions serve both tests because the panel is as high as it is wide. The first
    // test covers the row below the panel, with kWidth as a limit that hardly matters; the second
    // covers the column on its left.
    if (labels_keep_apart(positions, labels, true, kTickFont, kTickGapAlong, kWidth) &&
        labels_keep_apart(positions, labels, false, kTickFont, kTickGapAcross, kLagTickLabelRoom)) {
      break;
    }
  }
  return ticks;
}

// The order matters: points before sub-series, both before the value range, the value axis before
// the lag ticks, which reuse its range and exponent.
Layout lay_out(const SeriesPicture& p) {
  Layout l;
  l.points = drawable_points(p);
  const std::size_t n = std::min(p.years.size(), p.values.size());
  // n1 counts the records of the first sub-series. A negative count becomes 0 and leaves the first
  // one empty; a count above n becomes n and leaves the second one empty.
  const std::size_t n1 = static_cast<std::size_t>(std::clamp<std::int64_t>(p.n1, 0, n));
  l.first = sub_series(l.points, 0, n1);
  l.second = sub_series(l.points, n1, n);
  // A split line needs a record on each side with a finite year. It stands midway: between 1970
  // and 1971 at 1970.5, and between 1970 and 1975 at 1972.5.
  if (n1 > 0 && n1 < n && std::isfinite(p.years[n1 - 1]) && std::isfinite(p.years[n1])) {
    l.split_year = (static_cast<double>(p.years[n1 - 1]) + static_cast<double>(p.years[n1])) / 2.0;
  }
  // Both spans are cut to the common length n, which is within the size of each, as first(n)
  // requires.
  l.trend = theil_sen_line(p.years.first(n), p.values.first(n), p.trend_slope);

  // Inverted infinite bounds, so that any point replaces them; without points they are overwritten
  // below before reaching a scale.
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
  // The bands count towards the value range because they can reach past the data: for 10 and 20
  // the mean is 15 and the deviation 7.07, so the band runs from 7.93 to 22.07.
  for (const auto& s : {l.first, l.second}) {
    if (!s) continue;
    v_lo = std::min(v_lo, s->mean - s->deviation);
    v_hi = std::max(v_hi, s->mean + s->deviation);
  }
  // Without drawable points the range is set to 0..1, which gives the scales and tick searches
  // finite bounds and lets the empty panels still be drawn.
  if (l.points.empty()) {
    t_lo = 0.0, t_hi = 1.0, v_lo = 0.0, v_hi = 1.0;
  }
  // Half a year either side, so that the first and last points and the
  // sub-series' segments stand clear of the frame.
  t_lo -= 0.5;
  t_hi += 0.5;
  l.x = LinearScale(t_lo, t_hi, kMain.left, kMain.right());
  l.x_ticks = year_ticks(l.x, t_lo, t_hi);
  fit_value_axis(l, v_lo, v_hi);
  // Last, as it depends on the y scale and the exponent chosen just before.
  l.lag_ticks = lag_ticks(l);
  return l;
}

// Removes blanks, tabs and line ends at the end only; leading blanks stay. A text of blanks
// becomes empty, which heading relies on to show its placeholder.
std::string trimmed(std::string_view text) {
  while (!text.empty() && (text.back() == ' ' || text.back() == '\r' || text.back() == '\n' ||
                           text.back() == '\t')) {
    text.remove_suffix(1);
  }
  return std::string(text);
}

std::string say(const SeriesPicture& p, const Phrase& phrase) {
  return phrase.in(p.language);
}

// The title in up to two lines across the picture, shortened beyond; then
// the file.
void heading(SvgWriter& w, const SeriesPicture& p) {
  const std::string title = trimmed(p.title);
  // At most two lines, because the room above the panel is fixed: with two, the file name's
  // baseline is at 68 and the split label follows at 84.
  const std::vector<std::string> lines =
      title.empty() ? std::vector<std::string>{say(p, {"(no title)", "(sem titulo)"})}
                    : wrapped(title, kTextWidth, 16.0, true, 2);
  // After the loop y is the baseline of the file line: 48 below a title of one line, 68 below two.
  double y = 28.0;
  for (const std::string& line : lines) {
    w.text_element(
        "text",
        {{"class", "heading"}, {"x", 20.0}, {"y", y}, {"font-size", 16}, {"font-weight", "bold"}},
        line);
    y += 20.0;
  }
  w.text_element(
      "text", {{"x", 20.0}, {"y", y}, {"font-size", 12}, {"fill", "#555555"}},
      shortened(say(p, {"File: ", "Ficheiro: "}) + std::string(p.file_name), kTextWidth, 12.0));
}

// Draws grid lines, tick marks and year labels together. Called before the series, so the grid
// lies beneath the data.
void x_axis(SvgWriter& w, const Layout& l, const SeriesPicture& p) {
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
                 say(p, {"year", "ano"}));
}

// The value axis's label, rotated, along the main panel's left margin.
void value_axis_title(SvgWriter& w, const Layout& l, const SeriesPicture& p) {
  // The anchor point is also the centre of the rotation, so the text turns in place and stays
  // centred on the panel's height.
  const double y = kMain.top + kMain.height / 2.0;
  // The exponent goes into this label because the tick labels show values already divided by that
  // power; both must use l.exponent.
  const std::string label = value_axis_label(p, l.exponent);
  w.text_element(
      "text",
      {{"id", "value-label"},
       {"x", kAxisLabelX},
       {"y", y},
       {"font-size", 12},
       {"text-anchor", "middle"},
       {"transform", "rotate(-90 " + svg_number(kAxisLabelX) + " " + svg_number(y) + ")"}},
      shortened(label, kMain.height, 12.0));
}

// Shared by both panels: the scale must map into the vertical extent of the frame passed with it,
// and the exponent must be the one the ticks were fitted with. Only the main panel asks for grid
// lines.
void value_axis(SvgWriter& w, const Frame& f, const LinearScale& scale, const Ticks& ticks,
                int exponent, bool grid) {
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
    // The label ends 8 pixels left of the frame, the distance subtracted in the label room
    // constants. The 4 pixels added to y lower the baseline so that the text is roughly centred on
    // its tick.
    w.text_element("text",
                   {{"class", "value-tick"},
                    {"x", f.left - 8.0},
                    {"y", y + 4.0},
                    {"font-size", 11},
                    {"text-anchor", "end"}},
                   scaled_tick_label(v, ticks.step, exponent));
  }
}

// Unfilled and drawn after the panel's contents, so the border stays visible over lines and cells
// that reach the edge.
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
  // With consecutive years the segments meet at the split line: a first part ending in 1970 stops
  // at 1970.5, where a second part starting in 1971 begins.
  return l.x(s.first_year - 0.5);
}
double segment_end(const Layout& l, const SubSeries& s) {
  return l.x(s.last_year + 0.5);
}

// Band of one standard deviation either side of the sub-series' mean.
void sub_series_band(SvgWriter& w, const Layout& l, const SubSeries& s) {
  // The upper edge belongs to mean + deviation, as pixels grow downwards; subtracting it from the
  // lower edge gives a height that is not negative.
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
  // begin and end are positions in l.points, unlike the record indices of sub_series. Without
  // thinning the range is copied whole.
  if (!thin)
    return {l.points.begin() + static_cast<std::ptrdiff_t>(begin),
            l.points.begin() + static_cast<std::ptrdiff_t>(end)};
  std::vector<Point> kept;
  std::size_t i = begin;
  while (i < end) {
    // A column is one whole pixel in x. Points are grouped only while neighbours in the sequence
    // share it, so the input order is kept.
    const double column = std::floor(l.x(l.points[i].year));
    std::size_t j = i;
    std::size_t low = i;
    std::size_t high = i;
    // The point at i is in its own column, so j advances at least once: j - 1 is a valid position
    // and the outer loop always moves on.
    while (j < end && std::floor(l.x(l.points[j].year)) == column) {
      if (l.points[j].value < l.points[low].value) low = j;
      if (l.points[j].value > l.points[high].value) high = j;
      ++j;
    }
    // Sorted by position, so that the line passes the four points in series order: first 10,
    // lowest 13, highest 11 and last 14 become 10, 11, 13, 14.
    std::size_t chosen[] = {i, low, high, j - 1};
    std::sort(std::begin(chosen), std::end(chosen));
    for (std::size_t k = 0; k < 4; ++k) {
      // A point can play several parts; in a column with one point all four entries are equal and
      // it is kept once.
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
  // Joined means the next year in the very next record. A record skipped for a missing value
  // breaks the line through the index, a jump in the years through the year.
  const auto joined = [&](const Point& a, const Point& b) {
    if (b.year == a.year + 1.0 && b.index == a.index + 1) return true;
    // At 0.29 pixels per year, as for 2000 years across 580 pixels, a step of 5 years covers 1.45
    // pixels and is bridged, while one of 10 years covers 2.9 and leaves a gap.
    return thin && std::fabs(l.x(b.year) - l.x(a.year)) < 2.0;
  };
  SvgPath path;
  // Pointers into l.points, valid here because the layout is constant while it is drawn.
  std::vector<const Point*> alone;
  // Each round handles one run [begin, end) of joined points; end starts one past begin, so a run
  // is never empty and run.front() exists.
  for (std::size_t begin = 0; begin < pts.size();) {
    std::size_t end = begin + 1;
    while (end < pts.size() && joined(pts[end - 1], pts[end])) ++end;
    // A run of one point gives the path a move without a line, which shows no stroke; these points
    // are remembered so that they get a marker.
    if (end - begin == 1) alone.push_back(&pts[begin]);
    const std::vector<Point> run = run_points(l, begin, end, thin);
    path.move(l.x(run.front().year), l.y(run.front().value));
    for (std::size_t k = 1; k < run.size(); ++k) path.line(l.x(run[k].year), l.y(run[k].value));
    begin = end;
  }
  // Without drawable points no path element is written.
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
  // Two separate limits: from 401 to 1200 points the line is still drawn in full, but only the
  // isolated points are marked.
  if (pts.size() <= kAllMarkersPoints) {
    for (const Point& q : pts) marker(q);
  } else {
    for (const Point* q : alone) marker(*q);
  }
}

void trend_line(SvgWriter& w, const Layout& l) {
  // A NaN slope stands for no trend; trend_band and trend_text make the same test, so line, band
  // and legend agree.
  if (std::isnan(l.trend.slope)) return;
  // The line runs across the whole year range and may leave the value range, hence its clip path;
  // it is drawn outside the clipped group.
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

// The band between the lines of the interval's two slopes through the Theil-Sen line's point.
void trend_band(SvgWriter& w, const Layout& l, const SeriesPicture& p) {
  // The band needs the trend's point as well as both ends of the interval; with any of them absent
  // nothing is drawn.
  if (std::isnan(l.trend.slope) || !p.slope_lower || !p.slope_upper) return;
  const double t1 = l.x.lo();
  const double t2 = l.x.hi();
  // Both lines pass through the trend's reference point, so the band narrows to nothing there.
  // With 100 at 1980 and slopes 0.5 and 1.5, it spans 105 to 115 in 1990 and 85 to 95 in 1970.
  const auto at = [&](double slope, double t) {
    return l.trend.value + slope * (t - l.trend.year);
  };
  // Along the lower slope from left to right, then back along the upper slope. Where the lines
  // cross inside the panel the outline crosses itself, and the fill covers the two wedges on
  // either side.
  const double corners[] = {
      l.x(t1), l.y(at(*p.slope_lower, t1)), l.x(t2), l.y(at(*p.slope_lower, t2)),
      l.x(t2), l.y(at(*p.slope_upper, t2)), l.x(t1), l.y(at(*p.slope_upper, t1))};
  std::string d;
  for (std::size_t k = 0; k < std::size(corners); ++k) {
    // Even entries are x and start a new point, odd ones are y: the first pair gets M, later pairs
    // L, and a blank parts x from y.
    d += k == 0 ? "M" : k % 2 == 0 ? " L" : " ";
    append_fixed(d, corners[k], 2);
  }
  d += " Z";
  w.element("path", {{"id", "trend-band"},
                     {"d", d},
                     {"fill", kTrendColour},
                     {"fill-opacity", 0.12},
                     {"clip-path", "url(#main-clip)"}});
}

// The series' verdict, on the line between the legend and the table.
void verdict_line(SvgWriter& w, const SeriesPicture& p) {
  if (p.verdict.empty()) return;
  w.text_element(
      "text", {{"id", "verdict"}, {"x", 20.0}, {"y", kMain.bottom() + 91.0}, {"font-size", 11}},
      shortened(
          say(p, Phrase("Verdict at ", "Veredicto a ") + level_text(p.alpha) + ": ") + p.verdict,
          kTextWidth, 11.0));
}

// Pettitt's change: a dashed line after the last year before it, labelled with that year and p.
void change_line(SvgWriter& w, const Layout& l, const SeriesPicture& p) {
  if (!p.change_year || !p.change_p) return;
  const double x = l.x(*p.change_year + 0.5);
  w.element("line", {{"id", "change"},
                     {"x1", x},
                     {"y1", kMain.top},
                     {"x2", x},
                     {"y2", kMain.bottom()},
                     {"stroke", kInk},
                     {"stroke-width", 1.2},
                     {"stroke-dasharray", "3 3"}});
  const std::string label =
      say(p, Phrase("change after ", "mudanca apos ") + tick_label(*p.change_year, 1.0) +
                 Phrase(" (Pettitt, pre-whitened p ", " (Pettitt, p pre-branqueado ") +
                 bounded_probability_text(*p.change_p, p.change_p_floor) + ")");
  // Right of the line, or left of it where it would leave the panel.
  const bool left = x + 4.0 + text_width(label, 11.0) > kMain.right();
  // Drawn after the split line and the series, with a white edge under
  // its glyphs, so that a line it crosses never runs through its words.
  w.text_element("text",
                 {{"id", "change-label"},
                  {"x", left ? x - 4.0 : x + 4.0},
                  {"y", kMain.top + 14.0},
                  {"font-size", 11},
                  {"text-anchor", left ? "end" : "start"},
                  {"stroke", "#fff"},
                  {"stroke-width", 3},
                  {"stroke-linejoin", "round"},
                  {"paint-order", "stroke"}},
                 label);
}

// Takes the picture's own n1, not the clamped one. They are equal whenever split_year is set,
// because a clamped value strictly between 0 and n was not changed.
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
  // Valid only after the test above: split_year implies n1 of at least 1 and below n.
  const auto last_first = static_cast<double>(p.years[static_cast<std::size_t>(n1) - 1]);
  w.text_element("text",
                 {{"x", x}, {"y", kMain.top - 6.0}, {"font-size", 11}, {"text-anchor", "middle"}},
                 say(p, {"split after ", "divisao apos "}) + tick_label(last_first, 1.0) +
                     " (N1 = " + std::to_string(n1) + ")");
}

std::string trend_text(double slope, const SeriesPicture& p) {
  if (std::isnan(slope)) {
    return say(p, {"Theil-Sen trend: no slope (fewer than two years)",
                   "Tendencia de Theil-Sen: sem declive (menos de dois anos)"});
  }
  // The sum is built as a Phrase, so the numbers enter the wording of both languages and say picks
  // one at the end.
  Phrase text = Phrase("Theil-Sen trend: ", "Tendencia de Theil-Sen: ") + slope_text(slope) +
                Phrase(" per year", " por ano");
  // The interval is quoted only when both of its ends are known, the same condition as for the
  // band.
  if (p.slope_lower && p.slope_upper) {
    text += " (95 %: " + Phrase(slope_text(*p.slope_lower)) + Phrase(" to ", " a ") +
            slope_text(*p.slope_upper) + ")";
  }
  return say(p, text);
}

// One row of entries under the main panel.
void legend(SvgWriter& w, const Layout& l, const SeriesPicture& p) {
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
  entry(kSeriesColour, 1.3, "none", say(p, {"values", "valores"}), 90.0);
  entry(kSplitColour, 1.5, "none", say(p, {"split into sub-series", "divisao em sub-series"}),
        165.0);
  w.element("rect", {{"x", x},
                     {"y", y - 10.0},
                     {"width", 22.0},
                     {"height", 12.0},
                     {"fill", kMeanColour},
                     {"fill-opacity", 0.18}});
  entry(kMeanColour, 2.0, "none",
        say(p, {"mean +- 1 standard deviation", "media +- 1 desvio-padrao"}), 190.0);
  // Every line and band drawn has its entry: the change line where it is drawn.
  if (p.change_year && p.change_p) {
    w.element("line", {{"id", "legend-change"},
                       {"x1", x + 11.0},
                       {"y1", y - 11.0},
                       {"x2", x + 11.0},
                       {"y2", y + 2.0},
                       {"stroke", kInk},
                       {"stroke-width", 1.2},
                       {"stroke-dasharray", "3 3"}});
    w.text_element("text", {{"x", x + 28.0}, {"y", y}, {"font-size", 11}},
                   say(p, {"change (Pettitt)", "mudanca (Pettitt)"}));
  }
  x = kMain.left;
  const double y2 = y + 20.0;
  // The slope's interval band, behind its line, where it is drawn.
  if (!std::isnan(l.trend.slope) && p.slope_lower && p.slope_upper) {
    w.element("rect", {{"id", "legend-band"},
                       {"x", x},
                       {"y", y2 - 10.0},
                       {"width", 22.0},
                       {"height", 12.0},
                       {"fill", kTrendColour},
                       {"fill-opacity", 0.12}});
  }
  w.element("line", {{"x1", x},
                     {"y1", y2 - 4.0},
                     {"x2", x + 22.0},
                     {"y2", y2 - 4.0},
                     {"stroke", kTrendColour},
                     {"stroke-width", 1.8},
                     {"stroke-dasharray", "7 4"}});
  w.text_element("text", {{"id", "trend-slope"}, {"x", x + 28.0}, {"y", y2}, {"font-size", 11}},
                 trend_text(l.trend.slope, p));
}

// The pairs (x_i, x_(i+1)) of consecutive records, on the values' scale.
void lag_panel(SvgWriter& w, const Layout& l, const SeriesPicture& p) {
  // Both axes cover the range of the main value axis, so equal neighbours fall on the panel's
  // diagonal from lower left to upper right.
  const LinearScale sx(l.y.lo(), l.y.hi(), kLag.left, kLag.right());
  const LinearScale sy(l.y.lo(), l.y.hi(), kLag.bottom(), kLag.top);
  const Ticks& ticks = l.lag_ticks;  // fewer: the panel is small
  std::string heading = say(p, {"x(i+1) against x(i)", "x(i+1) contra x(i)"});
  // The tick labels here are divided by the same power as on the main axis, and the factor is
  // stated again beside the heading.
  if (l.exponent != 0) heading += " (" + exponent_text(l.exponent) + ")";
  w.text_element("text", {{"x", kLag.left}, {"y", kLag.top - 8.0}, {"font-size", 12}}, heading);
  value_axis(w, kLag, sy, ticks, l.exponent, false);
  for (const double v : ticks.values) {
    const double x = sx(v);
    w.element("line", {{"x1", x},
                       {"y1", kLag.bottom()},
                       {"x2", x},
                       {"y2", kLag.bottom() + 5.0},
                       {"stroke", kInk},
                       {"stroke-width", 1}});
    w.text_element("text",
                   {{"class", "lag-tick"},
                    {"x", x},
                    {"y", kLag.bottom() + 18.0},
                    {"font-size", 11},
                    {"text-anchor", "middle"}},
                   scaled_tick_label(v, ticks.step, l.exponent));
  }
  std::vector<std::pair<double, double>> pairs;
  const std::size_t n = std::min(p.years.size(), p.values.size());
  // Written as i + 1 < n because n is unsigned: n - 1 would wrap around for an empty series.
  for (std::size_t i = 0; i + 1 < n; ++i) {
    // Pairs follow the record order and look only at the values. One missing value inside the
    // series removes two pairs, the one it ends and the one it starts.
    if (std::isfinite(p.values[i]) && std::isfinite(p.values[i + 1])) {
      pairs.emplace_back(sx(p.values[i]), sy(p.values[i + 1]));
    }
  }
  // Circles up to the limit; beyond it the output is bounded by the number of cells, however long
  // the series is.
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
      // Clamped before the conversion to an unsigned index: a position on or past the panel's edge
      // is counted in the outermost cell, and the index stays within `filled`.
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
        // Every filled cell adds a closed square of 2 by 2 pixels to one common path, so the whole
        // cloud is a single element.
        cells.move(x, y)
            .line(x + kLagCell, y)
            .line(x + kLagCell, y + kLagCell)
            .line(x, y + kLagCell);
        cells.close();
      }
    }
    if (!cells.empty()) w.element("path", {{"d", cells.data()}, {"fill", kSeriesColour}});
  }
  // After the points, so that the border covers those at the edge.
  frame_border(w, kLag, "lag-frame");
}

// A row's fixed part: its name in both languages and the exact p-value, which may be absent. The
// rest comes from the outcome with the same position.
struct TestRow {
  Phrase name;
  std::optional<double> exact;
};

void caption_table(SvgWriter& w, const SeriesPicture& p) {
  const TestRow rows[] = {
      {{"Autocorrelation (Kendall, lag 1)", "Autocorrelacao (Kendall, lag 1)"},
       p.exact.autocorrelation},
      {{"Trend (Kendall)", "Tendencia (Kendall)"}, p.exact.trend},
      {{"Homogeneity of the mean (Mann-Whitney)", "Homogeneidade da media (Mann-Whitney)"},
       p.exact.mean},
      {{"Homogeneity of the variance", "Homogeneidade da variancia"}, p.exact.variance},
  };
  const double top = kMain.bottom() + 104.0;
  const double row_height = 20.0;
  // Right edges of the number columns, left edges of the text columns.
  const double name_x = 20.0;
  const double statistic_x = 370.0;
  const double marker_x = 385.0;
  // The English "p-value" is wider than "ALFAP": its column stands further right,
  // clear of "Approx.".
  const double alfap_x = p.language == Language::english ? 500.0 : 480.0;
  const double exact_x = 580.0;
  const double verdict_x = 610.0;
  const auto cell = [&](double x, double y, const std::string& text, bool right, bool bold,
                        std::string_view css_class = "cell") {
    w.text_element("text",
                   {{"class", css_class},
                    {"x", x},
                    {"y", y},
                    {"font-size", 12},
                    {"text-anchor", right ? "end" : "start"},
                    {"font-weight", bold ? "bold" : "normal"}},
                   text);
  };
  cell(name_x, top, say(p, {"Test", "Teste"}), false, true);
  // In English the statistic is z; a small sample's own statistic says its
  // symbol beside it.
  cell(statistic_x, top, say(p, {"z", "Estatistica"}), true, true);
  // Its heading starts left of the (Y) below, clear of the p-value's.
  cell(marker_x - 8.0, top, say(p, {"Approx.", "Aprox."}), false, true);
  cell(alfap_x, top, say(p, {"p-value", "ALFAP"}), true, true);
  cell(exact_x, top, say(p, {"exact p", "p exato"}), true, true);
  cell(verdict_x, top, say(p, Phrase("At ", "A ") + level_text(p.alpha)), false, true);
  w.element("line", {{"x1", name_x},
                     {"y1", top + 6.0},
                     {"x2", kWidth - 20.0},
                     {"y2", top + 6.0},
                     {"stroke", kInk},
                     {"stroke-width", 1}});
  for (std::size_t t = 0; t < 4; ++t) {
    const TestOutcome& o = p.outcomes[t];
    const methods::TestVerdict verdict = p.test_verdicts[t];
    const double y = top + row_height * static_cast<double>(t + 1);
    cell(name_x, y, say(p, rows[t].name), false, false);
    if (verdict == methods::TestVerdict::not_applicable) {
      for (const double x : {statistic_x, alfap_x, exact_x}) cell(x, y, kDash, true, false);
      cell(verdict_x, y,
           say(p, {"not applicable (an empty sub-series)", "nao aplicavel (sub-serie vazia)"}),
           false, false);
      continue;
    }
    const bool approximated = o.asymptotic != 0;
    const std::string value = statistic_text(o.statistic);
    cell(statistic_x, y,
         approximated
             ? value
             : say(p, Phrase(std::string(statistic_symbol(t, false)) + " " + value, value)),
         true, false);
    cell(marker_x, y, o.asymptotic != 0 ? "(Y)" : "(N)", false, false);
    // Without the normal approximation there is no ALFAP (the results file's
    // 2.000 only says so).
    cell(alfap_x, y, o.asymptotic != 0 ? probability_text(o.alfap) : kDash, true, false, "alfap");
    cell(exact_x, y, rows[t].exact ? probability_text(*rows[t].exact) : kDash, true, false,
         "exact");
    cell(verdict_x, y,
         verdict == methods::TestVerdict::none
             ? say(p, {"no verdict (small sample)", "sem veredicto (amostra pequena)"})
             : (verdict == methods::TestVerdict::significant
                    ? say(p, {"significant", "significativo"})
                    : say(p, {"not significant", "nao significativo"})),
         false, false);
  }
}

// Footnote lines: each warning on one line, as many as are shown.
std::vector<std::string> footnotes(const SeriesPicture& p) {
  std::vector<std::string> lines;
  const std::string mark = say(p, {"Warning: ", "Aviso: "});
  // At most four warnings, each cut to one line, and then possibly a count: six warnings give five
  // lines, the last one saying that 2 more exist.
  for (std::size_t i = 0; i < p.warnings.size() && i < kShownWarnings; ++i) {
    lines.push_back(shortened(mark + p.warnings[i], kTextWidth, 11.0));
  }
  if (p.warnings.size() > kShownWarnings) {
    const std::string more = std::to_string(p.warnings.size() - kShownWarnings);
    lines.push_back(say(p, Phrase("... and " + more + " more warnings (see the report)",
                                  "... e mais " + more + " avisos (ver o relatorio)")));
  }
  return lines;
}

void footnote_lines(SvgWriter& w, const std::vector<std::string>& lines) {
  // The first baseline is at 602 and each further line is 15 pixels lower, matching the height
  // added in render_series_svg.
  double y = kHeight - 18.0;
  for (const std::string& line : lines) {
    w.text_element(
        "text",
        {{"class", "warning"}, {"x", 20.0}, {"y", y}, {"font-size", 11}, {"fill", "#8a4b00"}},
        line);
    y += kFootnoteLine;
  }
}

}  // namespace

std::string render_series_svg(const SeriesPicture& picture) {
  const Layout l = lay_out(picture);
  // Collected before the writer is created, since their number decides the height it is given.
  const std::vector<std::string> notes = footnotes(picture);
  // The base height already holds one footnote: three give 620 + 30 = 650, with the last baseline
  // at 632. The test for empty keeps size() - 1 from wrapping around.
  const double height =
      kHeight + kFootnoteLine * static_cast<double>(notes.empty() ? 0 : notes.size() - 1);
  SvgWriter w(kWidth, height);
  const std::string title = trimmed(picture.title);
  w.text_element("title", {}, title + " - " + std::string(picture.file_name));
  w.open("defs");
  // The clip path has the main panel's extent; the clipped group, the trend line and its band
  // refer to it by this id, so a new name must be changed there too.
  w.open("clipPath", {{"id", "main-clip"}});
  w.element(
      "rect",
      {{"x", kMain.left}, {"y", kMain.top}, {"width", kMain.width}, {"height", kMain.height}});
  w.close();
  w.close();
  // The white background takes the extended height and comes first, beneath everything else.
  w.element("rect", {{"x", 0}, {"y", 0}, {"width", kWidth}, {"height", height}, {"fill", "white"}});
  // Font family and text colour are inherited from this group; elements that need another colour
  // set their own fill.
  w.open("g", {{"font-family", "sans-serif"}, {"fill", kInk}});
  heading(w, picture);
  x_axis(w, l, picture);
  value_axis(w, kMain, l.y, l.y_ticks, l.exponent, true);
  value_axis_title(w, l, picture);
  // Bands beneath the series, means above it, all cut at the panel's edge. The trend, split and
  // change lines follow outside the group and so lie over the data.
  w.open("g", {{"clip-path", "url(#main-clip)"}});
  if (l.first) sub_series_band(w, l, *l.first);
  if (l.second) sub_series_band(w, l, *l.second);
  series_line(w, l);
  if (l.first) sub_series_mean(w, l, *l.first, "mean-1");
  if (l.second) sub_series_mean(w, l, *l.second, "mean-2");
  w.close();
  trend_band(w, l, picture);
  trend_line(w, l);
  split_line(w, l, picture.n1, picture);
  change_line(w, l, picture);
  frame_border(w, kMain, "main-frame");
  // The frame, axes and table are drawn in any case; this text only explains the empty panel.
  if (l.points.empty()) {
    w.text_element("text",
                   {{"x", kMain.left + kMain.width / 2.0},
                    {"y", kMain.top + kMain.height / 2.0},
                    {"font-size", 13},
                    {"text-anchor", "middle"}},
                   say(picture, {"no values", "sem valores"}));
  }
  legend(w, l, picture);
  verdict_line(w, picture);
  lag_panel(w, l, picture);
  caption_table(w, picture);
  footnote_lines(w, notes);
  return w.finish();
}

std::string unit_in_title(std::string_view title) {
  // The last parentheses that hold a unit; years such as "(1961-2000)" and
  // phrases are passed over.
  for (std::size_t close = title.rfind(')'); close != std::string_view::npos && close > 0;
       close = title.rfind(')', close - 1)) {
    const std::size_t open = title.rfind('(', close);
    if (open == std::string_view::npos) break;
    const std::string_view inside = title.substr(open + 1, close - open - 1);
    const bool letter = std::any_of(inside.begin(), inside.end(), [](char c) {
      return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
    });
    // A unit here is 1 to 12 bytes with at least one ASCII letter and no blank or tab, which rules
    // out plain years and phrases.
    if (!inside.empty() && inside.size() <= 12 && letter &&
        inside.find_first_of(" \t(") == std::string_view::npos) {
      return std::string(inside);
    }
    // Needed for the next search: from position 0, close - 1 would wrap around and start again at
    // the end of the title.
    if (open == 0) break;
    close = open;
  }
  return {};
}

std::string value_axis_label(const SeriesPicture& p, int exponent) {
  // A given unit takes precedence even when it is empty, which then means no unit; the title is
  // searched only when none is given.
  const std::string unit = p.unit ? *p.unit : unit_in_title(trimmed(p.title));
  std::string label = p.value_column.empty() ? say(p, {"value", "valor"}) : trimmed(p.value_column);
  const std::string factor = exponent_text(exponent);
  // A column name that already contains the unit in parentheses is not given it twice; with a
  // factor, "rain (mm)" becomes "rain (mm) (×10³)".
  if (!unit.empty() && label.find("(" + unit + ")") == std::string::npos) {
    // The factor before the unit: "valor (10³ mm)".
    label += " (" + (factor.empty() ? unit : factor.substr(2) + " " + unit) + ")";
  } else if (!factor.empty()) {
    label += " (" + factor + ")";
  }
  return label;
}
