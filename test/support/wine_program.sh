#!/usr/bin/env bash
# SPDX-License-Identifier: MIT
# Starts the Windows program under Wine as if it were the Linux one, with the
# same arguments, standard streams and status (of which Wine keeps the low
# 8 bits), for the tests that take a program to run: HYDRORAND_EXE names
# hydrorand.exe, WINE the Wine loader (wine by default).
exec "${WINE:-wine}" "${HYDRORAND_EXE:?HYDRORAND_EXE names hydrorand.exe}" "$@"
