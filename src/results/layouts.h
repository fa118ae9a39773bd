// SPDX-License-Identifier: MIT
// Every text the program writes, as a layout.
#pragma once

#include <string_view>

#include "results/format.h"

// The two characters blank and BEL, sent as one line.
inline constexpr std::string_view kBellLine = " \a\r\n";

// The credit row of the banner: exactly 13 and 8 characters.
inline constexpr std::string_view kCreditText = "hydrorand 1.0";
inline constexpr std::string_view kAffiliationText = "(c) 2026";

const Layout& banner_layout();
const Layout& series_file_prompt_layout();
const Layout& results_file_prompt_layout();
const Layout& sub_series_question_layout();
const Layout& end_position_prompt_layout();
// Value: the series file name, 20 characters as typed.
const Layout& results_header_layout();
const Layout& column_titles_layout();
// Values: N, then for each of the four tests its statistic, its
// approximation marker and its reported ALFAP.
const Layout& result_row_layout();
const Layout& legend_layout();
