# SPDX-License-Identifier: MIT
# The R front's tests (testthat).
library(testthat)
library(hydrorand)
test_check("hydrorand")
