# SPDX-License-Identifier: MIT
# The R front against the command line (HYDRORAND_BINARY, HYDRORAND_EXAMPLES):
# the CSV's numbers to the bit on every example and on random series, the
# table front's rows, errors and statuses, R's interrupt, and no end of R
# when a series fails.

binary <- Sys.getenv("HYDRORAND_BINARY")
examples <- Sys.getenv("HYDRORAND_EXAMPLES")
text_columns <- c("series", "title", "message", "warnings", "station", "verdict")

command_line <- function(args) {
  out <- system2(binary, c("--csv", shQuote(args)), stdout = TRUE, stderr = FALSE)
  read.csv(text = out, colClasses = "character", na.strings = character(0), check.names = FALSE)
}

# A front's row equal to the CSV's fields: words as written, numbers to the
# bit (read correctly rounded), NA for an empty field.
expect_row <- function(row, fields, skip = character(0)) {
  for (name in setdiff(csv_columns(), skip)) {
    text <- fields[[name]]
    got <- row[[name]]
    if (name %in% text_columns) {
      expect_identical(got, text, label = name)
    } else if (name == "status") {
      expect_identical(got, as.integer(text), label = name)
    } else {
      expect_identical(got, hydrorand:::.csv_number(text), label = name)
    }
  }
}

test_that("every example series is the CSV to the bit", {
  skip_if(binary == "" || examples == "", "HYDRORAND_BINARY and HYDRORAND_EXAMPLES not set")
  for (name in list.files(examples, pattern = "[.]txt$")) {
    path <- file.path(examples, name)
    records <- read.table(path, skip = 1, sep = "", fill = TRUE)
    fields <- command_line(path)
    row <- analyse(records[[2]], records[[1]])
    expect_row(row, fields, skip = c("series", "title"))
  }
})

test_that("random series with ties and gaps are the CSV to the bit", {
  skip_if(binary == "", "HYDRORAND_BINARY not set")
  set.seed(7)
  for (n in c(2, 3, 11, 60, 81, 1001, 5000)) {
    grid <- sample(c(0.1, 1, 10), 1)
    values <- round(rnorm(n, 500, 100) / grid) * grid
    years <- 1000 + cumsum(sample(c(1, 1, 1, 2), n, replace = TRUE))
    path <- tempfile(fileext = ".txt")
    writeLines(c("random", sprintf("%d %s", years, format(values, digits = 15, trim = TRUE))), path)
    fields <- command_line(c(path, "--permutations", "999"))
    # The values as the command line read them from the text.
    read <- as.double(read.table(path, skip = 1)[[2]])
    expect_row(analyse(read, years, permutations = 999), fields, skip = c("series", "title"))
  }
})

test_that("a wide data frame is the table it makes", {
  skip_if(binary == "", "HYDRORAND_BINARY not set")
  set.seed(3)
  df <- data.frame(year = 1961:2000, a = round(rnorm(40), 3), b = round(rgamma(40, 2), 2))
  df$b[10] <- NA
  path <- tempfile(fileext = ".csv")
  write.csv(df, path, row.names = FALSE, na = "")
  rows <- command_line(path)
  table <- analyse_table(df)
  expect_identical(names(table), csv_columns())
  expect_equal(nrow(table), nrow(rows))
  for (i in seq_len(nrow(rows))) expect_row(table[i, ], rows[i, ], skip = "series")
  expect_match(table$warnings[2], "1970")
})

test_that("bad arguments are R errors with the command line's words", {
  x <- as.double(1:10)
  expect_error(analyse(x, alpha = 2), "invalid value for --alpha: '2' (a level between 0 and 1",
               fixed = TRUE)
  expect_error(analyse(x, permutations = -1), "invalid value for --permutations: '-1'",
               fixed = TRUE)
  expect_error(analyse(x, n1 = 2.5), "invalid value for --n1: '2.5' (a whole number from 0)",
               fixed = TRUE)
  expect_error(analyse(x, alpha = "0.05"), "alpha must be a number")
  expect_error(analyse(c("a", "b")), "values must be numbers")
  expect_error(analyse_table(data.frame(year = 1:2, q = c(1, 2)), annual = "median"),
               "invalid value for --annual: 'median'", fixed = TRUE)
  # Row 3 of the frame is line 4 of its text, after the header.
  expect_error(analyse_table(data.frame(year = c(1960, 1961, 1961), q = c(1, 2, 3))),
               "line 4: repeated year 1961 (also on line 3)", fixed = TRUE)
})

test_that("a failing series is a status and R goes on", {
  cases <- list(
    list(args = list(c(1, 2, 3, 4), n1 = 9), status = 85L, words = "--n1 9 is outside 0..4"),
    list(args = list(c(1, 2, 3), c(1, 3, 2)), status = 80L,
         words = "line 3: years not strictly increasing"),
    list(args = list(c(NA_real_, NA_real_)), status = 83L, words = "no values"),
    list(args = list(c(1, 2, 3), split_year = 1990), status = 86L,
         words = "no record has the year 1990"))
  for (case in cases) {
    row <- do.call(analyse, case$args)
    expect_identical(row$status, case$status)
    expect_true(startsWith(row$message, case$words), label = row$message)
    expect_true(is.na(row$trend_statistic))
  }
})

rscript <- file.path(R.home("bin"), "Rscript")
lib <- paste(.libPaths(), collapse = .Platform$path.sep)

test_that("memory that runs out is status 41, not an end of R", {
  skip_on_os("windows")
  script <- tempfile(fileext = ".R")
  writeLines(c(
    "library(hydrorand)",
    "r <- analyse(as.double(seq_len(3e7)) %% 97, permutations = 0)",
    "cat(r$status, r$message, '\\n')",
    "cat(analyse(c(1, 2, 3, 5))$status, '\\n')"), script)
  out <- system2("sh", c("-c", shQuote(sprintf("ulimit -v 3000000; R_LIBS=%s %s %s", lib, rscript,
                                               script))), stdout = TRUE, stderr = FALSE)
  expect_identical(trimws(out[nzchar(trimws(out))]), c("41 insufficient virtual memory", "0"))
})

test_that("an interrupt stops a long call", {
  skip_on_os("windows")
  script <- tempfile(fileext = ".R")
  # The script marks the moment it enters the call; the shell interrupts it then.
  started <- tempfile()
  writeLines(c(
    "library(hydrorand)",
    "x <- as.double(sin(seq_len(3e6)))",
    "start <- Sys.time()",
    sprintf("r <- tryCatch({ file.create('%s'); analyse(x, permutations = 0); 'finished' },",
            started),
    "              interrupt = function(e) 'interrupted')",
    "cat(r, format(as.double(Sys.time() - start, units = 'secs')), '\\n')",
    "cat(analyse(c(1, 2, 3, 5))$status, '\\n')"), script)
  command <- sprintf(paste("R_LIBS=%s %s %s & pid=$!;",
                           "i=0; while [ ! -e %s ] && [ $i -lt 600 ]; do sleep 0.1; i=$((i+1)); done;",
                           "kill -INT $pid; wait $pid"), lib, rscript, script, started)
  out <- system2("sh", c("-c", shQuote(command)), stdout = TRUE, stderr = FALSE)
  out <- out[nzchar(trimws(out))]
  words <- strsplit(trimws(out[1]), " ")[[1]]
  expect_identical(words[1], "interrupted", label = paste(out, collapse = " | "))
  expect_identical(trimws(out[2]), "0")
})
