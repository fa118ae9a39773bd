# SPDX-License-Identifier: MIT
# R's one-series call against the C++ per-series cost: analyse() on
# library_bench's 60-value series (the same floats, 1961-2020), the Rcpp
# call under it alone, and with permutations = 0; CPU time (user + system)
# per call, best of 7 rounds of 2000 calls. Usage (the package installed in
# LIB, e.g. by R CMD INSTALL -l LIB r):
#   Rscript bench/r_call.R LIB
library(hydrorand, lib.loc = commandArgs(trailingOnly = TRUE)[1])
x <- c(600.8, 426.8, 559.5, 418.4, 608.0, 354.8, 620.6, 582.9, 657.3, 542.4, 571.2, 261.4,
       564.1, 482.0, 406.4, 556.8, 508.2, 606.6, 483.0, 393.1, 587.2, 500.0, 412.4, 439.9,
       291.5, 502.5, 548.7, 514.8, 504.2, 728.3, 484.1, 422.9, 392.2, 524.4, 503.5, 624.4,
       472.1, 486.9, 343.9, 528.0, 367.7, 359.6, 440.1, 502.2, 563.5, 430.2, 494.2, 538.4,
       500.2, 442.3, 546.3, 378.4, 500.7, 469.5, 664.2, 463.7, 621.1, 568.7, 453.8, 676.0)
years <- 1961:2020
per_call <- function(f, n = 2000) {
  f()
  best <- Inf
  for (k in 1:7) {
    t <- system.time(for (i in 1:n) f())
    best <- min(best, (t[["user.self"]] + t[["sys.self"]]) / n)
  }
  best * 1e6
}
defaults <- list(n1 = NULL, split_year = NULL, alpha = 0.05, permutations = 9999)
rcpp <- get(".analyse", envir = asNamespace("hydrorand"))
cat(sprintf("analyse(x, years)                 %6.1f us\n", per_call(function() analyse(x, years))))
cat(sprintf("the Rcpp call alone               %6.1f us\n",
            per_call(function() rcpp(x, as.double(years), defaults, ""))))
cat(sprintf("analyse(x, years, permutations=0) %6.1f us\n",
            per_call(function() analyse(x, years, permutations = 0))))
cat(sprintf("load average %.1f\n", as.numeric(strsplit(readLines("/proc/loadavg"), " ")[[1]][1])))
