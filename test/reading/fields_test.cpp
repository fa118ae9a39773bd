// SPDX-License-Identifier: MIT
// A column's name as the options match it: lower case, accents removed
// whether the file is UTF-8 or Latin-1, blanks and hyphens as '_'.
#include "reading/fields.h"

#include <gtest/gtest.h>

#include <string>

namespace {

TEST(Fields, NamesMatchWithOrWithoutAccentsInEitherEncoding) {
  const struct {
    const char* name;
    const char* normalized;
  } cases[] = {
      {"Precipita\xC3\xA7\xC3\xA3o", "precipitacao"},  // UTF-8
      {"Precipita\xE7\xE3o", "precipitacao"},          // Latin-1
      {"  Caudal m\xC3\xA9"
       "dio ",
       "caudal_medio"},
      {"ANO-HIDROL\xD3GICO", "ano_hidrologico"},
      {"\xC3\x80 \xC3\xBF", "a_y"},  // U+00C0 and U+00FF, the range's ends
      {"a\xC3\x97"
       "b",
       "ab"},  // the multiplication sign is no letter
      {"a\xD7"
       "b",
       "ab"},
      {"d\xC3", "da"},  // a lead byte at the end is Latin-1 (A tilde)
  };
  for (const auto& c : cases) EXPECT_EQ(tables::normalized_name(c.name), c.normalized) << c.name;
}

}  // namespace
