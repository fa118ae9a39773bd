// SPDX-License-Identifier: MIT
// The table reader: a table of layouts (each read to its years and values,
// as the floats the tests receive, or refused at its line), the program's
// own format left to its reader, and random tables read back to the values
// they were written from.
#include "reading/table.h"

#include <gtest/gtest.h>

#include <charconv>
#include <random>
#include <string>
#include <vector>

#include "support/table_outcome.h"

namespace {

using tables::TableOptions;

using Expected = SeriesValues;

using Outcome = TableOutcome;

Outcome read_text(const std::string& text, const TableOptions& options) {
  return read_table_text(text, options);
}

TableOptions with(void (*set)(TableOptions&)) {
  TableOptions options;
  set(options);
  return options;
}

struct LayoutCase {
  const char* name;
  std::string text;
  TableOptions options;
  std::vector<Expected> series;
};

TEST(TableLayouts, EachLayoutGivesItsYearsAndValues) {
  const std::vector<LayoutCase> cases = {
      {"semicolon, decimal comma, NA",
       "ano;precipitacao\n1961;836,5\n1962;NA\n1963;774,1\n",
       {},
       {{"precipitacao", {1961, 1963}, {836.5f, 774.1f}}}},
      {"two stations side by side",
       "ano,estacao_A,estacao_B\n1961,1.5,2\n1962,3,4.25\n",
       {},
       {{"estacao_A", {1961, 1962}, {1.5f, 3}}, {"estacao_B", {1961, 1962}, {2, 4.25f}}}},
      {"monthly columns",
       "Ano;Jan;Fev;Anual\n1961;1,5;2;3,5\n1962;-;4;\n",
       {},
       {{"Jan", {1961}, {1.5f}}, {"Fev", {1961, 1962}, {2, 4}}, {"Anual", {1961}, {3.5f}}}},
      {"quoted spreadsheet CSV with CRLF",
       "\"Year\",\"Flow, m3/s\"\r\n\"1961\",\"12.5\"\r\n1962,13\r\n",
       {},
       {{"Flow, m3/s", {1961, 1962}, {12.5f, 13}}}},
      {"byte-order mark, comments, blank lines",
       "\xEF\xBB\xBF# exported 2024\nano;valor\n\n1961;1\n# note\n   \n1962;2\n",
       {},
       {{"valor", {1961, 1962}, {1, 2}}}},
      {"title line before the header",
       "Estacao X (mm)\nano;valor\n1961;1\n1962;2\n",
       {},
       {{"valor", {1961, 1962}, {1, 2}}}},
      {"ISO dates, one a year",
       "data,valor\n1961-01-01,5\n1962-01-01,6\n",
       {},
       {{"valor", {1961, 1962}, {5, 6}}}},
      {"day-first dates",
       "data;valor\n13/01/1961;5\n01/02/1962;6\n",
       {},
       {{"valor", {1961, 1962}, {5, 6}}}},
      {"month-first dates",
       "date,flow\n01/13/1961,5\n02/01/1962,6\n",
       {},
       {{"flow", {1961, 1962}, {5, 6}}}},
      {"undecided dates with --date-format DMY",
       "data;valor\n01/01/1961;5\n01/02/1962;6\n",
       with([](TableOptions& o) { o.date_order = tables::DateOrder::day_first; }),
       {{"valor", {1961, 1962}, {5, 6}}}},
      {"water-year labels",
       "Ano Hidrologico;valor\n1961/62;1\n1962/63;2\n1963-64;3\n1964/1965;4\n1999/00;5\n",
       {},
       {{"valor", {1961, 1962, 1963, 1964, 1999}, {1, 2, 3, 4, 5}}}},
      {"years written 1961.0",
       "ano,valor\n1961.0,1\n1962.0,2\n",
       {},
       {{"valor", {1961, 1962}, {1, 2}}}},
      {"a text column passed over",
       "codigo;ano;valor\nA1;1961;1\nA1;1962;2\n",
       {},
       {{"valor", {1961, 1962}, {1, 2}}}},
      {"long table by station",
       "estacao;ano;valor\nA;1961;1\nB;1961;5\nA;1962;2\nB;1963;6\n",
       with([](TableOptions& o) { o.by = "estacao"; }),
       {{"A", {1961, 1962}, {1, 2}}, {"B", {1961, 1963}, {5, 6}}}},
      {"long table, two value columns, --by by number",
       "posto,ano,q,p\nA,1961,1,10\nA,1962,2,20\n",
       with([](TableOptions& o) { o.by = "1"; }),
       {{"A:q", {1961, 1962}, {1, 2}}, {"A:p", {1961, 1962}, {10, 20}}}},
      {"--missing sentinel",
       "ano;valor\n1961;1\n1962;-9999\n1963;3\n1964;-9999,0\n",
       with([](TableOptions& o) { o.missing = {"-9999"}; }),
       {{"valor", {1961, 1963}, {1, 3}}}},
      {"a marker kept as a value with --not-missing",
       "ano;valor\n1961;1\n1962;-9999\n",
       with([](TableOptions& o) { o.not_missing = {"-9999"}; }),
       {{"valor", {1961, 1962}, {1, -9999}}}},
      {"footer rows passed over",
       "ano;valor\n1961;1\n1962;2\nMedia;1,5\nTotal;3\n",
       {},
       {{"valor", {1961, 1962}, {1, 2}}}},
      {"no header, three columns of blanks",
       "1961 1 2\n1962 3 4\n",
       {},
       {{"2", {1961, 1962}, {1, 3}}, {"3", {1961, 1962}, {2, 4}}}},
      {"tab delimiter, empty field missing",
       "ano\tvalor\n1961\t1\n1962\t\n1963\t3\n",
       {},
       {{"valor", {1961, 1963}, {1, 3}}}},
      {"year column found by its values",
       "x;y\n5;1961\n6;1962\n",
       {},
       {{"x", {1961, 1962}, {5, 6}}}},
      {"--year-column by number",
       "a;b;c\n1;1961;3\n2;1962;4\n",
       with([](TableOptions& o) { o.year_column = "2"; }),
       {{"a", {1961, 1962}, {1, 2}}, {"c", {1961, 1962}, {3, 4}}}},
      {"--value-column selects",
       "ano,A,B\n1961,1,2\n1962,3,4\n",
       with([](TableOptions& o) { o.value_columns = {"b"}; }),
       {{"B", {1961, 1962}, {2, 4}}}},
      {"--decimal-comma with blanks",
       "ano valor\n1961 836,5\n1962 1,25\n",
       with([](TableOptions& o) { o.decimal_comma = true; }),
       {{"valor", {1961, 1962}, {836.5f, 1.25f}}}},
      {"a quoted field holding a line end",
       "ano,nota,valor\n1961,\"a\nb\",1\n1962,c,2\n",
       {},
       {{"valor", {1961, 1962}, {1, 2}}}},
      {"a header in accented Latin-1",
       "Ano;Precipita\xE7\xE3o\n1961;1\n1962;2\n",
       {},
       {{"Precipita\xE7\xE3o", {1961, 1962}, {1, 2}}}},
      {"header of a year only in its name with two columns",
       "Year,Flow\n1961,1\n1962,2\n",
       {},
       {{"Flow", {1961, 1962}, {1, 2}}}},
  };
  for (const LayoutCase& c : cases) {
    const Outcome outcome = read_text(c.text, c.options);
    ASSERT_FALSE(outcome.refused) << c.name << ": line " << outcome.line << ": " << outcome.message;
    ASSERT_FALSE(outcome.own_format) << c.name;
    ASSERT_EQ(outcome.series.size(), c.series.size()) << c.name;
    for (std::size_t s = 0; s < c.series.size(); ++s) {
      EXPECT_EQ(outcome.series[s].station, c.series[s].station) << c.name;
      EXPECT_EQ(outcome.series[s].years, c.series[s].years) << c.name << " " << s;
      EXPECT_EQ(outcome.series[s].values, c.series[s].values) << c.name << " " << s;
    }
  }
}

TEST(TableLayouts, LinesOfRecordsTitleAndFooterWarnings) {
  const Outcome quoted = read_text("ano,nota,valor\n1961,\"a\nb\",1\n\n1962,c,2\n", {});
  ASSERT_EQ(quoted.series.size(), 1u);
  EXPECT_EQ(quoted.series[0].lines, (std::vector<std::int64_t>{2, 5}));

  const Outcome titled = read_text("Estacao X (mm)\nano;valor\n1961;1\n1962;2\n", {});
  EXPECT_EQ(titled.title, "Estacao X (mm)");
  ASSERT_EQ(titled.series.size(), 1u);
  EXPECT_EQ(titled.series[0].title, "valor - Estacao X (mm)");
  // Without a title line each series is titled by its column, never by the
  // header line (which would cost the square of the columns).
  const Outcome headed = read_text("ano;P1;P2\n1961;1;2\n", {});
  EXPECT_EQ(headed.title, "");
  ASSERT_EQ(headed.series.size(), 2u);
  EXPECT_EQ(headed.series[0].title, "P1");
  EXPECT_EQ(headed.series[1].title, "P2");
  const Outcome by = read_text("posto;ano;valor\nA;1961;1\nB;1961;2\n",
                               with([](TableOptions& o) { o.by = "posto"; }));
  ASSERT_EQ(by.series.size(), 2u);
  EXPECT_EQ(by.series[1].title, "B");
  const std::string long_title = std::string(150, 'a') + "\xC3\xA9" + std::string(300, 'b');
  const Outcome cut = read_text(long_title + "\nano;valor\n1961;1\n", {});
  ASSERT_EQ(cut.series.size(), 1u);
  EXPECT_EQ(cut.title, long_title.substr(0, tables::kTitleBytes) + "...");
  // A cut that would split a character ends before it.
  const Outcome cut_inside =
      read_text(std::string(199, 'a') + "\xC3\xA9" + "b\nano;valor\n1961;1\n", {});
  EXPECT_EQ(cut_inside.title, std::string(199, 'a') + "...");

  const Outcome footer = read_text("ano;valor\n1961;1\n1962;2\nMedia;1,5\n", {});
  ASSERT_EQ(footer.warnings.size(), 1u);
  EXPECT_EQ(footer.warnings[0].en, "line 4: footer row passed over: \"Media;1,5\"");
  EXPECT_EQ(footer.warnings[0].pt, "linha 4: linha de rodape posta de parte: \"Media;1,5\"");
}

struct RefusalCase {
  const char* name;
  std::string text;
  TableOptions options;
  std::int64_t line;
  const char* in_message;
};

TEST(TableLayouts, EachRefusalNamesItsLineAndTheOptionToUse) {
  const std::vector<RefusalCase> cases = {
      {"undecided day and month",
       "data;valor\n01/01/1961;5\n01/02/1962;6\n",
       {},
       2,
       "--date-format DMY"},
      {"a word where a value stands", "ano;valor\n1961;1\n1962;abc\n", {}, 3, "--missing abc"},
      {"stations one under another without --by",
       "estacao;ano;valor\nA;1961;1\nB;1961;5\nA;1962;2\n",
       {},
       3,
       "--by"},
      {"days without --annual", "data,valor\n1961-01-01,5\n1961-01-02,6\n", {}, 3, "--annual"},
      {"a data row after a footer",
       "ano;valor\n1961;1\nMedia;1\n1962;2\n",
       {},
       3,
       "only the end of a table"},
      {"a year that is no year", "ano;valor\n1961;1\nx1962;2\n", {}, 3, "--year-column"},
      {"a row too short", "ano;a;b\n1961;1;2\n1962;3\n", {}, 3, "2 fields where the table has 3"},
      {"a row too long", "ano;a\n1961;1\n1962;3;4\n", {}, 3, "3 fields where the table has 2"},
      {"decimal comma not asked for",
       "ano valor\n1961 836,5\n1962 1,5\n",
       {},
       2,
       "--decimal-comma"},
      {"no such column", "ano;valor\n1961;1\n", with([](TableOptions& o) { o.by = "posto"; }), 2,
       "--by posto: no such column"},
      {"years not increasing",
       "ano;valor\n1961;1\n1963;2\n1962;3\n",
       {},
       4,
       "years not increasing (1962 after 1963)"},
      {"a value beyond single precision",
       "ano;valor\n1961;1\n1962;4e38\n",
       {},
       3,
       "beyond the range of single precision"},
      {"a quote never closed",
       "ano,valor\n1961,1\n1962,\"2\n",
       {},
       3,
       "a quote opened on line 3 is not closed before the end of the file"},
      {"--annual on years", "ano;valor\n1961;1\n",
       with([](TableOptions& o) { o.annual = tables::Statistic::max; }), 2, "--annual needs dates"},
      {"duplicate date", "data;valor\n1961-01-01;1\n1961-01-01;2\n",
       with([](TableOptions& o) { o.annual = tables::Statistic::max; }), 3,
       "duplicate date 1961-01-01 (also on line 2)"},
      {"dates going back", "data;valor\n1961-01-02;1\n1961-01-01;2\n",
       with([](TableOptions& o) { o.annual = tables::Statistic::sum; }), 3,
       "dates not increasing (1961-01-01 after 1961-01-02)"},
      {"line ends of carriage returns alone",
       "ano,valor\r1961,1\r1962,2\r",
       {},
       1,
       "the file's line ends are carriage returns alone"},
      {"UTF-16 with its mark",
       std::string("\xFF\xFE"
                   "a\0n\0o\0,\0v\0\n\0",
                   14),
       {},
       0,
       "the file is UTF-16 text"},
      {"UTF-16 without a mark",
       std::string("a\0n\0o\0,\0v\0\n\0"
                   "1\0,\0"
                   "2\0\n\0",
                   18),
       {},
       1,
       "a NUL byte: the file is UTF-16 text"},
      {"rows of tabs in a table of ';' (a few)",
       "ano;valor\n1961;1\n1962;2\n1963;3\n1964;4\n1965\t5\n1966;6\n",
       {},
       6,
       "1 fields where the table has 2; split at tabs it has the table's 2: the rows mix "
       "delimiters (the table's is ';')"},
      {"rows of tabs in a table of ';' (too many to find a delimiter)",
       "ano;valor\n1961;1\n1962;2\n1963\t3\n1964\t4\n1965\t5\n1966\t6\n",
       {},
       4,
       "1 fields where the table has 2; split at tabs it has the table's 2: the rows mix "
       "delimiters (the table's is ';')"},
      {"rows of ';' in a table of tabs",
       "ano\tvalor\n1961\t1\n1962\t2\n1963;3\n1964;4\n1965;5\n",
       {},
       4,
       "split at ';' it has the table's 2: the rows mix delimiters (the table's is tabs)"},
      {"a year written with an exponent",
       "ano;valor\n1e3;1\n1001;2\n",
       {},
       2,
       "\"1e3\" in the year column ano is no year"},
      {"a year beyond the years' range",
       "ano;valor\n1961;1\n16777217;2\n",
       {},
       3,
       "\"16777217\" in the year column ano is no year"},
      {"a day that does not exist", "data;valor\n1961-02-28;1\n1961-02-29;2\n",
       with([](TableOptions& o) { o.annual = tables::Statistic::sum; }), 3,
       "no year, date or water-year label"},
  };
  for (const RefusalCase& c : cases) {
    const Outcome outcome = read_text(c.text, c.options);
    ASSERT_TRUE(outcome.refused) << c.name;
    EXPECT_EQ(outcome.line, c.line) << c.name << ": " << outcome.message;
    EXPECT_NE(outcome.message.find(c.in_message), std::string::npos)
        << c.name << ": " << outcome.message;
  }
}

TEST(TableLayouts, TheThirtyFirstOfAShortMonthIsNoDate) {
  const TableOptions annual = with([](TableOptions& o) { o.annual = tables::Statistic::sum; });
  for (const char* month : {"04", "06", "09", "11"}) {
    const std::string iso = std::string("1961-") + month + "-31";
    const Outcome refused = read_text("data;valor\n1961-01-01;1\n" + iso + ";2\n", annual);
    ASSERT_TRUE(refused.refused) << iso;
    EXPECT_EQ(refused.line, 3) << iso;
    EXPECT_NE(refused.message.find("\"" + iso + "\" in the year column"), std::string::npos)
        << refused.message;
    // The same day written day first.
    const std::string slash = std::string("31/") + month + "/1961";
    TableOptions day_first = annual;
    day_first.date_order = tables::DateOrder::day_first;
    EXPECT_TRUE(read_text("data;valor\n01/01/1961;1\n" + slash + ";2\n", day_first).refused)
        << slash;
    EXPECT_FALSE(tables::parse_year_field(slash, tables::DateOrder::day_first, true)) << slash;
    // The 30th is a day of each.
    EXPECT_TRUE(tables::parse_year_field(std::string("1961-") + month + "-30",
                                         tables::DateOrder::undecided, true));
  }
  // The 31st of the long months is.
  for (const char* month : {"01", "03", "05", "07", "08", "10", "12"}) {
    EXPECT_TRUE(tables::parse_year_field(std::string("1961-") + month + "-31",
                                         tables::DateOrder::undecided, true))
        << month;
  }
}

TEST(TableLayouts, ADelimiterSplitsFourRowsInFiveAlike) {
  // Eleven lines, the first of which may be a title: of the ten others, the
  // rows of the usual width (the header's among them) must be at least
  // eight. Three rows of another width leave eight: ';' is the delimiter;
  // four leave seven: no delimiter is, and the first row of another width
  // is refused.
  const auto table = [](int other) {
    std::string text = "ano;valor\n";
    for (int r = 0; r < 10; ++r) {
      text += std::to_string(1961 + r) + (r < other ? ";1;2\n" : ";1\n");
    }
    return text;
  };
  const TableOptions forced = with([](TableOptions& o) { o.year_column = "1"; });
  const std::string at_bound = table(3);
  tables::TextLines bound_lines(at_bound);
  const auto layout = tables::detect_layout(tables::sample_lines(bound_lines), forced);
  ASSERT_TRUE(layout.has_value());
  EXPECT_EQ(layout->delimiter, tables::Delimiter::semicolon);
  EXPECT_EQ(layout->columns, 2u);
  const std::string beyond = table(4);
  tables::TextLines beyond_lines(beyond);
  const std::vector<std::string> sample = tables::sample_lines(beyond_lines);
  try {
    (void)tables::detect_layout(sample, forced);
    ADD_FAILURE() << "a delimiter was found";
  } catch (const tables::TableError& error) {
    // The header names the year column: the first row that does not fit it
    // is named.
    EXPECT_EQ(error.line, 2);
    EXPECT_STREQ(error.what(), "3 fields where the table has 2");
  }
}

TEST(TableLayouts, YearsFromTheRangeBothReadersTake) {
  // Whole numbers up to 2^24 either side of 0, as the program's own format
  // takes them.
  EXPECT_EQ(tables::kFirstYear, -16777216);
  EXPECT_EQ(tables::kLastYear, 16777216);
  const Outcome small = read_text("ano;valor\n0;1\n1;2\n2;3\n29;4\n", {});
  ASSERT_FALSE(small.refused) << small.message;
  ASSERT_EQ(small.series.size(), 1u);
  EXPECT_EQ(small.series[0].years, (std::vector<float>{0, 1, 2, 29}));
  const Outcome wide =
      read_text("ano;valor\n-16777216;1\n-500;2\n-1;3\n1961.0;4\n16777216;5\n", {});
  ASSERT_FALSE(wide.refused) << wide.message;
  EXPECT_EQ(wide.series[0].years, (std::vector<float>{-16777216, -500, -1, 1961, 16777216}));
  for (const double year : {-16777216.0, 0.0, 29.0, 1961.0, 99999.0, 16777216.0}) {
    EXPECT_TRUE(tables::is_year_in_range(year)) << year;
  }
  for (const double year : {-16777217.0, 0.5, 16777217.0, 19610101.0}) {
    EXPECT_FALSE(tables::is_year_in_range(year)) << year;
  }
}

TEST(TableLayouts, TheProgramsOwnFormatIsLeftToItsReader) {
  for (const char* text : {
           "Precipitacao anual (mm)\n1961   836.5\n1962 774.1\n",
           "T\n1969,700\n1970,\n1971,800.0\n",
           "1960 700\n1961 1\n1962 2\n",
           "Titulo 2000\n1961 1\n1962 2\n1963 4\n",
           "T\n1961 836.5\nMedia,800.0\n",
           "T\n1961\n1\n1962\n\n2\n1963 3\n",
           "",
           "T\n\n",
       }) {
    EXPECT_TRUE(read_text(text, {}).own_format) << text;
  }
  // An option about tables reads even such a file as one.
  const Outcome forced =
      read_text("T\n1961 1\n1962 2\n", with([](TableOptions& o) { o.year_column = "1"; }));
  ASSERT_EQ(forced.series.size(), 1u);
  EXPECT_EQ(forced.series[0].values, (std::vector<float>{1, 2}));
}

TEST(TableLayouts, MessagesQuoteABoundedExcerptOfLongTexts) {
  // A text of 10^5 bytes where a number, a year or a footer word stands is
  // quoted by its first 80 bytes and its length, once.
  const std::string big(100000, 'x');
  const std::string names = [] {
    std::string header = "ano";
    for (int c = 0; c < 2000; ++c) header += ";P" + std::to_string(c);
    return header;
  }();
  const std::string row = [] {
    std::string text = "1961";
    for (int c = 0; c < 2000; ++c) text += ";1";
    return text;
  }();
  struct Case {
    const char* name;
    std::string text;
    TableOptions options;
    const char* in_message;
  };
  const std::vector<Case> cases = {
      {"a value",
       "ano;valor\n1961;1\n1962;" + big + "\n",
       {},
       "(100000 bytes) in the value column valor is not a number (a missing value? use --missing "
       "TOKEN)"},
      {"a year", "ano;valor\n1961;1\n" + big + ";2\n", {}, "(100000 bytes) in the year column"},
      {"a column's name",
       "ano;" + big + "\n1961;1\n1962;zz\n",
       {},
       "(100000 bytes) is not a number"},
      {"the columns listed", names + "\n" + row + "\n",
       with([](TableOptions& o) { o.by = "posto"; }),
       "P0, P1, P2, P3, P4, P5, P6, P7, P8, P9, P10, ...)"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = read_text(c.text, c.options);
    ASSERT_TRUE(outcome.refused) << c.name;
    EXPECT_NE(outcome.message.find(c.in_message), std::string::npos)
        << c.name << ": " << outcome.message.substr(0, 400);
    EXPECT_LT(outcome.message.size(), 400u) << c.name;
  }
  const std::string zeros(100000, '0');
  const Outcome footer = read_text("ano;valor\n1961;1\n1962;2\nMedia;" + zeros + "\n", {});
  ASSERT_EQ(footer.warnings.size(), 1u) << footer.message;
  EXPECT_EQ(footer.warnings[0].en, "line 4: footer row passed over: \"Media;" +
                                       std::string(74, '0') + "...\" (100006 bytes)");
  // The footer word of the refusal is the footer row's, not the next row's.
  const Outcome after_footer = read_text("ano;valor\n1961;1\nMedia;1\n1962;2\n", {});
  ASSERT_TRUE(after_footer.refused);
  EXPECT_NE(after_footer.message.find("a footer row (Media) before"), std::string::npos)
      << after_footer.message;
}

// ---- Quoted fields of many lines --------------------------------------------

using SplitFields = std::vector<std::pair<std::string, bool>>;

SplitFields fields_of(const tables::RowSplitter& splitter) {
  SplitFields fields;
  for (const tables::Field& field : splitter.fields())
    fields.emplace_back(field.text, field.quoted);
  return fields;
}

TEST(QuotedFields, ARowGivenLineByLineSplitsAsItsLinesJoinedDo) {
  // The lines are given one at a time until the row is complete; the text
  // they make, split in one piece (its line ends inside quotes read as any
  // other byte), gives the same fields.
  std::mt19937 random(7);
  const std::string pieces[] = {"a", " ", "\"", "\"\"", "\n", ";", ",", "\t", "1,5", "x\"y"};
  std::size_t resumed = 0;
  for (int i = 0; i < 20000; ++i) {
    std::string text;
    const int length = static_cast<int>(random() % 24);
    for (int k = 0; k < length; ++k) text += pieces[random() % std::size(pieces)];
    for (const auto delimiter : {tables::Delimiter::semicolon, tables::Delimiter::comma,
                                 tables::Delimiter::tab, tables::Delimiter::blanks}) {
      tables::RowSplitter splitter(delimiter);
      std::size_t end = text.find('\n');
      auto result = splitter.start(std::string_view(text).substr(0, end));
      while (result == tables::RowSplitter::Result::open && end != std::string::npos) {
        const std::size_t begin = end + 1;
        end = text.find('\n', begin);
        result = splitter.resume(
            std::string_view(text).substr(begin, end == std::string::npos ? end : end - begin));
        ++resumed;
      }
      if (result != tables::RowSplitter::Result::complete) continue;
      const std::string row = text.substr(0, end);
      EXPECT_EQ(splitter.row(), row);
      tables::RowSplitter whole(delimiter);
      ASSERT_EQ(whole.start(row), tables::RowSplitter::Result::complete) << row;
      EXPECT_EQ(fields_of(splitter), fields_of(whole)) << "row: " << row;
    }
  }
  EXPECT_GT(resumed, 1000u);
}

TEST(QuotedFields, ARowOfManyLinesIsReadWithTheLinesAfterIt) {
  std::string text = "ano,valor,nota\n1961,1,x\n1962,2,\"";
  for (int i = 0; i < 20000; ++i) text += "linha\n";
  text += "\"\n1963,3,y\n";
  const Outcome outcome = read_text(text, {});
  ASSERT_FALSE(outcome.refused) << outcome.message;
  ASSERT_EQ(outcome.series.size(), 1u);
  EXPECT_EQ(outcome.series[0].values, (std::vector<float>{1, 2, 3}));
  EXPECT_EQ(outcome.series[0].lines, (std::vector<std::int64_t>{2, 3, 20004}));
}

TEST(QuotedFields, AFieldBeyondOneMebibyteIsRefusedAtTheLineItStarts) {
  const std::string head = "ano,valor,nota\n1961,1,x\n1962,2,";
  const std::string longest(tables::kLongestField, 'a');
  EXPECT_FALSE(read_text(head + longest + "\n1963,3,y\n", {}).refused);
  EXPECT_FALSE(read_text(head + "\"" + longest + "\"\n1963,3,y\n", {}).refused);
  struct Case {
    const char* name;
    std::string text;
    const char* in_message;
  };
  std::string lines;
  while (lines.size() <= tables::kLongestField) lines += "uma linha de texto\n";
  const std::vector<Case> cases = {
      {"one line", head + longest + "a\n1963,3,y\n", "more than 1048576 bytes"},
      {"quoted", head + "\"" + longest + "a\"\n1963,3,y\n", "more than 1048576 bytes"},
      {"a quote never closed", head + "\"" + lines + "1963,3,y\n",
       "a quote opened on this line and never closed?"},
  };
  for (const Case& c : cases) {
    const Outcome outcome = read_text(c.text, {});
    ASSERT_TRUE(outcome.refused) << c.name;
    EXPECT_EQ(outcome.line, 3) << c.name << ": " << outcome.message;
    EXPECT_NE(outcome.message.find(c.in_message), std::string::npos)
        << c.name << ": " << outcome.message;
  }
}

// ---- Random tables ---------------------------------------------------------

struct RandomTable {
  std::string text;
  TableOptions options;
  std::vector<Expected> series;
};

std::string shortest_text(float value) {
  char digits[32];
  const auto result = std::to_chars(digits, digits + sizeof digits, value);
  return std::string(digits, result.ptr);
}

RandomTable random_table(std::mt19937& random) {
  const auto pick = [&](int n) { return static_cast<int>(random() % static_cast<unsigned>(n)); };
  RandomTable table;
  const int delimiter = pick(4);  // ; tab , blanks
  const std::string sep[] = {";", "\t", ",", "  "};
  const bool header = pick(3) != 0;
  const bool crlf = pick(2) == 0;
  const std::string end = crlf ? "\r\n" : "\n";
  const std::size_t columns = 1 + static_cast<std::size_t>(pick(4));
  const std::vector<std::string> missing_tokens = {"NA", "-", "?", "nan", "N/A", "-9999"};
  table.options.missing = {"-9999"};
  if (!header) table.options.year_column = "1";
  if (pick(2) == 0) table.text += "\xEF\xBB\xBF";
  if (pick(3) == 0) table.text += "# generated" + end;
  if (header) {
    table.text += pick(2) == 0 ? "ano" : "\"Ano\"";
    for (std::size_t c = 0; c < columns; ++c) {
      const std::string name = "v" + std::to_string(c + 1);
      table.text += sep[delimiter] + (delimiter != 3 && pick(2) == 0 ? "\"" + name + "\"" : name);
    }
    table.text += end;
  }
  for (std::size_t c = 0; c < columns; ++c) {
    table.series.push_back({header ? "v" + std::to_string(c + 1) : std::to_string(c + 2), {}, {}});
  }
  int year = 1800 + pick(200);
  const int rows = 1 + pick(40);
  std::uniform_real_distribution<float> uniform(-5000.0f, 5000.0f);
  for (int r = 0; r < rows; ++r) {
    year += 1 + (pick(5) == 0 ? pick(3) : 0);
    if (pick(8) == 0) table.text += (pick(2) == 0 ? "# comment" : "") + end;
    std::string row = std::to_string(year);
    for (std::size_t c = 0; c < columns; ++c) {
      std::string field;
      // The first row holds every value, so that each column shows numbers.
      if (r > 0 && pick(5) == 0) {
        field = missing_tokens[static_cast<std::size_t>(pick(6))];
        if (delimiter != 3 && pick(3) == 0) field.clear();
      } else {
        float value = pick(3) == 0 ? static_cast<float>(pick(1000)) : uniform(random);
        if (pick(10) == 0) value *= 1e20f;
        field = shortest_text(value);
        if (delimiter == 0) {
          for (char& ch : field) ch = ch == '.' ? ',' : ch;
        }
        table.series[c].years.push_back(static_cast<float>(year));
        table.series[c].values.push_back(value);
      }
      if (delimiter != 3 && pick(4) == 0) field = "\"" + field + "\"";
      row += sep[delimiter] + field;
    }
    table.text += row + end;
  }
  return table;
}

TEST(RandomTables, ReadBackToTheValuesWrittenFromThem) {
  std::mt19937 random(20240601);
  for (int i = 0; i < 3000; ++i) {
    const RandomTable table = random_table(random);
    const Outcome outcome = read_text(table.text, table.options);
    ASSERT_FALSE(outcome.refused) << "table " << i << ": line " << outcome.line << ": "
                                  << outcome.message << "\n"
                                  << table.text;
    ASSERT_EQ(outcome.series.size(), table.series.size()) << table.text;
    for (std::size_t s = 0; s < table.series.size(); ++s) {
      EXPECT_EQ(outcome.series[s].station, table.series[s].station) << table.text;
      EXPECT_EQ(outcome.series[s].years, table.series[s].years) << table.text;
      EXPECT_EQ(outcome.series[s].values, table.series[s].values) << table.text;
    }
  }
}

}  // namespace
