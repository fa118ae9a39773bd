// SPDX-License-Identifier: MIT
// The files the command line writes for an analysed series: its results file,
// as the dialogue writes it, and its picture, made of what the result holds.
#pragma once

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "analysis/series_result.h"
#include "wording/wording.h"

// The complete results file of an analysed series, as the dialogue writes it
// for the typed name `typed_name`.
std::string results_file_bytes(std::string_view typed_name, const SeriesResult& result);

// How the pictures of a batch are labelled.
struct PictureSettings {
  Language language = Language::portuguese;
  double alpha = 0.05;               // the level of the verdicts the result holds
  std::optional<std::string> unit;   // of the values; none: the title's
  bool column_names_values = false;  // a wide table's series: its column names the values
};

// The picture (SVG) of the analysed result, whose years and values are
// `years` and `values` as read.
std::string picture_svg(const SeriesResult& result, std::span<const float> years,
                        std::span<const float> values, const PictureSettings& settings);
