% SPDX-License-Identifier: MIT
\name{csv_columns}
\alias{csv_columns}
\title{The columns of the command line's CSV}
\description{The names of the columns that \code{\link{analyse}} and
\code{\link{analyse_table}} give, in the CSV's order.}
\usage{csv_columns()}
\value{A character vector.}
\examples{
head(csv_columns())
}
