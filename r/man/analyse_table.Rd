% SPDX-License-Identifier: MIT
\name{analyse_table}
\alias{analyse_table}
\title{Every series of a data frame analysed as the command line analyses a table}
\description{
The data frame is read as the command line reads the CSV table it makes
(the same detection of the year and value columns, options and refusals);
one row per series in the CSV's order and columns, with the network's
q-values.
}
\usage{
analyse_table(df, year = NULL, value = NULL, by = NULL, annual = NULL,
              year_start = 1, min_coverage = 1, jobs = NULL, n1 = NULL,
              split_year = NULL, alpha = 0.05, permutations = 9999)
}
\arguments{
  \item{df}{a data frame: a column of years or dates and one per station
    (wide), or a station column named by \code{by} (long).}
  \item{year, value, by}{the year column, the value columns and the station
    column by name or number (\code{--year-column}, \code{--value-column},
    \code{--by}).}
  \item{annual}{\code{"mean"}, \code{"max"}, \code{"min"} or \code{"sum"}:
    daily or monthly records made annual (\code{--annual}).}
  \item{year_start, min_coverage}{the month a year starts in and the share
    of a year that must be present (\code{--year-start}, \code{--min-coverage}).}
  \item{jobs}{threads; every core by default.}
  \item{n1, split_year, alpha, permutations}{as in \code{\link{analyse}}.}
}
\value{A data frame with the columns of the command line's CSV. A row's
line numbers in messages count the header as line 1.}
\examples{
df <- data.frame(year = 1961:1990, a = sin(1:30) + (1:30) / 10, b = cos(1:30))
analyse_table(df, permutations = 0)[, c("station", "trend_statistic", "verdict")]
}
