% SPDX-License-Identifier: MIT
\name{analyse}
\alias{analyse}
\title{One series analysed as the hydrorand command line analyses it}
\description{
The four randomness tests, the exact p-values, Pettitt's change point, the
corrected and pre-whitened trend tests, the Theil-Sen slope and interval
and the verdict of one series: a one-row data frame with the columns of the
command line's CSV and its numbers to the bit.
}
\usage{
analyse(values, years = NULL, n1 = NULL, split_year = NULL, alpha = 0.05,
        permutations = 9999)
}
\arguments{
  \item{values}{the series' values (taken as single precision, as the
    command line reads them); \code{NA} is a missing value.}
  \item{years}{whole, increasing years, one per value; \code{1, 2, ...} by
    default.}
  \item{n1}{the first sub-series' last position (\code{--n1}).}
  \item{split_year}{split after the record of this year (\code{--split-year}).}
  \item{alpha}{the level of every verdict (\code{--alpha}).}
  \item{permutations}{draws of Pettitt's permutation p, 0 for none
    (\code{--permutations}).}
}
\value{A data frame of one row: numbers as double (\code{NA} where the CSV's
field is empty), \code{status} as integer, words as character. A series
that cannot be analysed has its status and message, as in the CSV.}
\examples{
r <- analyse(c(12.1, 14.3, 13.2, 15.8, 16.1, 15.0, 17.9, 18.2), years = 2001:2008)
r$trend_statistic
}
