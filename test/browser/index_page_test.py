#!/usr/bin/python3
# SPDX-License-Identifier: MIT
"""Browser test of the index page: opens DIR/index.html in headless Chromium
(driven by Selenium and ChromeDriver) and checks what a reader sees: no
console errors, no request but the page and its pictures, one row per series
in the given order, sorting on a click, the filter, the thumbnails and a link
to an SVG, a hostile title shown as text, the failures, the whole table in a
window 1400 and 1920 px wide without scrolling sideways, no word of a verdict
broken across lines and no file name on two (files and titles cut, whole on
hover), every check-box filter (against the CSV table of the same batch),
the warnings marked and listed, and the whole table when scripts are off,
where the check boxes still filter. Saves a screenshot.

The page comes from `hydrorand --plot` (--binary) on a batch of the examples,
a hostile title and two failing series, or on a network of --stations N series
(then in both languages, for the layout alone), or from --fixture PROGRAM (fixed
entries; the program writes expected.json beside the page). Exit status 77:
no browser here (skipped), unless HYDRORAND_REQUIRE_BROWSER=1, when that is a
failure.
"""

import argparse
import csv
import io
import json
import os
import pathlib
import random
import re
import shutil
import subprocess
import sys
import tempfile
import time

SKIPPED = 77


def skip(reason):
    if os.environ.get("HYDRORAND_REQUIRE_BROWSER") == "1":
        print(f"FAIL: {reason}", file=sys.stderr)
        sys.exit(1)
    print(f"skipped: {reason}")
    sys.exit(SKIPPED)


try:
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service
    from selenium.webdriver.common.by import By
    from selenium.webdriver.support.ui import WebDriverWait
except ImportError:
    skip("python3-selenium is not installed")

failures = []


def outcome():
    """The script's status: 1 after any failed check (their count on stderr), else 0."""
    if failures:
        print(f"{len(failures)} check(s) failed", file=sys.stderr)
        return 1
    return 0


def check(condition, what):
    print(("ok   " if condition else "FAIL ") + what)
    if not condition:
        failures.append(what)
    return condition


def browser(profile, scripts=True):
    """Headless Chromium found on PATH (or $HYDRORAND_CHROMIUM), with a new empty profile."""
    chromium = os.environ.get("HYDRORAND_CHROMIUM") or shutil.which("chromium")
    chromedriver = os.environ.get("HYDRORAND_CHROMEDRIVER") or shutil.which("chromedriver")
    if not chromium or not chromedriver:
        skip("chromium or chromedriver not found")
    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ("--headless=new", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", "--window-size=2100,1100", f"--user-data-dir={profile}"):
        options.add_argument(flag)
    # Chromium refuses to start as root with its sandbox; users are not root.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    if not scripts:
        options.add_experimental_option(
            "prefs", {"profile.managed_default_content_settings.javascript": 2})
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    return webdriver.Chrome(service=Service(executable_path=chromedriver), options=options)


def console_errors(driver):
    return [entry["message"] for entry in driver.get_log("browser") if entry["level"] == "SEVERE"]


def requested_urls(driver, document=None):
    """The URLs requested since the last call (DevTools events) for documents
    whose URL starts with `document`; the browser's own pages (chrome://) are
    left out."""
    urls = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] != "Network.requestWillBeSent":
            continue
        params = message["params"]
        if document is None or params.get("documentURL", "").startswith(document):
            urls.append(params["request"]["url"])
    return urls


def column_keys(driver, heading):
    """The sort keys (data-v, None when empty) of a column, top to bottom."""
    return driver.execute_script(
        """const column = document.evaluate(
             "//th[normalize-space(.)='" + arguments[0] + "']", document, null,
             XPathResult.FIRST_ORDERED_NODE_TYPE, null).singleNodeValue.dataset.col;
           return [...document.querySelectorAll('#series tbody tr')].map(
             row => row.cells[column].getAttribute('data-v'));""", heading)


def click_heading(driver, heading):
    driver.find_element(By.XPATH, f"//th[normalize-space(.)='{heading}']/button").click()


def sorted_with_empty_last(keys, descending):
    numbers = [float(k) for k in keys if k is not None]
    empties = [k for k in keys if k is None]
    expected = sorted(numbers, reverse=descending)
    return numbers == expected and keys[len(numbers):] == empties


def collated(driver, texts):
    """The texts in the reader's language order with digits as numbers (rio9
    before Rio10), as the browser's own collator orders them."""
    return driver.execute_script(
        """const collator = new Intl.Collator(undefined, {numeric: true, sensitivity: "base"});
           return arguments[0].slice().sort(collator.compare);""", texts)


def visible_files(driver):
    return [row.find_element(By.CSS_SELECTOR, "td.file").text
            for row in driver.find_elements(By.CSS_SELECTOR, "#series tbody tr")
            if row.is_displayed()]


# The words of each verdict and the file names, as the browser laid them out:
# a word whose characters stand on two lines was broken inside; a file name
# must stand on one line.
LAID_OUT_TEXT = """
  // The tops of the lines that a piece of a text node stands on.
  function tops(node, start, end) {
    const range = document.createRange();
    range.setStart(node, start);
    range.setEnd(node, end);
    return [...range.getClientRects()].filter(r => r.width > 0).map(r => Math.round(r.top));
  }
  function texts(cell) {
    const walker = document.createTreeWalker(cell, NodeFilter.SHOW_TEXT);
    const nodes = [];
    for (let node = walker.nextNode(); node; node = walker.nextNode()) nodes.push(node);
    return nodes;
  }
  const broken = [], split = [];
  for (const cell of document.querySelectorAll('#series td.verdict')) {
    for (const node of texts(cell)) {
      for (const word of node.data.matchAll(/\\S+/g)) {
        if (new Set(tops(node, word.index, word.index + word[0].length)).size > 1)
          broken.push(word[0]);
      }
    }
  }
  for (const cell of document.querySelectorAll('#series td.file')) {
    const lines = new Set(texts(cell).flatMap(node => tops(node, 0, node.data.length)));
    if (lines.size > 1) split.push(cell.textContent);
  }
  const words = [...document.querySelectorAll('#series td.verdict')]
      .map(c => c.textContent.split(/\\s+/).filter(Boolean).length).reduce((a, b) => a + b, 0);
  return [broken, split, words];
"""


def resize(driver, width, height):
    """Sets the window's size and waits until the page is laid out at that
    width (a loaded browser may report the old one for a moment); returns the
    viewport's width."""
    driver.set_window_size(width, height)
    deadline = time.monotonic() + 10
    inner = driver.execute_script("return window.innerWidth;")
    while inner < width - 20 and time.monotonic() < deadline:
        time.sleep(0.05)
        inner = driver.execute_script("return window.innerWidth;")
    return inner


def check_layout(driver, label=""):
    """At 1400 and at 1920 px the page scrolls only downwards, no word of a
    verdict is broken across lines and no file name stands on two lines."""
    for window in (1400, 1920):
        width = resize(driver, window, 900)
        sizes = driver.execute_script(
            """const root = document.documentElement;
               return [root.scrollWidth, root.clientWidth,
                       document.getElementById('series').getBoundingClientRect().right];""")
        check(width >= window - 20 and sizes[0] <= sizes[1] and sizes[2] <= sizes[1],
              f"{label}no horizontal scroll at {window} px (viewport {width}, page {sizes[0]}, "
              f"visible {sizes[1]}, table's right edge {sizes[2]:.0f})")
        broken, split, words = driver.execute_script(LAID_OUT_TEXT)
        check(words > 0 and not broken,
              f"{label}at {window} px every word of the verdicts on one line "
              f"({words} words; broken: {broken[:5]})")
        check(not split, f"{label}at {window} px every file name on one line (split: {split[:5]})")


def check_width(driver):
    """The layout at both widths, and at 1400 x 900 what is cut shows whole on hover."""
    check_layout(driver)
    driver.set_window_size(1400, 900)
    cells = driver.execute_script(
        """return [...document.querySelectorAll('#series td.file, #series td.title')].map(
             c => [c.textContent, c.title,
                   c.firstElementChild.scrollHeight > c.firstElementChild.clientHeight ||
                   c.firstElementChild.scrollWidth > c.firstElementChild.clientWidth]);""")
    check(all(text == hover for text, hover, _ in cells),
          "every file and title is whole in its hover text")
    narrowest = driver.execute_script(
        """return Math.min(...[...document.querySelectorAll('#series td.title')].map(
             c => c.getBoundingClientRect().width));""")
    check(narrowest >= 90, f"titles keep room to be read ({narrowest:.0f} px at the narrowest)")
    print(f"     {sum(cut for _, _, cut in cells)} of {len(cells)} files and titles cut")


def check_filters(driver, expected):
    """Each check box alone keeps exactly the rows the CSV table names; two
    together keep the rows of both; unchecked, every row is back."""
    files = expected["files"]
    for row_class, wanted in expected["filters"].items():
        box = driver.find_element(By.ID, "only-" + row_class)
        box.click()
        shown = visible_files(driver)
        counter = driver.find_element(By.ID, "shown").text
        check(shown == wanted and str(len(wanted)) in counter,
              f"filter {row_class} shows {wanted} ({counter})")
        box.click()
    check(len(visible_files(driver)) == len(files), "filters unchecked: every row again")
    both = [f for f in expected["filters"]["rising"] if f in expected["filters"]["sig-trend"]]
    driver.find_element(By.ID, "only-rising").click()
    driver.find_element(By.ID, "only-sig-trend").click()
    check(visible_files(driver) == both, f"rising and significant trend: {both}")
    driver.find_element(By.ID, "only-rising").click()
    driver.find_element(By.ID, "only-sig-trend").click()


def check_warnings(driver, expected):
    """A mark in the row of each series with warnings, its texts on hover, and the
    list below the table that the mark links to."""
    warned = expected["filters"]["warned"]
    marked = driver.execute_script(
        """return [...document.querySelectorAll('#series tbody tr')].filter(
             r => r.querySelector('a.warn')).map(r => [r.querySelector('td.file').textContent,
             r.querySelector('a.warn').title, r.querySelector('a.warn').getAttribute('href')]);""")
    check([m[0] for m in marked] == warned, f"warning marks on {warned}")
    for file, hover, target in marked:
        texts = expected["warnings"][file]
        listed = driver.execute_script(
            "const row = document.querySelector(arguments[0]);"
            "return row ? [row.querySelector('td.file').textContent,"
            " [...row.querySelectorAll('li')].map(li => li.textContent)] : null;", target)
        check(hover.split("\n") == texts and listed == [file, texts],
              f"{file}: warnings on hover and listed ({listed})")


def check_page(driver, page, expected, screenshot):
    requested_urls(driver)  # what the browser loaded for itself on starting
    driver.get(page.as_uri())
    WebDriverWait(driver, 10).until(lambda d: d.find_elements(By.ID, "filter"))
    files = expected["files"]

    rows = driver.find_elements(By.CSS_SELECTOR, "#series tbody tr")
    check(len(rows) == len(files), f"one row per series ({len(rows)} rows, {len(files)} series)")
    check([r.find_element(By.CSS_SELECTOR, "td.file").text for r in rows] == files,
          "rows in argument order")

    # The hostile title is shown as its own text and ran nothing.
    titles = [r.find_element(By.CSS_SELECTOR, "td.title").get_attribute("textContent")
              for r in rows]
    check(expected["hostile_title"] in titles, "hostile title shown as text")
    check(driver.execute_script("return window.hostileRan === undefined;"),
          "hostile title's script did not run")
    check(not driver.find_elements(By.CSS_SELECTOR, "#series script, #series b"),
          "no element made from a title")

    # Significant results carry a symbol as well as their colour.
    marked = driver.find_elements(By.CSS_SELECTOR, "#series td.sig")
    check(marked and all(cell.text.endswith("*") for cell in marked),
          f"{len(marked)} significant cells, each with its mark")
    colours = {c.value_of_css_property("background-color") for c in marked}
    plain = rows[0].find_element(By.CSS_SELECTOR, "td.file").value_of_css_property(
        "background-color")
    check(plain not in colours, "significant cells have their own colour")

    # Failed series: in the table, and listed with status and message.
    listed = [[c.get_attribute("textContent") for c in row.find_elements(By.TAG_NAME, "td")]
              for row in driver.find_elements(By.CSS_SELECTOR, "#failures tbody tr")]
    check(len(listed) == len(expected["failures"]) and all(
        row[:2] == [f["file"], str(f["status"])] and row[2] == f.get("message", row[2]) != ""
        for row, f in zip(listed, expected["failures"])),
        f"failed series listed with status and message: {listed}")

    if "filters" in expected:
        check_filters(driver, expected)
        check_warnings(driver, expected)
    check_width(driver)
    driver.save_screenshot(str(screenshot))
    print(f"screenshot: {screenshot}")
    driver.set_window_size(2100, 1100)

    # Sorting: numbers as numbers, empty cells last, both ways; texts too.
    click_heading(driver, "N")
    check(sorted_with_empty_last(column_keys(driver, "N"), False), "N sorts ascending")
    click_heading(driver, "N")
    check(sorted_with_empty_last(column_keys(driver, "N"), True), "N sorts descending")
    click_heading(driver, "p exato")  # the first one: autocorrelation
    check(sorted_with_empty_last(column_keys(driver, "p exato"), False),
          "exact p sorts ascending, empty cells last")
    click_heading(driver, "Ficheiro")
    shown = visible_files(driver)
    check(shown == collated(driver, files), f"File sorts by name, digits as numbers: {shown}")
    if "dados/rio9.txt" in files:
        check(shown.index("dados/rio9.txt") < shown.index("dados/Rio10.txt"), "rio9 before Rio10")
    click_heading(driver, "Titulo")
    shown = [cell.get_attribute("textContent")
             for cell in driver.find_elements(By.CSS_SELECTOR, "#series tbody td.title")]
    named = [t for t in shown if t]
    check(named == collated(driver, named) and shown == named + [""] * (len(shown) - len(named)),
          "Title sorts by text, empty titles last")
    click_heading(driver, "#")
    check(visible_files(driver) == files, "# restores argument order")

    # Filter by file or title, case-insensitively: each query keeps some rows, not all.
    box = driver.find_element(By.ID, "filter")
    titled = dict(zip(files, titles))
    for query in expected.get("queries", ["RIO", "anual"]):
        box.clear()
        box.send_keys(query)
        wanted = [f for f in files if query.lower() in (f + "\n" + titled[f]).lower()]
        check(0 < len(wanted) < len(files) and visible_files(driver) == wanted,
              f"filter {query!r} shows {wanted}")
    driver.execute_script("arguments[0].value = ''; arguments[0].dispatchEvent(new Event('input'));",
                          box)
    check(len(visible_files(driver)) == len(files), "empty filter shows every row")

    # A thumbnail shows its picture and its link opens the SVG.
    links = driver.find_elements(By.CSS_SELECTOR, "#series td.picture a")
    if not check(links, f"{len(links)} thumbnails"):
        return
    loaded = 0
    for link in links:
        image = link.find_element(By.TAG_NAME, "img")
        driver.execute_script("arguments[0].scrollIntoView();", image)
        WebDriverWait(driver, 10).until(
            lambda d: d.execute_script("return arguments[0].complete;", image))
        loaded += driver.execute_script("return arguments[0].naturalWidth > 0;", image)
    check(loaded == len(links), f"every thumbnail shows its picture ({loaded} of {len(links)})")
    # The link to open: one whose name had to be encoded, if there is one.
    link = next((l for l in links if "%" in l.get_attribute("href")), links[0])
    # Self-contained: nothing requested but the page and the pictures beside it.
    folder = page.parent.as_uri() + "/"
    requested = requested_urls(driver, folder)
    others = [url for url in requested if url != page.as_uri() and not (
        url.startswith(folder) and url.endswith(".svg") and "/" not in url[len(folder):])]
    check(page.as_uri() in requested and not others,
          f"only the page and the pictures beside it requested ({len(requested)}) {others}")
    errors = console_errors(driver)
    check(not errors, f"no console errors {errors}")
    href = link.get_attribute("href")
    link.click()
    WebDriverWait(driver, 10).until(lambda d: d.current_url != page.as_uri())
    check(driver.current_url == href and href.endswith(".svg"), f"link opens {href}")
    check(driver.execute_script("return document.documentElement.localName;") == "svg",
          "the opened document is an SVG picture")


def check_without_scripts(driver, page, expected):
    driver.get(page.as_uri())
    files = [cell.text for cell in driver.find_elements(By.CSS_SELECTOR, "#series tbody td.file")]
    check(files == expected["files"], "scripts off: the whole table, in argument order")
    check(not driver.find_elements(By.ID, "filter"), "scripts off: no dead filter box")
    if "filters" in expected:
        driver.find_element(By.ID, "only-failed").click()
        shown = visible_files(driver)
        check(shown == expected["filters"]["failed"], f"scripts off: the check boxes filter {shown}")


HOSTILE_TITLE = '<script>window.hostileRan = true;</script> Caudal & "medio" <b>anual</b>'


def batch_of_examples(binary, examples, work):
    """Runs `hydrorand --plot out SERIES...` in `work` on the examples, a copy
    of the first with a hostile title, and two failing series; gives the
    page and what it must show."""
    work.mkdir(parents=True, exist_ok=True)
    series = []
    for example in sorted(pathlib.Path(examples).glob("*.txt")):
        shutil.copy(example, work / example.name)
        series.append(example.name)
    first = (work / series[0]).read_bytes().split(b"\n", 1)[1]
    # A name that a link must encode (blank, #) and a title that must stay text.
    (work / "caudal #2.txt").write_bytes(HOSTILE_TITLE.encode() + b"\n" + first)
    # A rising series with alternating steps: a trend and a (negative) autocorrelation.
    rising = "".join(f"{1971 + i} {500 + 10 * i + (40 if i % 2 else 0)}\n" for i in range(30))
    (work / "tendencia.txt").write_text("Caudal anual (hm3) com tendencia\n" + rising)
    (work / "ma.txt").write_bytes(b"Serie com um valor que nao e numero\n1961 836.5\n1962 abc\n")
    # Missing years and a missing-data marker: analysed, with warnings; falling.
    gaps = "".join(f"{1950 + i} {900 - 9 * i + (30 if i % 3 else 0)}\n" for i in range(40)
                   if i not in (7, 8, 21))
    (work / "falhas.txt").write_text("Caudal com anos em falta (m3/s)\n" +
                                     re.sub(r"(?m)^1960 .*$", "1960 -9999", gaps))
    series += ["caudal #2.txt", "tendencia.txt", "em-falta.txt", "ma.txt", "falhas.txt"]
    run = subprocess.run([os.path.abspath(binary), "--plot", "out", *series], cwd=work,
                         capture_output=True)
    print(f"hydrorand --plot out {' '.join(series)}: status {run.returncode}")
    sys.stdout.write(run.stderr.decode(errors="replace"))
    table = subprocess.run([os.path.abspath(binary), "--csv", *series], cwd=work,
                           capture_output=True)
    rows = list(csv.DictReader(io.StringIO(table.stdout.decode())))
    expected = {"files": series, "hostile_title": HOSTILE_TITLE,
                "queries": ["CAUDAL", "anual"],
                "failures": [{"file": "em-falta.txt", "status": 29},
                             {"file": "ma.txt", "status": 59}],
                "filters": expected_filters(rows),
                "warnings": report_warnings(binary, series, work)}
    return work / "out" / "index.html", expected


def network_batch(binary, work, stations):
    """Writes `stations` series of a network (random but fixed: lengths of 8 to
    80 years, some with a trend, a shift or persistence, a few long names and
    titles) and runs `hydrorand --plot` on them in Portuguese and in English;
    gives both pages."""
    work.mkdir(parents=True, exist_ok=True)
    draw = random.Random(35)
    series = []
    for i in range(1, stations + 1):
        name = f"st{i:03d}.txt" if i % 40 else f"estacao_hidrometrica_{i:03d}_rio_douro.txt"
        title = draw.choice([f"Caudal medio anual (m3/s) - estacao {i}",
                             f"Precipitacao anual (mm), posto udometrico numero {i}",
                             "Escoamento anual (hm3)",
                             "Caudal_medio_anual_da_estacao_hidrometrica_de_Pinhao (m3/s)"])
        n = draw.choice([8, 12, 25, 40, 60, 80])
        start = 1930 + draw.randrange(50)
        trend = draw.choice([0.0, 0.0, 0.0, 3.0, -3.0])
        shift = draw.choice([0.0, 0.0, 80.0])
        persistence = draw.choice([0.0, 0.0, 0.7])
        noise, lines = 0.0, [title]
        for k in range(n):
            noise = persistence * noise + draw.gauss(0.0, 60.0)
            value = 500.0 + trend * k + (shift if k >= n // 2 else 0.0) + noise
            lines.append(f"{start + k} {value:.1f}")
        (work / name).write_text("\n".join(lines) + "\n")
        series.append(name)
    pages = []
    for language in ("pt", "en"):
        run = subprocess.run([os.path.abspath(binary), "--lang", language, "--plot",
                              f"out-{language}", *series], cwd=work, capture_output=True)
        print(f"hydrorand --lang {language} --plot out-{language} ({stations} series): "
              f"status {run.returncode}")
        pages.append(work / f"out-{language}" / "index.html")
    return pages, series


def check_network_page(driver, page, files):
    """A network's page: every row, and the layout at both widths."""
    driver.get(page.as_uri())
    WebDriverWait(driver, 10).until(lambda d: d.find_elements(By.ID, "filter"))
    shown = driver.execute_script(
        "return [...document.querySelectorAll('#series tbody td.file')].map(c => c.textContent);")
    check(shown == files, f"{page.parent.name}: one row per series ({len(shown)} rows)")
    check_layout(driver, f"{page.parent.name}: ")
    errors = console_errors(driver)
    check(not errors, f"{page.parent.name}: no console errors {errors}")


def report_warnings(binary, series, work):
    """The "Aviso:" lines of the report of each series that has some."""
    report = subprocess.run([os.path.abspath(binary), *series], cwd=work, capture_output=True)
    warnings, current = {}, None
    for line in report.stdout.decode().splitlines():
        if line.startswith("Serie: "):
            current = line[len("Serie: "):]
        elif line.startswith("  Aviso: "):
            warnings.setdefault(current, []).append(line[len("  Aviso: "):])
    return warnings


def expected_filters(rows):
    """The files each filter keeps, from the CSV table: a test is significant
    by its ALFAP where the normal approximation was used, else by its exact p;
    the trend rises or falls by the sign of its statistic."""
    def significant(row, test):
        if row["status"] != "0":
            return False
        if test in ("mean", "variance") and row["n1"] in ("0", row["n"]):
            return False
        if row[test + "_asymptotic"] == "1":
            return float(row[test + "_alfap"]) < 0.05
        return row[test + "_exact_p"] != "" and float(row[test + "_exact_p"]) < 0.05

    def analysed_trend(row, sign):
        return row["status"] == "0" and sign * float(row["trend_statistic"]) > 0

    tests = ("autocorrelation", "trend", "mean", "variance")
    filters = {f"sig-{t}": [r["series"] for r in rows if significant(r, t)] for t in tests}
    filters["rising"] = [r["series"] for r in rows if analysed_trend(r, 1)]
    filters["falling"] = [r["series"] for r in rows if analysed_trend(r, -1)]
    filters["warned"] = [r["series"] for r in rows if r["warnings"]]
    filters["failed"] = [r["series"] for r in rows if r["status"] != "0"]
    # The verdict's filters: the series whose verdict column holds the code.
    for code in ("change", "trend_up", "trend_down", "none"):
        filters[f"verdict-{code}"] = [r["series"] for r in rows
                                      if r["status"] == "0" and code in r["verdict"].split(";")]
    for name, files in filters.items():
        print(f"     expected {name}: {files}")
    return filters


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    source = parser.add_mutually_exclusive_group(required=True)
    source.add_argument("--fixture", help="program writing a page of fixed entries")
    source.add_argument("--binary", help="the hydrorand program, run on a batch of --examples")
    parser.add_argument("--examples", help="folder of example series (with --binary)")
    parser.add_argument("--stations", type=int,
                        help="with --binary: a network of this many series instead of the "
                             "examples, its page in both languages checked for its layout")
    parser.add_argument("--screenshot", required=True, help="where to save the screenshot (PNG)")
    parser.add_argument("--keep", help="write the page into this folder and keep it")
    args = parser.parse_args()

    with tempfile.TemporaryDirectory(prefix="hydrorand-index-") as scratch:
        work = pathlib.Path(args.keep or scratch) / "batch"
        if args.binary and args.stations:
            pages, files = network_batch(args.binary, work, args.stations)
            if not all(check(page.is_file(), f"{page} written") for page in pages):
                return 1
            driver = browser(pathlib.Path(scratch) / "profile")
            try:
                for page in pages:
                    check_network_page(driver, page.resolve(), files)
                driver.set_window_size(1400, 900)
                pathlib.Path(args.screenshot).parent.mkdir(parents=True, exist_ok=True)
                driver.save_screenshot(args.screenshot)
            finally:
                driver.quit()
            return outcome()
        if args.binary:
            page, expected = batch_of_examples(args.binary, args.examples, work)
        else:
            subprocess.run([args.fixture, str(work / "out")], check=True)
            page = work / "out" / "index.html"
            expected = json.loads((work / "out" / "expected.json").read_text(encoding="utf-8"))
        if not check(page.is_file(), f"{page} written"):
            return 1
        page = page.resolve()
        screenshot = pathlib.Path(args.screenshot)
        screenshot.parent.mkdir(parents=True, exist_ok=True)

        driver = browser(pathlib.Path(scratch) / "profile")
        try:
            check_page(driver, page, expected, screenshot)
        finally:
            driver.quit()
        driver = browser(pathlib.Path(scratch) / "profile-no-scripts", scripts=False)
        try:
            check_without_scripts(driver, page, expected)
        finally:
            driver.quit()

    return outcome()


if __name__ == "__main__":
    sys.exit(main())
