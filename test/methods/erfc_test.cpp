// SPDX-License-Identifier: MIT
// The program's own erfc against values computed independently to 50
// digits (mpmath, rounded once to double): the same bits at every point of
// the table (faithful rounding allows one unit in the last place; the
// double-double sum gives the correctly rounded value away from halfway
// points), within a few units of the C library's erfc over a sweep, and the
// edges (NaN, infinities, the underflow to 0).
#include "methods/erfc.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <random>
#include <utility>
#include <vector>

#include "methods/kendall_counts.h"

namespace {

// Units in the last place between two doubles of one sign.
double ulps_apart(double a, double b) {
  if (a == b) return 0.0;
  return std::fabs(a - b) / (std::nextafter(std::max(a, b), INFINITY) - std::max(a, b));
}

TEST(Erfc, CorrectlyRoundedAtTheTablesPoints) {
  // {x, erfc(x) to 50 digits rounded to double} from mpmath 1.3.
  const std::vector<std::pair<double, double>> table = {
      {0x0.0p+0, 0x1.0000000000000p+0},
      {0x1.56e1fc2f8f359p-997, 0x1.0000000000000p+0},
      {0x1.79ca10c924223p-67, 0x1.0000000000000p+0},
      {0x1.5798ee2308c3ap-27, 0x1.ffffff9f12ae0p-1},
      {0x1.0624dd2f1a9fcp-10, 0x1.ff6c19e3fd964p-1},
      {0x1.999999999999ap-4, 0x1.c66b42bb60999p-1},
      {0x1.0000000000000p-2, 0x1.728558ee694fcp-1},
      {0x1.e861fbb24c00ap-2, 0x1.0000000000000p-1},
      {0x1.0000000000000p-1, 0x1.eb02147ce245cp-2},
      {0x1.8000000000000p-1, 0x1.27c6d14c5e341p-2},
      {0x1.0000000000000p+0, 0x1.4226162fbddd5p-3},
      {0x1.29c0146770651p+0, 0x1.9999999999996p-4},
      {0x1.62ca97d0fbb2ap+0, 0x1.999999999999fp-5},
      {0x1.8000000000000p+0, 0x1.15aaa8ec85205p-5},
      {0x1.0000000000000p+1, 0x1.328f5ec350e67p-8},
      {0x1.2666666666666p+1, 0x1.2bad48659485ep-10},
      {0x1.3ffffffffffffp+1, 0x1.aab859b20acb0p-12},
      {0x1.4000000000000p+1, 0x1.aab859b20ac9ep-12},
      {0x1.599999999999ap+1, 0x1.19b75731c79aep-13},
      {0x1.8000000000000p+1, 0x1.729df6503422ap-16},
      {0x1.c000000000000p+1, 0x1.8ef2a9a18d857p-21},
      {0x1.0000000000000p+2, 0x1.08ddd13bd35e7p-26},
      {0x1.2000000000000p+2, 0x1.b05cfe2e99435p-33},
      {0x1.4000000000000p+2, 0x1.b0c1a759f7739p-40},
      {0x1.8000000000000p+2, 0x1.8cf81557d20b6p-56},
      {0x1.e000000000000p+2, 0x1.12fc6cdafd10dp-85},
      {0x1.2000000000000p+3, 0x1.198d422be3f8cp-121},
      {0x1.4000000000000p+3, 0x1.7d8a7f2a8a2d0p-149},
      {0x1.9000000000000p+3, 0x1.1345b1de4a541p-230},
      {0x1.e000000000000p+3, 0x1.93e1b371520a1p-330},
      {0x1.4000000000000p+4, 0x1.b54f244df93dfp-583},
      {0x1.9000000000000p+4, 0x1.cbcb3935e8707p-908},
      {0x1.a800000000000p+4, 0x1.3df6725a60cf5p-1019},
      {0x1.ab33333333333p+4, 0x0.000f78e200288p-1022},
      {-0x1.0000000000000p-1, 0x1.853f7ae0c76e9p+0},
      {-0x1.0000000000000p+0, 0x1.d7bb3d3a08445p+0},
      {-0x1.4000000000000p+1, 0x1.ffe5547a64df5p+0},
      {-0x1.8000000000000p+1, 0x1.fffe8d6209afdp+0},
      {-0x1.8000000000000p+2, 0x1.0000000000000p+1},
      {0x1.0d17f1b9cb459p+4, 0x1.043e10b2be665p-413},
      {0x1.4073b4eb5c651p+4, 0x1.19ec3bc786f8dp-584},
      {0x1.57860bfb48bcbp+4, 0x1.a24d86ea8e0f4p-671},
      {0x1.97237637710c2p+4, 0x1.45ff22580bb6cp-940},
      {0x1.3fa2dcf935afap+4, 0x1.0fa59a236226cp-581},
      {0x1.8e71c41a9f455p+4, 0x1.cd7b0ad541c8ep-901},
      {0x1.90f7e0ec1f1cdp-1, 0x1.127fb8b58cc6fp-2},
      {0x1.924c47fbcdb3cp+3, 0x1.69c9f59e559d6p-233},
      {0x1.9787b4bf72e76p+4, 0x1.76b0aeaabef2ap-942},
      {0x1.185b64ceccd1bp+4, 0x1.101bd6f103027p-448},
      {0x1.8530631e78501p+4, 0x1.f41f2f06e3512p-860},
      {0x1.873d64709d5eap+1, 0x1.02abdb83dcfb5p-16},
      {0x1.95469179cac7bp+3, 0x1.1277d03a8f2e6p-236},
      {0x1.aa13ee4a3e63cp+2, 0x1.652e519a3f6d5p-68},
      {0x1.d5cf33af03636p+3, 0x1.40c436fcbe384p-316},
      {0x1.efe29b92ed7eep+3, 0x1.b4a8bfb067c3fp-352},
      {0x1.6a94c3def88c8p-2, 0x1.3bac231ee7f11p-1},
      {0x1.76825410291ecp+2, 0x1.26cf3fbbed9f7p-53},
      {0x1.e2f20e27540e2p+2, 0x1.1185458c3b342p-86},
      {0x1.8bdc77a4d7c12p+4, 0x1.572959e7dd720p-889},
      {0x1.4acb1bf10794dp+4, 0x1.19f35433c1ffbp-622},
      {0x1.13cbcbd4936d8p+2, 0x1.2e2855a98c87ep-30},
      {0x1.585e147fe2626p+4, 0x1.59b86e165deecp-674},
      {0x1.df9487daf1b13p+1, 0x1.f5065a0fa4272p-24},
      {0x1.0abd4f2405689p+4, 0x1.1b09c42a0ce4bp-406},
      {0x1.037ae321da894p-1, 0x1.e4e99ef3ff0efp-2},
      {0x1.d144fc758c400p-8, 0x1.fbe604519a092p-1},
      {0x1.be28c340570cep+1, 0x1.bacd8d8fd7592p-21},
      {0x1.acf777c60a3c8p-1, 0x1.e37943258cfffp-3},
      {0x1.b94e30f5cae38p-1, 0x1.c86d5e333af1fp-3},
      {0x1.f6ffe64a9d645p+1, 0x1.d6638afe72492p-26},
      {0x1.beac3b0aa7ae8p+1, 0x1.ae1f344b29143p-21},
      {0x1.283f9d2825ba4p+0, 0x1.a0a85459111b1p-4},
      {0x1.ec46d7ccba9a4p+1, 0x1.cc67c99fbcc02p-25},
      {0x1.1415193812552p+1, 0x1.2ba390cf8bda8p-9},
      {0x1.5b0c98a80bf6ap+1, 0x1.07fbcec4af4e4p-13},
      {0x1.a363712e81d64p-1, 0x1.f93c9b6f289aap-3},
      {0x1.e1c79b3dfcd58p+1, 0x1.b679096c86720p-24},
      {0x1.619bd20c99aa8p+1, 0x1.882e1060da768p-14},
      {0x1.eee1847dc423ap+1, 0x1.8798a7ce8c47dp-25},
      {0x1.c998825886bbdp+1, 0x1.cc46bfb68cc10p-22},
      {0x1.31f5b782c2d00p+0, 0x1.74b08fd5773b8p-4},
      {0x1.71dbc6351ba9cp+0, 0x1.5023efb71b487p-5},
      {0x1.53e0c4ef901b8p-1, 0x1.642fe634dd337p-2},
      {0x1.2a65c343892dcp-1, 0x1.a3a740e1e4cbbp-2},
      {0x1.0acff0a9e8d48p-2, 0x1.6cce3d574b270p-1},
      {0x1.34977ae8a092cp+0, 0x1.6970883d89be1p-4},
      {0x1.34cad5658356ap+1, 0x1.527815e51ec71p-11},
      {0x1.bb6ea62484e00p-7, 0x1.f82eaef5cf14ep-1},
      {0x1.5b1a32ad4a90ep+1, 0x1.075a9bbec3f9bp-13},
  };
  for (const auto& [x, expected] : table) {
    EXPECT_EQ(methods::erfc_faithful(x), expected) << std::hexfloat << "x = " << x;
  }
}

TEST(Erfc, WithinAFewUnitsOfTheCLibrarysOverASweep) {
  std::mt19937_64 random(11);
  std::uniform_real_distribution<double> uniform(-6.0, 26.5);
  double worst = 0.0;
  for (int i = 0; i < 50000; ++i) {
    const double x = uniform(random);
    worst = std::max(worst, ulps_apart(methods::erfc_faithful(x), std::erfc(x)));
  }
  EXPECT_LE(worst, 4.0);
}

TEST(Erfc, EdgesAndTheNormalPValue) {
  EXPECT_TRUE(std::isnan(methods::erfc_faithful(std::numeric_limits<double>::quiet_NaN())));
  EXPECT_EQ(methods::erfc_faithful(INFINITY), 0.0);
  EXPECT_EQ(methods::erfc_faithful(-INFINITY), 2.0);
  EXPECT_EQ(methods::erfc_faithful(27.5), 0.0);
  EXPECT_EQ(methods::erfc_faithful(27.3), 0.0);
  EXPECT_GT(methods::erfc_faithful(27.2), 0.0);  // a subnormal, not yet 0
  // The two-sided p of z = 1.959963984540054 (the 97.5 % point) is 0.05.
  EXPECT_EQ(methods::two_sided_normal_p(1.959963984540054), 0x1.999999999999fp-5);
  EXPECT_EQ(methods::two_sided_normal_p(-2.0), methods::two_sided_normal_p(2.0));
  EXPECT_EQ(methods::two_sided_normal_p(0.0), 1.0);
}

}  // namespace
