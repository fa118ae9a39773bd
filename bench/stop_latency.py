#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
# How soon a stop signal ends the command line in the middle of one long
# series: the series (N values, random) is written once, then the program is
# started RUNS times and sent SIGINT at a random moment of its run; printed
# are the times from the signal to the "stopped" message and to the end.
# Usage: bench/stop_latency.py BINARY [N] [RUNS]   (default 4000000 values, 24 runs)
import os, random, signal, subprocess, sys, tempfile, time

binary = sys.argv[1]
n = int(sys.argv[2]) if len(sys.argv) > 2 else 4_000_000
runs = int(sys.argv[3]) if len(sys.argv) > 3 else 24
random.seed(5)
with tempfile.TemporaryDirectory() as work:
    series = os.path.join(work, "longa.txt")
    with open(series, "w") as f:
        f.write("Longa\n")
        f.writelines(f"{i} {random.random() * 1000:.2f}\n" for i in range(n))
    start = time.monotonic()
    subprocess.run([binary, "--csv", series], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                   check=True)
    whole = time.monotonic() - start
    message, ended, early = [], [], 0
    for _ in range(runs):
        p = subprocess.Popen([binary, "--csv", series], stdout=subprocess.DEVNULL,
                             stderr=subprocess.PIPE)
        time.sleep(random.uniform(0.05, whole * 0.9))
        sent = time.monotonic()
        p.send_signal(signal.SIGINT)
        line = p.stderr.readline()
        at = time.monotonic() - sent
        status = p.wait()
        if status == 0 and b"stopped" not in line:
            early += 1  # the run ended before the signal came
            continue
        if status != 130:
            raise SystemExit("the run did not end by the signal")
        message.append(at)
        ended.append(time.monotonic() - sent)
    ms = lambda v: f"{sorted(v)[len(v) // 2] * 1000:.0f} ms median, {max(v) * 1000:.0f} ms most"
    print(f"{n} values, whole run {whole:.1f} s, {runs} stops at random moments"
          f" ({early} runs ended before the signal)")
    print(f"  to the message: {ms(message)}")
    print(f"  to the end:     {ms(ended)}")
