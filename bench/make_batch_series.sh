#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Writes COUNT series files of VALUES annual values each into DIR, named
# s000000.txt, s000001.txt, ...: a title line, then "year value" records with
# DECIMALS decimals (default 1: values on a 0.1 grid, about half the series
# with a tie; 6: practically tie-free).
# Usage: bench/make_batch_series.sh COUNT VALUES DIR [DECIMALS]
set -euo pipefail
count=${1:?count}
values=${2:?values}
dir=${3:?directory}
decimals=${4:-1}
mkdir -p "$dir"
awk -v count="$count" -v values="$values" -v dir="$dir" -v decimals="$decimals" 'BEGIN {
  srand(1961)
  for (f = 0; f < count; f++) {
    file = sprintf("%s/s%06d.txt", dir, f)
    print "Serie de ensaio " f > file
    for (i = 0; i < values; i++) printf "%d %.*f\n", 1921 + i, decimals, 500 + 600 * rand() > file
    close(file)
  }
}'
