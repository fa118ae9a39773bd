// SPDX-License-Identifier: MIT
// The SVG writer (numbers, escaping, well-formed documents) and the axis
// scales and round ticks.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <string>

#include "plot/scale.h"
#include "plot/svg.h"
#include "plot_rendering.h"
#include "support/run_binary.h"

namespace {

TEST(SvgNumber, AtMostTwoDecimalsAndNoNegativeZero) {
  struct Case {
    double value;
    const char* text;
  };
  const Case cases[] = {
      {0.0, "0"},
      {12.0, "12"},
      {1.5, "1.5"},
      {3.25, "3.25"},
      {2.004, "2"},
      {2.006, "2.01"},
      {-0.001, "0"},
      {-0.004, "0"},
      {-7.5, "-7.5"},
      {100.0, "100"},
      {1234567.891, "1234567.89"},
      {NAN, "0"},
      {INFINITY, "0"},
  };
  for (const Case& c : cases) EXPECT_EQ(svg_number(c.value), c.text) << c.value;
}

TEST(XmlEscape, MarkupQuotesControlsAndLatin1) {
  struct Case {
    const char* name;
    std::string in;
    std::string out;
  };
  const Case cases[] = {
      {"plain", "Caudal (m3/s)", "Caudal (m3/s)"},
      {"markup", "<a href='x'>&</a>", "&lt;a href=&apos;x&apos;&gt;&amp;&lt;/a&gt;"},
      {"quote", "5\" chuva", "5&quot; chuva"},
      {"already escaped text is escaped again", "&amp;", "&amp;amp;"},
      {"utf-8 kept", "Precipita\xc3\xa7\xc3\xa3o", "Precipita\xc3\xa7\xc3\xa3o"},
      {"latin-1 read as such", "Precipita\xe7\xe3o", "Precipita\xc3\xa7\xc3\xa3o"},
      {"overlong utf-8 is not utf-8", "\xc0\xaf", "\xc3\x80\xc2\xaf"},
      {"controls replaced",
       std::string("a\x01"
                   "b\x7f",
                   4),
       "a\xef\xbf\xbd"
       "b\xef\xbf\xbd"},
      {"nul replaced", std::string("a\0b", 3),
       "a\xef\xbf\xbd"
       "b"},
      {"tab and line ends become blanks", "a\tb\r\n", "a b  "},
      {"U+FFFF is no XML character", "\xef\xbf\xbf", "\xef\xbf\xbd"},
  };
  for (const Case& c : cases) EXPECT_EQ(xml_escape(c.in), c.out) << c.name;
}

TEST(SvgWriter, DocumentNestsAndEscapesOnce) {
  SvgWriter w(100.5, 50);
  w.open("g", {{"fill", "a&b"}});
  w.element("rect", {{"x", 1.234}, {"width", 3}});
  w.text_element("text", {{"x", 2.0}}, "x < y & \"z\"");
  const std::string doc = w.finish();  // closes the group
  EXPECT_EQ(doc,
            "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
            "<svg xmlns=\"http://www.w3.org/2000/svg\" version=\"1.1\" width=\"100.5\" "
            "height=\"50\" viewBox=\"0 0 100.5 50\">\n"
            "<g fill=\"a&amp;b\">\n"
            " <rect x=\"1.23\" width=\"3\"/>\n"
            " <text x=\"2\">x &lt; y &amp; &quot;z&quot;</text>\n"
            "</g>\n"
            "</svg>\n");
  TempDir dir;
  EXPECT_TRUE(rendering::parse_and_render(doc, dir.path(), "writer"));
}

TEST(SvgPath, CommandsWithRoundedNumbers) {
  SvgPath p;
  EXPECT_TRUE(p.empty());
  p.move(1.005, 2).line(3.333, -0.001).close();
  EXPECT_EQ(p.data(), "M1 2L3.33 0Z");
}

TEST(LinearScale, MapsEndsAndClamps) {
  const LinearScale s(1960, 2000, 70, 670);
  EXPECT_EQ(s(1960), 70.0);
  EXPECT_EQ(s(2000), 670.0);
  EXPECT_EQ(s(1980), 370.0);
  const LinearScale up(0, 10, 400, 100);  // vertical, drawn upwards
  EXPECT_EQ(up(10), 100.0);
  EXPECT_EQ(up(1e300), -1e6);
  EXPECT_EQ(LinearScale(5, 5, 0, 10)(123), 5.0);
}

// Steps 1, 2 or 5 times a power of ten; the ticks are every multiple of the
// step inside the interval; no more than max_ticks; and the next smaller
// round step would give too many.
bool is_round(double step) {
  const double power = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
  const double m = step / power;
  return std::fabs(m - 1) < 1e-9 || std::fabs(m - 2) < 1e-9 || std::fabs(m - 5) < 1e-9;
}

double smaller_round_step(double step) {
  const double power = std::pow(10.0, std::floor(std::log10(step) + 1e-9));
  const double m = std::round(step / power);
  return m == 1 ? power / 2 : (m == 2 ? power : 2 * power);
}

TEST(RoundTicks, RoundStepsOnRandomIntervals) {
  std::mt19937 random(7);
  std::uniform_real_distribution<double> exponent(-3, 6);
  std::uniform_real_distribution<double> unit(-1, 1);
  for (int trial = 0; trial < 2000; ++trial) {
    const double scale = std::pow(10.0, exponent(random));
    double lo = unit(random) * scale;
    double hi = lo + std::fabs(unit(random)) * scale + scale * 1e-3;
    const int max_ticks = 3 + trial % 8;
    const Ticks t = round_ticks(lo, hi, max_ticks);
    ASSERT_TRUE(is_round(t.step)) << lo << " " << hi << " step " << t.step;
    ASSERT_LE(static_cast<int>(t.values.size()), max_ticks);
    for (const double v : t.values) {
      EXPECT_GE(v, lo - t.step * 1e-9);
      EXPECT_LE(v, hi + t.step * 1e-9);
      EXPECT_NEAR(v / t.step, std::round(v / t.step), 1e-6);
    }
    const double smaller = smaller_round_step(t.step);
    EXPECT_GT(std::floor(hi / smaller) - std::ceil(lo / smaller) + 1, max_ticks)
        << lo << " " << hi << ": step " << smaller << " would do";
    const Interval i = round_interval(lo, hi, max_ticks);
    EXPECT_LE(i.lo, lo);
    EXPECT_GE(i.hi, hi);
    EXPECT_EQ(i.ticks.values.front(), i.lo);
    EXPECT_NEAR(i.ticks.values.back(), i.hi, i.ticks.step * 1e-9);
  }
}

TEST(RoundTicks, Cases) {
  struct Case {
    double lo, hi;
    int max_ticks;
    double min_step;
    double step;
    std::vector<double> values;
  };
  const Case cases[] = {
      {1960.5, 2000.5, 9, 1, 5, {1965, 1970, 1975, 1980, 1985, 1990, 1995, 2000}},
      {1989.5, 1992.5, 9, 1, 1, {1990, 1991, 1992}},
      {1990.1, 1990.9, 9, 1, 1, {}},  // years stay whole: no tick at 1990.5
      {0, 1, 6, 0, 0.2, {0, 0.2, 0.4, 0.6000000000000001, 0.8, 1}},
      {-12, 37, 7, 0, 10, {-10, 0, 10, 20, 30}},
      {5, 5, 7, 0, 1, {5}},
      {NAN, 5, 7, 0, 0, {}},
  };
  for (const Case& c : cases) {
    const Ticks t = round_ticks(c.lo, c.hi, c.max_ticks, c.min_step);
    EXPECT_EQ(t.step, c.step) << c.lo << " " << c.hi;
    EXPECT_EQ(t.values, c.values) << c.lo << " " << c.hi;
  }
  const Interval flat = round_interval(800, 800, 7);
  EXPECT_LT(flat.lo, 800);
  EXPECT_GT(flat.hi, 800);
}

TEST(TickLabel, DecimalsFromTheStep) {
  EXPECT_EQ(tick_label(1980, 5), "1980");
  EXPECT_EQ(tick_label(0.6000000000000001, 0.2), "0.6");
  EXPECT_EQ(tick_label(2.5e-3, 5e-4), "0.0025");
  EXPECT_EQ(tick_label(-1e-17, 0.1), "0.0");
  EXPECT_EQ(tick_label(-20, 10), "-20");
}

}  // namespace
