// SPDX-License-Identifier: MIT
// Tables read from text for the reading tests.
#include "support/table_outcome.h"

#include <regex>

TableOutcome read_table_text(const std::string& text, const tables::TableOptions& options) {
  TableOutcome outcome;
  try {
    tables::TextLines sample(text);
    const auto layout = tables::detect_layout(tables::sample_lines(sample), options);
    if (!layout) {
      outcome.own_format = true;
      return outcome;
    }
    outcome.title = layout->title;
    outcome.reading = tables::describe_layout(*layout, options).en;
    tables::TextLines lines(text);
    tables::TableContents contents = tables::read_table(lines, *layout, options);
    outcome.series = std::move(contents.series);
    outcome.warnings = std::move(contents.warnings);
  } catch (const tables::TableError& error) {
    outcome.refused = true;
    outcome.line = error.line;
    outcome.message = error.what();
  }
  return outcome;
}

std::vector<std::string> suggested_options(const std::string& message) {
  // An option and its value, unless the value is a placeholder (NAME|N,
  // mean|max|min|sum): those ask the reader to choose.
  static const std::regex option(R"(--([a-z-]+)( (,|[^ ),;]+))?)");
  std::vector<std::string> found;
  for (auto it = std::sregex_iterator(message.begin(), message.end(), option);
       it != std::sregex_iterator(); ++it) {
    const std::string name = (*it)[1];
    const std::string value = (*it)[3];
    if (value.find('|') != std::string::npos) continue;
    const bool takes_value = name != "decimal-comma";
    std::string typed = "--" + name;
    if (takes_value) {
      if (value.empty()) continue;
      typed += " " + value;
    }
    found.push_back(typed);
  }
  return found;
}

bool apply_option(tables::TableOptions& options, const std::string& typed) {
  const std::size_t space = typed.find(' ');
  const std::string name = typed.substr(0, space);
  const std::string value = space == std::string::npos ? "" : typed.substr(space + 1);
  if (name == "--missing") {
    options.missing.push_back(value);
  } else if (name == "--not-missing") {
    options.not_missing.push_back(value);
  } else if (name == "--decimal-comma") {
    options.decimal_comma = true;
  } else if (name == "--date-format") {
    options.date_order =
        value == "DMY" ? tables::DateOrder::day_first : tables::DateOrder::month_first;
  } else if (name == "--year-column") {
    options.year_column = value;
  } else if (name == "--value-column") {
    options.value_columns.push_back(value);
  } else if (name == "--thousands") {
    options.thousands = value == "none" ? '\0' : value.front();
  } else if (name == "--skip") {
    options.skip = static_cast<std::size_t>(std::stoul(value));
  } else if (name == "--by") {
    options.by = value;
  } else {
    return false;
  }
  return true;
}
