# SPDX-License-Identifier: MIT
# The R front of hydrorand: one series or a data frame's series analysed as
# the command line analyses them, as data frames of its CSV's columns.

csv_columns <- function() .csv_columns()

# The columns (equal lengths) as a data frame, without as.data.frame's
# checks and copies, which cost a short series' call most of its time.
as_frame <- function(columns) {
  rows <- if (length(columns)) length(columns[[1]]) else 0L
  structure(columns, class = "data.frame", row.names = .set_row_names(rows))
}

analyse <- function(values, years = NULL, n1 = NULL, split_year = NULL, alpha = 0.05,
                    permutations = 9999) {
  if (!is.numeric(values)) stop("values must be numbers")
  if (!is.null(years) && !is.numeric(years)) stop("years must be numbers")
  options <- list(n1 = n1, split_year = split_year, alpha = alpha, permutations = permutations)
  as_frame(.analyse(as.double(values), if (is.null(years)) NULL else as.double(years),
                    options, ""))
}

frame_column <- function(column) {
  if (inherits(column, "Date")) return(ifelse(is.na(column), "", format(column, "%Y-%m-%d")))
  if (inherits(column, "POSIXt")) return(ifelse(is.na(column), "", format(column, "%Y-%m-%d")))
  if (is.factor(column)) column <- as.character(column)
  if (is.logical(column)) stop("a column of TRUE and FALSE is neither numbers nor words")
  if (is.numeric(column)) return(as.double(column))
  if (is.character(column)) return(column)
  stop("columns must be numbers, dates or character strings")
}

analyse_table <- function(df, year = NULL, value = NULL, by = NULL, annual = NULL,
                          year_start = 1, min_coverage = 1, jobs = NULL, n1 = NULL,
                          split_year = NULL, alpha = 0.05, permutations = 9999) {
  if (!is.data.frame(df)) stop("df must be a data.frame")
  columns <- lapply(df, frame_column)
  names(columns) <- names(df)
  options <- list(year = year, value = value, by = by, annual = annual,
                  year_start = year_start, min_coverage = min_coverage, jobs = jobs, n1 = n1,
                  split_year = split_year, alpha = alpha, permutations = permutations)
  as_frame(.analyse_table(columns, options))
}
