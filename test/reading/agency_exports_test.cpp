// SPDX-License-Identifier: MIT
// Tables written the way agencies and spreadsheets export them, each small
// fixture written from the format's public description: read to the series
// it holds, or refused with the option that decides; and every option a
// refusal suggests, applied, gives the series it promises or a further
// refusal.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "reading/table.h"
#include "support/table_outcome.h"

namespace {

using tables::TableOptions;

using Series = SeriesValues;

// What a file gives: its series, or a refusal (of the file, or of one of
// its series) whose message holds `refusal`.
struct Expected {
  std::vector<Series> series;
  std::string refusal;
  std::int64_t line = 0;
};

Expected reads(std::vector<Series> series) {
  return {std::move(series), "", 0};
}
Expected refused(std::string refusal, std::int64_t line = 0) {
  return {{}, std::move(refusal), line};
}

struct ExportCase {
  const char* name;
  std::string text;
  std::vector<std::string> options;  // typed as on the command line
  Expected expected;
  std::string reading;  // a part of the one-line report, when checked
};

TableOptions options_of(const std::vector<std::string>& typed) {
  TableOptions options;
  for (const std::string& option : typed) {
    if (option.starts_with("--annual ")) {
      const std::string statistic = option.substr(9);
      options.annual = statistic == "mean"  ? tables::Statistic::mean
                       : statistic == "max" ? tables::Statistic::max
                       : statistic == "min" ? tables::Statistic::min
                                            : tables::Statistic::sum;
    } else if (option.starts_with("--min-coverage ")) {
      options.min_coverage = std::stod(option.substr(15));
    } else if (option.starts_with("--year-start ")) {
      options.year_start = std::stoi(option.substr(13));
    } else {
      EXPECT_TRUE(apply_option(options, option)) << option;
    }
  }
  return options;
}

// The refusal of the file, else of its first refused series.
std::pair<std::int64_t, std::string> refusal_of(const TableOutcome& outcome) {
  if (outcome.refused) return {outcome.line, outcome.message};
  for (const tables::TableSeries& series : outcome.series) {
    if (series.refusal) return {series.refusal->line, series.refusal->what()};
  }
  return {0, ""};
}

void expect_outcome(const std::string& name, const TableOutcome& outcome,
                    const Expected& expected) {
  const auto [line, message] = refusal_of(outcome);
  if (!expected.refusal.empty()) {
    EXPECT_NE(message.find(expected.refusal), std::string::npos)
        << name << ": refused with \"" << message << "\"";
    if (expected.line != 0) {
      EXPECT_EQ(line, expected.line) << name << ": " << message;
    }
    return;
  }
  ASSERT_TRUE(message.empty()) << name << ": line " << line << ": " << message;
  ASSERT_FALSE(outcome.own_format) << name;
  ASSERT_EQ(outcome.series.size(), expected.series.size()) << name;
  for (std::size_t s = 0; s < expected.series.size(); ++s) {
    EXPECT_EQ(outcome.series[s].station, expected.series[s].station) << name;
    EXPECT_EQ(outcome.series[s].years, expected.series[s].years) << name << " " << s;
    EXPECT_EQ(outcome.series[s].values, expected.series[s].values) << name << " " << s;
  }
}

// ---- What stands before the table; missing values; columns that are no
// series.

const std::string kGrdcDaily =
    "# GRDC-style daily file\n"
    "# Station:   EXAMPLE RIVER\n"
    "# Unit of measure:                  m3/s\n"
    "# missing values are indicated by -999.000\n"
    "#\n"
    "# DATA\n"
    "YYYY-MM-DD;hh:mm; Value\n"
    "1961-01-01;--:--;     10.000\n"
    "1961-01-02;--:--;   -999.000\n"
    "1961-01-03;--:--;     20.000\n"
    "1962-01-01;--:--;     40.000\n"
    "1962-01-02;--:--;     50.000\n";

// USGS RDB: '#' comments, the column-name row, the column-definition row,
// then tab-delimited data; the value column beside its qualification code.
const std::string kUsgsDaily =
    "# U.S. Geological Survey\n"
    "# National Water Information System\n"
    "#\n"
    "agency_cd\tsite_no\tdatetime\t123_00060_00003\t123_00060_00003_cd\n"
    "5s\t15s\t20d\t14n\t10s\n"
    "USGS\t01646500\t1961-01-01\t100\tA\n"
    "USGS\t01646500\t1961-01-02\t110\tA\n"
    "USGS\t01646500\t1962-01-01\tIce\tA\n"
    "USGS\t01646500\t1962-01-02\t130\tA:e\n";

// ANA Hidroweb: '//' comment lines, then a row a month (Data 01/MM/YYYY)
// with its consistency level and its days in Vazao01..Vazao31, in Latin-1.
std::string hidroweb_row(const std::string& level, int year, int month, double each_day) {
  const std::string mm = (month < 10 ? "0" : "") + std::to_string(month);
  std::string row = "10100000;" + level + ";01/" + mm + "/" + std::to_string(year) + ";;1;1";
  for (int day = 1; day <= 31; ++day) {
    row += ";";
    if (day <= tables::days_in_month(year, month)) {
      std::string value = std::to_string(each_day);
      value = value.substr(0, value.find('.') + 2);
      for (char& c : value) c = c == '.' ? ',' : c;
      row += value;
    }
  }
  for (int day = 1; day <= 31; ++day) row += ";1";
  return row + "\n";
}

std::string hidroweb_file(bool raw_june_only) {
  std::string text =
      "//  Sistema de Informa\xE7\xF5\x65s Hidrol\xF3gicas\n//  NivelConsistencia: 1 = Bruto, "
      "2 = Consistido\n\nEstacaoCodigo;NivelConsistencia;Data;Hora;MediaDiaria;"
      "MetodoObtencaoVazoes";
  for (int day = 1; day <= 31; ++day)
    text += ";Vazao" + std::string(day < 10 ? "0" : "") + std::to_string(day);
  for (int day = 1; day <= 31; ++day) {
    text += ";Vazao" + std::string(day < 10 ? "0" : "") + std::to_string(day) + "Status";
  }
  text += "\n";
  // 1961 consisted, given from December back; 1962 raw beside consisted,
  // but June raw alone.
  for (int month = 12; month >= 1; --month) text += hidroweb_row("2", 1961, month, 10);
  for (int month = 1; month <= 12; ++month) {
    text += hidroweb_row("1", 1962, month, 99);
    if (!(raw_june_only && month == 6)) text += hidroweb_row("2", 1962, month, 20);
  }
  return text;
}

const std::vector<ExportCase>& export_cases() {
  static const std::vector<ExportCase> cases = {
      {"GRDC daily: the header's missing value is left out",
       kGrdcDaily,
       {"--annual mean", "--min-coverage 0.001"},
       reads({{"Value", {1961, 1962}, {15, 45}}}),
       "missing -999.000 (declared in the header)"},
      {"USGS RDB daily: comments, format row, site number and code columns",
       kUsgsDaily,
       {"--annual max", "--min-coverage 0.001"},
       refused("\"Ice\" in the value column 123_00060_00003 is not a number", 8),
       ""},
      {"R write.csv: the unnamed column of row numbers is no series",
       "\"\",\"ano\",\"caudal\"\n\"1\",1961,500.5\n\"2\",1962,480\n\"3\",1963,510.25\n",
       {},
       reads({{"caudal", {1961, 1962, 1963}, {500.5f, 480, 510.25f}}}),
       ""},
      {"pandas to_csv: the index column from 0 is no series",
       ",ano,valor\n0,1961,5\n1,1962,6\n2,1963,7\n",
       {},
       reads({{"valor", {1961, 1962, 1963}, {5, 6, 7}}}),
       ""},
      {"a row-number column counting otherwise is a series",
       "X,ano,valor\n5,1961,5\n3,1962,6\n",
       {},
       reads({{"X", {1961, 1962}, {5, 3}}, {"valor", {1961, 1962}, {5, 6}}}),
       ""},
      {"a constant station code and an ANA status column are no series",
       "EstacaoCodigo;Ano;Total;TotalStatus\n10100000;1961;500;1\n10100000;1962;510;2\n",
       {},
       reads({{"Total", {1961, 1962}, {500, 510}}}),
       ""},
      {"--value-column still names a code column",
       "EstacaoCodigo;Ano;Total;TotalStatus\n10100000;1961;500;1\n10100000;1962;510;2\n",
       {"--value-column TotalStatus"},
       reads({{"TotalStatus", {1961, 1962}, {1, 2}}}),
       ""},
      {"a padded spreadsheet: title row, empty rows, trailing delimiters",
       "Precipitacao anual (mm);;\n;;\nAno;Norte;Sul;\n1961;500,5;600;\n1962;510;610,5;\n;;\n",
       {},
       reads({{"Norte", {1961, 1962}, {500.5f, 510}}, {"Sul", {1961, 1962}, {600, 610.5f}}}),
       "title passed over"},
      {"a key;value metadata block above the header",
       "Estacao;Rio Exemplo\nCodigo;07G/01H\nLatitude;41,15\nAltitude;1250\n\nData;Valor\n"
       "1961;500\n1962;510\n",
       {},
       reads({{"Valor", {1961, 1962}, {500, 510}}}),
       ""},
      {"\"//\" comment lines",
       "// exported by a web portal\n// 1 = raw\nano;valor\n1961;1\n1962;2\n",
       {},
       reads({{"valor", {1961, 1962}, {1, 2}}}),
       ""},
      {"a block of quoted metadata of two fields above a wide header",
       "\"Station Name\",\"EXAMPLE\"\n\"Province\",\"ONTARIO\"\n\"Latitude\",\"43.67\"\n"
       "\"Climate Identifier\",\"6158355\"\n\n\"Legend\"\n\"T\",\"Trace\"\n\n"
       "\"Date/Time\",\"Year\",\"Month\",\"Day\",\"Data Quality\",\"Total Rain (mm)\","
       "\"Total Rain Flag\"\n"
       "\"1961-01-01\",\"1961\",\"01\",\"01\",\"\",\"2.5\",\"\"\n"
       "\"1961-01-02\",\"1961\",\"01\",\"02\",\"\",\"0.0\",\"T\"\n"
       "\"1962-01-01\",\"1962\",\"01\",\"01\",\"\",\"4.0\",\"\"\n",
       {"--annual sum", "--min-coverage 0.001"},
       reads({{"Total Rain (mm)", {1961, 1962}, {2.5f, 4}}}),
       ""},
      {"a row of data with a wrong value is never passed over",
       "ano;valor\n1961;abc\n1962;5\n1963;6\n",
       {},
       refused("\"abc\" in the value column valor is not a number", 2),
       ""},
      {"a row of data with another delimiter is never passed over",
       "ano;valor\n1961\t1\n1962;2\n1963;3\n",
       {},
       refused("the rows mix delimiters", 2),
       ""},
      {"rows of another delimiter are never taken for metadata",
       "ano;valor\n1961;1\n1962;2\n1963\t3\n1964\t4\n1965\t5\n",
       {},
       refused("the rows mix delimiters", 4),
       ""},
      {"German spreadsheet: '.' separating thousands beside a decimal comma",
       "Jahr;Abfluss\n1961;1.234,5\n1962;987,25\n1963;1.001\n",
       {},
       reads({{"Abfluss", {1961, 1962, 1963}, {1234.5f, 987.25f, 1001}}}),
       "semicolon-delimited table, decimal comma"},
      {"US spreadsheet: quoted ',' separating thousands beside a decimal point",
       "Year,Flow\n1961,\"6,027.5\"\n1962,987.25\n1963,\"1,001\"\n",
       {},
       reads({{"Flow", {1961, 1962, 1963}, {6027.5f, 987.25f, 1001}}}),
       ""},
      {"GRDC: a missing value declared with a decimal point decides the point",
       "# missing values are indicated by -999.000\nYYYY-MM-DD;hh:mm; Value\n"
       "1961-01-01;--:--;     12.500\n1962-01-01;--:--;      5.000\n",
       {},
       reads({{"Value", {1961, 1962}, {12.5f, 5}}}),
       ""},
      {"points with three decimals and values both sides of 1000 read as decimals",
       "ano;valor\n1961;0.125\n1962;12.5\n1963;1.250\n",
       {},
       reads({{"valor", {1961, 1962, 1963}, {0.125f, 12.5f, 1.25f}}}),
       ""},
      {"--thousands . refuses a value it cannot read",
       "ano;valor\n1961;1.234\n1962;12.5\n",
       {"--thousands ."},
       refused("\"12.5\" in the value column valor is no number with '.' separating thousands", 3),
       ""},
      {"dates written yyyy/mm/dd",
       "data;caudal\n1961/01/01;5\n1961/01/02;7\n1962/01/01;6\n",
       {"--annual max", "--min-coverage 0.001"},
       reads({{"caudal", {1961, 1962}, {7, 6}}}),
       ""},
      {"dates dd/mm/yyyy hh:mm with a day above 12",
       "Data;Vazao\n13/01/1961 00:00;5\n14/01/1961 00:00;7\n13/01/1962 07:30:00;6\n",
       {"--annual mean", "--min-coverage 0.001"},
       reads({{"Vazao", {1961, 1962}, {6, 6}}}),
       ""},
      {"ISO dates with a time after T",
       "datetime,flow\n1961-01-01T00:00,5\n1961-01-02T00:00Z,7\n1962-01-01T00:00:00,6\n",
       {"--annual min", "--min-coverage 0.001"},
       reads({{"flow", {1961, 1962}, {5, 6}}}),
       ""},
      {"a date and a time in two columns",
       "date time flow\n1961-01-01 09:00 5\n1961-01-02 09:00 7\n1962-01-01 09:00 6\n",
       {"--annual max", "--min-coverage 0.001"},
       reads({{"flow", {1961, 1962}, {7, 6}}}),
       ""},
      {"USGS annual peaks: dates one a year, known in part",
       "# annual peak streamflow\nagency_cd\tsite_no\tpeak_dt\tpeak_tm\tpeak_va\tpeak_cd\n"
       "5s\t15s\t10d\t6s\t8s\t27s\n"
       "USGS\t01594440\t1931-03-00\t\t5000\t2\nUSGS\t01594440\t1932-00-00\t\t4200\t2,C\n"
       "USGS\t01594440\t1933-08-24\t\t6100\t\nUSGS\t01594440\t1934-03-02\t\t3900\t\n",
       {},
       reads({{"peak_va", {1931, 1932, 1933, 1934}, {5000, 4200, 6100, 3900}}}),
       "dates one a year (annual already)"},
      {"annual peaks by water year from October",
       "peak_dt;peak_va\n1950-02-10;100\n1950-11-03;300\n1952-01-20;200\n",
       {"--year-start 10"},
       reads({{"peak_va", {1949, 1950, 1951}, {100, 300, 200}}}),
       ""},
      {"annual peaks: a date without its month has no water year",
       "peak_dt;peak_va\n1950-02-10;100\n1951-00-00;300\n1952-01-20;200\n",
       {"--year-start 10"},
       refused("the date 1951-00-00 has no month, so no water year from month 10", 3),
       ""},
      {"annual peaks with --annual: no coverage asked of them",
       "peak_dt;peak_va\n1950-02-10;100\n1951-03-03;300\n",
       {"--annual max"},
       reads({{"peak_va", {1950, 1951}, {100, 300}}}),
       ""},
      {"monthly records dated on the 1st",
       [] {
         std::string text = "date,rain\n";
         for (int m = 1; m <= 24; ++m) {
           text += std::to_string(1961 + (m - 1) / 12) + "-" +
                   (((m - 1) % 12 + 1) < 10 ? "0" : "") + std::to_string((m - 1) % 12 + 1) +
                   "-01," + std::to_string(m) + "\n";
         }
         return text;
       }(),
       {"--annual sum"},
       reads({{"rain", {1961, 1962}, {78, 222}}}),
       "monthly records dated on the 1st"},
      {"monthly records dated 01/MM/YYYY",
       [] {
         std::string text = "Data;Chuva\n";
         for (int m = 1; m <= 12; ++m) {
           text += std::string("01/") + (m < 10 ? "0" : "") + std::to_string(m) + "/1961;" +
                   std::to_string(m) + "\n";
         }
         return text;
       }(),
       {"--annual sum"},
       reads({{"Chuva", {1961}, {78}}}),
       "monthly records dated on the 1st"},
      {"a day record beyond the first lines among monthly ones on the 1st",
       [] {
         std::string text = "date,rain\n";
         for (std::size_t m = 0; m < tables::kSampleLines; ++m) {
           const std::size_t month = m % 12 + 1;
           text += std::to_string(1900 + m / 12) + (month < 10 ? "-0" : "-") +
                   std::to_string(month) + "-01,1\n";
         }
         return text + "1983-05-15,1\n";
       }(),
       {"--annual sum"},
       refused("whose other rows are monthly records dated on the 1st", 1002),
       ""},
      {"the program's own format with water-year labels",
       "Caudal anual (m3/s)\n1961/62 577.7\n1962/63   600.1\n1963/64 590\n",
       {},
       reads({{"2", {1961, 1962, 1963}, {577.7f, 600.1f, 590}}}),
       ""},
      {"a wide monthly table in Portuguese made annual, its annual column no series",
       "Ano;Jan;Fev;Mar;Abr;Mai;Jun;Jul;Ago;Set;Out;Nov;Dez;Anual\n"
       "1971;1;2;3;4;5;6;7;8;9;10;11;12;78\n1972;1;1;1;1;1;1;1;1;1;1;1;NA;11\n"
       "1973;2;2;2;2;2;2;2;2;2;2;2;2;24\n",
       {"--annual sum"},
       reads({{"Jan..Dez", {1971, 1973}, {78, 24}}}),
       "12 month columns (Jan..Dez)"},
      {"a wide monthly table in German by water year from October",
       "Jahr,Januar,Februar,Maerz,April,Mai,Juni,Juli,August,September,Oktober,November,"
       "Dezember\n1971,1,1,1,1,1,1,1,1,1,5,5,5\n1972,2,2,2,2,2,2,2,2,2,9,9,9\n",
       {"--annual max", "--year-start 10"},
       reads({{"Januar..Dezember", {1971}, {5}}}),
       ""},
      {"a wide monthly table with months numbered, in English and Spanish spellings",
       "year 1 2 3 4 5 6 7 8 9 10 11 12\n1971 1 2 3 4 5 6 7 8 9 10 11 12\n",
       {"--annual mean"},
       reads({{"1..12", {1971}, {6.5f}}}),
       ""},
      {"ANA Hidroweb: months in any order, consisted over raw",
       hidroweb_file(false),
       {"--annual mean"},
       reads({{"10100000", {1961, 1962}, {10, 20}}}),
       "a row a month, its days in Vazao01..Vazao31"},
      {"ANA Hidroweb: a month from raw data alone is taken and named",
       hidroweb_file(true),
       {"--annual max"},
       reads({{"10100000", {1961, 1962}, {10, 99}}}),
       ""},
      {"ANA Hidroweb without --annual",
       hidroweb_file(false),
       {},
       refused("a row a month with its days in the columns Vazao01..Vazao31: daily records"),
       ""},
      {"NRFA-style: rows of metadata of the data's width, no header, a flag column",
       "file,timestamp,2021-01-01T00:00:00\ndatabase,id,nrfa-public\nstation,id,39001\n"
       "station,name,Thames at Kingston\ndata,type,gdf\ndata,first,1961-01-01\n"
       "data,last,1962-01-02\n1961-01-01,45.2,\n1961-01-02,50.1,\n1962-01-01,60.0,E\n"
       "1962-01-02,40.0,\n",
       {"--annual max", "--min-coverage 0.001"},
       reads({{"2", {1961, 1962}, {50.1f, 60}}}),
       "title and 6 lines of metadata passed over"},
      {"rows of data are never passed over as metadata",
       "Estacao;Rio Exemplo\n1961;500;3\nano;a;b\n1962;510;4\n",
       {},
       refused("this line is neither a header nor a row of data", 3),
       ""},
  };
  return cases;
}

TEST(AgencyExports, EachReadsToItsTrueSeriesOrIsRefused) {
  for (const ExportCase& c : export_cases()) {
    const TableOutcome outcome = read_table_text(c.text, options_of(c.options));
    expect_outcome(c.name, outcome, c.expected);
    if (!c.reading.empty()) {
      EXPECT_NE(outcome.reading.find(c.reading), std::string::npos)
          << c.name << ": " << outcome.reading;
    }
  }
}

TEST(AgencyExports, HidrowebNamesTheMonthsTakenFromRawData) {
  TableOptions options;
  options.annual = tables::Statistic::max;
  const TableOutcome outcome = read_table_text(hidroweb_file(true), options);
  ASSERT_EQ(outcome.series.size(), 1u) << outcome.message;
  ASSERT_EQ(outcome.series[0].warnings.size(), 1u);
  EXPECT_EQ(outcome.series[0].warnings[0].en,
            "months from raw data (NivelConsistencia 1, no consisted month beside them): 1962-06 "
            "(1 in all)");
}

// ---- Every suggested option, applied.

// A header, then rows of years 1001... holding `row` through the lines
// detection reads and one more, then a last row holding `last`.
std::string beyond_the_sample(const std::string& header, const std::string& row,
                              const std::string& last) {
  std::string text = header;
  for (std::size_t i = 0; i < tables::kSampleLines; ++i) {
    text += std::to_string(1001 + i) + row;
  }
  return text + std::to_string(1001 + tables::kSampleLines) + last;
}

// The series of such a table: `value` each year, then `last`.
Series sample_series(const std::string& station, float value, float last) {
  Series series{station, {}, {}};
  for (std::size_t i = 0; i <= tables::kSampleLines; ++i) {
    series.years.push_back(static_cast<float>(1001 + i));
    series.values.push_back(i < tables::kSampleLines ? value : last);
  }
  return series;
}

struct HintCase {
  const char* name;
  std::string text;
  std::vector<std::string> options;
  std::string refusal;  // a part of the first refusal
  // Each option the refusal suggests, and what the file gives with it.
  std::vector<std::pair<std::string, Expected>> hints;
};

TEST(AgencyExports, EverySuggestedOptionGivesWhatItPromises) {
  const std::vector<HintCase> cases = {
      {"a common marker among annual values",
       "ano;P;Q\n1961;500;10\n1962;-9999;11\n1963;510;12\n",
       {},
       "-9999 in the value column P on line 3 (1962): a common marker of a missing value",
       {{"--missing -9999",
         reads({{"P", {1961, 1963}, {500, 510}}, {"Q", {1961, 1962, 1963}, {10, 11, 12}}})},
        {"--not-missing -9999", reads({{"P", {1961, 1962, 1963}, {500, -9999, 510}},
                                       {"Q", {1961, 1962, 1963}, {10, 11, 12}}})}}},
      {"a marker written -99,90 among daily values",
       "data;valor\n1961-01-01;1\n1961-01-02;-99,90\n1962-01-01;3\n",
       {"--annual max", "--min-coverage 0.001"},
       "-99.9 in the value column valor on line 3 (1961-01-02)",
       {{"--missing -99.9", reads({{"valor", {1961, 1962}, {1, 3}}})},
        {"--not-missing -99.9", reads({{"valor", {1961, 1962}, {1, 3}}})}}},
      {"USGS Ice in a value column",
       kUsgsDaily,
       {"--annual max", "--min-coverage 0.001"},
       "\"Ice\" in the value column 123_00060_00003 is not a number",
       {{"--missing Ice", reads({{"123_00060_00003", {1961, 1962}, {110, 130}}})}}},
      {"German integers: '.' separates thousands or decimals",
       "Jahr;Abfluss\n1961;1.234\n1962;987\n1963;1.001\n",
       {},
       "\"1.234\" in the value column Abfluss reads 1.234, or 1234 with '.' separating thousands",
       {{"--thousands .", reads({{"Abfluss", {1961, 1962, 1963}, {1234, 987, 1001}}})},
        {"--thousands none", reads({{"Abfluss", {1961, 1962, 1963}, {1.234f, 987, 1.001f}}})}}},
      {"a '.' beyond the first lines that the column does not decide",
       beyond_the_sample("Jahr;Abfluss\n", ";987\n", ";1.234\n"),
       {},
       "reads 1.234, or 1234 with '.' separating thousands",
       {{"--thousands .", reads({sample_series("Abfluss", 987, 1234)})},
        {"--thousands none", reads({sample_series("Abfluss", 987, 1.234f)})}}},
      {"US quoted thousands without decimals: a separator or a decimal comma",
       "Year,Flow\n1961,\"6,027\"\n1962,987\n1963,\"1,001\"\n",
       {},
       "reads 6027 with ',' separating thousands, or 6.027 with a decimal comma",
       {{"--thousands ,", reads({{"Flow", {1961, 1962, 1963}, {6027, 987, 1001}}})},
        {"--decimal-comma", reads({{"Flow", {1961, 1962, 1963}, {6.027f, 987, 1.001f}}})}}},
      {"a quoted thousands value the first lines did not show",
       beyond_the_sample("Year,Flow\n", ",987.5\n", ",\"6,027\"\n"),
       {},
       "\"6,027\" in the value column Flow is not a number",
       {{"--thousands ,", reads({sample_series("Flow", 987.5f, 6027)})},
        {"--decimal-comma", reads({sample_series("Flow", 987.5f, 6.027f)})}}},
      {"SNIRH-style: key: value lines, dates with hours, a trailing ';', day and month open",
       "Estacao: Ponte Exemplo (19E/01H)\nParametro: Caudal medio diario (m3/s)\nData;Caudal\n"
       "01/10/1980 09:00;12,5;\n02/10/1980 09:00;13,5;\n01/10/1981 09:00;14,5;\n",
       {"--annual max", "--min-coverage 0.001"},
       "the dates of the year column read both day-first and month-first",
       {{"--date-format DMY", reads({{"Caudal", {1980, 1981}, {13.5f, 14.5f}}})},
        {"--date-format MDY", reads({{"Caudal", {1980, 1981}, {13.5f, 14.5f}}})}}},
      {"a header below a row of data",
       "Estacao;Rio Exemplo\n1961;500;3\nano;a;b\n1962;510;4\n",
       {},
       "this line is neither a header nor a row of data",
       {{"--skip 2", reads({{"a", {1962}, {510}}, {"b", {1962}, {4}}})}}},
  };
  for (const HintCase& c : cases) {
    const TableOptions base = options_of(c.options);
    const auto [line, message] = refusal_of(read_table_text(c.text, base));
    ASSERT_NE(message.find(c.refusal), std::string::npos) << c.name << ": " << message;
    std::vector<std::string> suggested = suggested_options(message);
    std::vector<std::string> tested;
    for (const auto& [hint, expected] : c.hints) {
      tested.push_back(hint);
      TableOptions options = base;
      ASSERT_TRUE(apply_option(options, hint)) << hint;
      expect_outcome(std::string(c.name) + " with " + hint, read_table_text(c.text, options),
                     expected);
    }
    std::sort(suggested.begin(), suggested.end());
    std::sort(tested.begin(), tested.end());
    EXPECT_EQ(suggested, tested) << c.name << ": every suggestion is tested: " << message;
  }
}

}  // namespace
