# SPDX-License-Identifier: MIT
# The command line's work on one series in one process of R: read the series,
# the four tests (Kendall's tau of the lag-1 pairs and against the positions
# with the normal approximation, the rank-sum test, the squared-ranks test on
# the absolute deviations from each half's mean by hand), and the Theil-Sen
# slope as the median of every pairwise slope (up to 10^3 values). Prints
# the median of 3 repeats, R's start left out.
# Usage: Rscript bench/fronts_r.R SERIES_FILE
args <- commandArgs(trailingOnly = TRUE)
path <- args[1]
four <- function() {
  x <- read.table(path, skip = 1)$V2
  n <- length(x)
  n1 <- n %/% 2
  a <- cor.test(x[-n], x[-1], method = "kendall", exact = FALSE)
  b <- cor.test(seq_len(n), x, method = "kendall", exact = FALSE)
  m <- wilcox.test(x[1:n1], x[-(1:n1)], exact = FALSE)
  d <- c(abs(x[1:n1] - mean(x[1:n1])), abs(x[-(1:n1)] - mean(x[-(1:n1)])))
  r2 <- rank(d)^2
  t <- sum(r2[1:n1])
  list(a$p.value, b$p.value, m$p.value, t)
}
slope <- function() {
  x <- read.table(path, skip = 1)$V2
  n <- length(x)
  d <- outer(x, x, "-") / outer(seq_len(n), seq_len(n), "-")
  median(d[upper.tri(d)])
}
timed <- function(f) median(replicate(3, system.time(f())[["elapsed"]]))
n <- nrow(read.table(path, skip = 1))
line <- sprintf("R, %d values: read and four tests %.1f ms", n, 1000 * timed(four))
if (n <= 1000) line <- paste0(line, sprintf("; Theil-Sen slope %.1f ms", 1000 * timed(slope)))
cat(line, "\n")
