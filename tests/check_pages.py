#!/usr/bin/python3
"""Every command's report page (zelka-stats --format html) in a real browser.

Headless Chromium, driven by Selenium through chromedriver, opens each page
from a file. For each page:
- it loads with no console error and makes no network request;
- every chart is drawn: each of its series' colour is on its canvas, inside
  the plot area (the legend's swatches do not count); a panel without a point
  says so instead;
- every figure it shows equals the JSON report's, cell by cell (a figure
  written with d decimals lies within half a unit of the d-th of the JSON's),
  and the text report holds its captions, headings and cells in the same
  order and the same forms;
- the file name and argument it shows are text, however hostile.
The run page is also used (a hover shows a point's figures, a click on a
legend entry hides its series, the copy button copies the replay command) and
read on a narrow screen (nothing wider than the screen but a table's own
scroller), with the dark preference (dark paper, the dark palette) and as
printed (no button), every mode's colour with a contrast of 3 or more to the paper. Each page's screenshot is written into
OUTPUT_DIR, with its size and the time its script took to draw its charts.

  tests/check_pages.py ZELKA_STATS OUTPUT_DIR [--chromium PATH] [--chromedriver PATH]
                       [--runner PROGRAM]

--runner runs the program under another, as wine64 runs the Windows build's.

  tests/check_pages.py --picture PAGE.html PICTURE.png

draws the top of a page, as a browser window 1280 pixels wide shows it, into a
PNG for the README (doc/make_pictures.sh); the PNG's tEXt chunk "Source" names
the page by its SHA-256, so a picture older than the page it shows is found
whatever Chromium drew it.

Chromium and chromedriver are found on PATH (chromium, chromedriver) unless
given, or in ZELKA_CHROMIUM and ZELKA_CHROMEDRIVER. Exits 77 (the test is
skipped) when Selenium, Chromium or chromedriver is missing, saying which.
"""

import argparse
import json
import math
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import zlib

SKIPPED = 77

# Hostile file names: markup, and a byte that is not UTF-8. Windows allows no
# < > " in a name: there, entities that would read as markup if left unescaped.
HOSTILE_FOLDER = "x\"><img src=x onerror=alert(1)><script>alert(2)<"
HOSTILE_NAME = "script>\xe9<b>.csv"
HOSTILE_WINDOWS_NAME = "&lt;script&gt;alert(1)&lt;&#47;script&gt;\xe9.csv"
# The pages, each a name and the command's arguments.
PAGES = [
    ("run", ["run", "-s1", "-n0"]),
    # Two jackpots, none in the high mode: its panels say so.
    ("run-few", ["run", "-s1", "-w2"]),
    ("theory", ["theory", "-c50"]),
    ("seeds", ["seeds", "-n2000"]),
    ("audit", ["audit", "--lags", "300"]),
    ("loop", ["loop"]),
    ("session", ["session", "-n", "2000"]),
]
# The run page's size stays well under this.
MOST_RUN_PAGE_BYTES = 1 << 20

failures = []


def fail(page, message):
    failures.append(f"{page}: {message}")
    print(f"FAIL: {page}: {message}")


def report(program, arguments, output_format, cwd, runner=False):
    result = subprocess.run([*program, *arguments, "--format", output_format], cwd=cwd,
                            stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    # wine, busy with other tests, now and then fails to start a program at
    # all: status 1 and not a byte written. Such a start is tried once more.
    if runner and result.returncode == 1 and not result.stdout and not result.stderr:
        print(f"wine did not start zelka-stats {' '.join(map(str, arguments))}; once more")
        result = subprocess.run([*program, *arguments, "--format", output_format], cwd=cwd,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, check=False)
    if result.returncode != 0:
        raise RuntimeError(f"zelka-stats {' '.join(map(str, arguments))} --format {output_format}: "
                           f"status {result.returncode}: {result.stderr.decode(errors='replace')}")
    return result.stdout


def browser(chromium, chromedriver, profile):
    from selenium import webdriver
    from selenium.webdriver.chrome.service import Service

    options = webdriver.ChromeOptions()
    options.binary_location = chromium
    for flag in ("--headless", "--disable-gpu", "--disable-quic", "--no-first-run",
                 "--disable-background-networking", "--disable-component-update",
                 "--disable-sync", f"--user-data-dir={profile}", "--window-size=1280,900",
                 "--hide-scrollbars"):
        options.add_argument(flag)
    # Root cannot have Chromium's sandbox.
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    options.set_capability("goog:loggingPrefs", {"browser": "ALL", "performance": "ALL"})
    return webdriver.Chrome(service=Service(chromedriver), options=options)


def requests_made(driver):
    """The URLs asked for since the last call, but for the browser's own pages'
    (its new tab page loads chrome:// resources when it pleases)."""
    urls = []
    for entry in driver.get_log("performance"):
        message = json.loads(entry["message"])["message"]
        if message["method"] == "Network.requestWillBeSent":
            params = message["params"]
            url = params["request"]["url"]
            if not (url.startswith("chrome://") or params.get("documentURL", "").startswith("chrome://")):
                urls.append(url)
    return urls


# For each canvas: its panel, how many series have points, and how many
# pixels of each such series' colour lie inside its plot area.
DRAWN_SCRIPT = """
const found = [];
document.querySelectorAll('canvas').forEach(function (canvas) {
  const chart = Chart.getChart(canvas);
  if (!chart) { found.push({panel: canvas.dataset.panel, chart: false}); return; }
  const area = chart.chartArea;
  const ratio = canvas.width / canvas.clientWidth;
  const x = Math.ceil(area.left * ratio), y = Math.ceil(area.top * ratio);
  const w = Math.floor((area.right - area.left) * ratio), h = Math.floor((area.bottom - area.top) * ratio);
  const pixels = canvas.getContext('2d').getImageData(x, y, w, h).data;
  const series = [];
  chart.data.datasets.forEach(function (dataset) {
    if (dataset.data.length === 0) return;
    const hex = dataset.borderColor;
    const r = parseInt(hex.substr(1, 2), 16), g = parseInt(hex.substr(3, 2), 16), b = parseInt(hex.substr(5, 2), 16);
    let count = 0;
    for (let i = 0; i < pixels.length; i += 4) {
      if (pixels[i + 3] > 200 && Math.abs(pixels[i] - r) + Math.abs(pixels[i + 1] - g) + Math.abs(pixels[i + 2] - b) < 40) ++count;
    }
    series.push({label: dataset.label, colour: hex, pixels: count});
  });
  found.push({panel: canvas.dataset.panel, chart: true, series: series});
});
return found;
"""

# Each table of the page: its section's key, caption, column keys, headings
# and rows of cell texts.
TABLES_SCRIPT = """
return Array.from(document.querySelectorAll('main section table')).map(function (table) {
  const fields = table.querySelector('thead') === null;
  const text = function (cell) { return cell.textContent; };
  const result = {key: table.closest('section').id, caption: table.caption.textContent, fields: fields};
  if (fields) {
    const rows = Array.from(table.querySelectorAll('tbody tr'));
    result.keys = rows.map(function (row) { return row.querySelector('th').dataset.key; });
    result.headings = rows.map(function (row) { return text(row.querySelector('th')); });
    result.rows = [rows.map(function (row) { return text(row.querySelector('td')); })];
  } else {
    const headings = Array.from(table.querySelectorAll('thead th'));
    result.keys = headings.map(function (cell) { return cell.dataset.key; });
    result.headings = headings.map(text);
    result.rows = Array.from(table.querySelectorAll('tbody tr')).map(function (row) {
      return Array.from(row.querySelectorAll('td')).map(text);
    });
  }
  return result;
});
"""


def decimals_of(text):
    """The unit of the last digit a figure is written with."""
    mantissa, _, exponent = text.lower().partition("e")
    places = len(mantissa.partition(".")[2])
    return 10.0 ** (-places + (int(exponent) if exponent else 0))


def same_figure(cell, value):
    """Whether a page's cell shows the JSON's value."""
    if value is None:
        return cell == "-"
    if isinstance(value, bool):
        return cell == ("yes" if value else "no")
    if isinstance(value, str):
        return cell == value
    if isinstance(value, int):
        return cell == str(value)
    try:
        shown = float(cell)
    except ValueError:
        return False
    if not math.isfinite(value):
        return shown == value
    return abs(shown - value) <= 0.5 * decimals_of(cell) * (1 + 1e-9) + abs(value) * 1e-12


def check_figures(page, tables, document):
    sections = [key for key in document if key != "meta"]
    shown = [table["key"] for table in tables]
    if shown != sections:
        fail(page, f"the page shows the sections {shown}, the JSON holds {sections}")
    for table in tables:
        section = document.get(table["key"])
        if section is None:
            continue
        rows = [section] if isinstance(section, dict) else section
        if len(rows) != len(table["rows"]):
            fail(page, f"{table['key']}: {len(table['rows'])} rows on the page, {len(rows)} in the JSON")
            continue
        for number, (row, cells) in enumerate(zip(rows, table["rows"])):
            if list(row.keys()) != table["keys"]:
                fail(page, f"{table['key']} row {number}: columns {table['keys']}, the JSON's {list(row.keys())}")
                continue
            for key, cell in zip(table["keys"], cells):
                if not same_figure(cell, row[key]):
                    fail(page, f"{table['key']} row {number} {key}: the page shows {cell!r}, the JSON holds {row[key]!r}")


def check_text(page, tables, text):
    """Each table's caption, headings and cells, word by word, in the text report's order."""
    words = text.split()
    at = 0
    for table in tables:
        expected = table["caption"].split()
        if table["fields"]:
            for heading, cell in zip(table["headings"], table["rows"][0]):
                expected += heading.split() + cell.split()
        else:
            expected += [word for heading in table["headings"] for word in heading.split()]
            for cells in table["rows"]:
                expected += [word for cell in cells for word in cell.split()]
        found = next((i for i in range(at, len(words) - len(expected) + 1)
                      if words[i:i + len(expected)] == expected), None)
        if found is None:
            fail(page, f"{table['key']}: the text report does not hold its caption, headings and "
                       f"cells as the page shows them: {' '.join(expected)[:300]}")
        else:
            at = found + len(expected)


def check_charts(page, driver):
    panels = json.loads(driver.find_element("id", "zelka-charts").get_attribute("textContent"))["panels"]
    with_points = [i for i, panel in enumerate(panels) if any(s["points"] for s in panel["series"])]
    drawn = driver.execute_script(DRAWN_SCRIPT)
    if sorted(int(c["panel"]) for c in drawn) != with_points:
        fail(page, f"canvases for panels {[c['panel'] for c in drawn]}, panels with points {with_points}")
    for canvas in drawn:
        title = panels[int(canvas["panel"])]["title"]
        if not canvas["chart"]:
            fail(page, f"no chart drawn on the canvas of {title!r}")
            continue
        for series in canvas["series"]:
            if series["pixels"] < 3:
                fail(page, f"{title!r}: its series {series['label']!r} ({series['colour']}) is not drawn")
    notes = driver.find_elements("css selector", "figure .note")
    if len(notes) != len(panels) - len(with_points):
        fail(page, f"{len(notes)} notes of empty panels for {len(panels) - len(with_points)} panels without a point")
    for note in notes:
        if not note.text.strip():
            fail(page, "a panel without a point says nothing")
    if page == "run-few" and not notes:
        fail(page, "the mode without a jackpot has charts, not a note that it has none")
    return len(drawn)


def check_interaction(page, driver):
    """A point's figures on hover; a series hidden by a click on its legend entry."""
    from selenium.webdriver.common.action_chains import ActionChains

    canvas = driver.find_element("css selector", "canvas")
    driver.execute_script("arguments[0].scrollIntoView({block: 'center'})", canvas)
    where = driver.execute_script(
        "const chart = Chart.getChart(arguments[0]);"
        "const point = chart.getDatasetMeta(chart.data.datasets.length - 1).data[0];"
        "const item = chart.legend.legendHitBoxes[0];"
        "return {width: arguments[0].clientWidth, height: arguments[0].clientHeight,"
        " point: [point.x, point.y], legend: [item.left + item.width / 2, item.top + item.height / 2]};",
        canvas)
    # Selenium's offsets are from the element's middle.
    def at(x, y):
        return ActionChains(driver).move_to_element_with_offset(
            canvas, int(x - where["width"] / 2), int(y - where["height"] / 2))
    at(*where["point"]).perform()
    tooltip = driver.execute_script(
        "const tip = Chart.getChart(arguments[0]).tooltip;"
        "return tip.opacity > 0 ? tip.body.map(function (b) { return b.lines.join(' '); }) : [];",
        canvas)
    if not tooltip:
        fail(page, "hovering over a point shows no tooltip")
    at(*where["legend"]).click().perform()
    if driver.execute_script("return Chart.getChart(arguments[0]).isDatasetVisible(0)", canvas):
        fail(page, "a click on the legend's first entry leaves its series shown")
    # The replay command to the clipboard, or selected whole where the
    # browser keeps the clipboard from a page.
    from selenium.common.exceptions import TimeoutException
    from selenium.webdriver.support.ui import WebDriverWait

    driver.find_element("id", "copy").click()
    try:
        WebDriverWait(driver, 5).until(lambda d: d.execute_script(
            "return document.getElementById('copy').textContent === 'Copied' ||"
            " window.getSelection().toString() === document.getElementById('replay').textContent"))
    except TimeoutException:
        fail(page, "the copy button neither copies the replay command nor selects it")


def check_hostile(page, driver, given):
    from selenium.common.exceptions import NoAlertPresentException

    try:
        driver.switch_to.alert.dismiss()
        fail(page, "a script in an argument ran")
    except NoAlertPresentException:
        pass
    shown = driver.find_element("id", "given").text
    if given not in shown:
        fail(page, f"the command line shows {shown!r}, not the argument {given!r} as text")
    scripts = driver.execute_script("return document.scripts.length")
    images = driver.execute_script("return document.images.length")
    if scripts != 3 or images != 0:
        fail(page, f"{scripts} scripts and {images} images in the page: an argument became markup")


def check_readable(page, driver, url, shots):
    """The run page on a narrow screen, with the dark preference and printed."""
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": 380, "height": 800, "deviceScaleFactor": 1, "mobile": True})
    driver.get(url)
    # Only a table's cells may reach past the screen's edge, in their scroller.
    wide = driver.execute_script(
        "const limit = document.documentElement.clientWidth; return Array.from("
        "document.querySelectorAll('body *')).filter(function (e) { return !(e.closest('.table table') &&"
        " !e.closest('caption')) &&"
        " e.getBoundingClientRect().right > limit + 1; }).map(function (e) { return e.tagName + '.' +"
        " e.className; }).slice(0, 5);")
    if wide:
        fail(page, f"on a narrow screen these reach past its edge: {wide}")
    screenshot(driver, os.path.join(shots, f"{page}-narrow.png"))
    driver.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})

    dark = [{"name": "prefers-color-scheme", "value": "dark"}]
    for name, media, dark_paper in (("light", {"media": "", "features": []}, False),
                                    ("dark", {"media": "", "features": dark}, True),
                                    ("printed", {"media": "print", "features": dark}, False)):
        driver.execute_cdp_cmd("Emulation.setEmulatedMedia", media)
        driver.get(url)
        if name == "printed":
            driver.execute_script("window.dispatchEvent(new Event('beforeprint'))")
        seen = driver.execute_script(
            "return {paper: getComputedStyle(document.body).backgroundColor,"
            " button: getComputedStyle(document.getElementById('copy')).display,"
            " colours: Chart.getChart(document.querySelector('canvas')).data.datasets.map("
            "function (d) { return d.borderColor; })}")
        if (luminance(seen["paper"]) < 0.2) != dark_paper:
            fail(page, f"{name}, the paper is {seen['paper']}")
        for colour in seen["colours"]:
            if contrast(colour, seen["paper"]) < 3:
                fail(page, f"{name}, a mode's colour {colour} on {seen['paper']} is too faint to read")
        if name == "printed" and seen["button"] != "none":
            fail(page, "printed, the copy button shows")
        if name == "dark":
            screenshot(driver, os.path.join(shots, f"{page}-dark.png"))
    driver.execute_cdp_cmd("Emulation.setEmulatedMedia", {"media": "", "features": []})


def luminance(colour):
    """Relative luminance, as WCAG reckons a colour's contrast."""
    if colour.startswith("#"):
        channels = [int(colour[i:i + 2], 16) for i in (1, 3, 5)]
    else:
        channels = [int(c) for c in re.findall(r"\d+", colour)[:3]]
    linear = [c / 255 / 12.92 if c / 255 <= 0.03928 else ((c / 255 + 0.055) / 1.055) ** 2.4
              for c in channels]
    return sum(weight * c for weight, c in zip((0.2126, 0.7152, 0.0722), linear))


def contrast(first, second):
    darker, lighter = sorted((luminance(first), luminance(second)))
    return (lighter + 0.05) / (darker + 0.05)


def screenshot(driver, path):
    size = driver.execute_script(
        "return [document.documentElement.scrollWidth, document.documentElement.scrollHeight]")
    shot = driver.execute_cdp_cmd("Page.captureScreenshot", {
        "format": "png", "captureBeyondViewport": True,
        "clip": {"x": 0, "y": 0, "width": size[0], "height": size[1], "scale": 1}})
    import base64
    with open(path, "wb") as file:
        file.write(base64.b64decode(shot["data"]))


def png_with_text(png, key, text):
    """The PNG with a tEXt chunk of `key` and `text` after its header chunk."""
    chunk = key.encode("latin-1") + b"\0" + text.encode("latin-1")
    body = b"tEXt" + chunk
    record = struct.pack(">I", len(chunk)) + body + struct.pack(">I", zlib.crc32(body))
    header_end = 8 + 4 + 4 + 13 + 4  # the signature and the IHDR chunk
    return png[:header_end] + record + png[header_end:]


def draw_picture(driver, page, picture):
    import base64
    import hashlib

    with open(page, "rb") as file:
        digest = hashlib.sha256(file.read()).hexdigest()
    driver.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                           {"width": 1280, "height": 1000, "deviceScaleFactor": 1, "mobile": False})
    driver.get("file://" + os.path.abspath(page))
    shot = base64.b64decode(driver.execute_cdp_cmd("Page.captureScreenshot", {"format": "png"})["data"])
    with open(picture, "wb") as file:
        file.write(png_with_text(shot, "Source", f"zelka-stats page sha256 {digest}"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program", nargs="?")
    parser.add_argument("output", nargs="?")
    parser.add_argument("--picture", nargs=2, metavar=("PAGE", "PICTURE"))
    parser.add_argument("--chromium", default=os.environ.get("ZELKA_CHROMIUM") or shutil.which("chromium"))
    parser.add_argument("--chromedriver",
                        default=os.environ.get("ZELKA_CHROMEDRIVER") or shutil.which("chromedriver"))
    parser.add_argument("--runner", help="the program that runs ZELKA_STATS (wine64)")
    arguments = parser.parse_args()
    try:
        import selenium  # noqa: F401
    except ImportError:
        print(f"skipped: {sys.executable} has no Selenium (Debian: python3-selenium)")
        return SKIPPED
    for name, path in (("chromium", arguments.chromium), ("chromedriver", arguments.chromedriver)):
        if not path or not os.access(path, os.X_OK):
            print(f"skipped: no {name} (Debian: chromium chromium-driver); give its path with --{name}")
            return SKIPPED
    if arguments.picture:
        work = tempfile.mkdtemp()
        driver = browser(arguments.chromium, arguments.chromedriver, os.path.join(work, "profile"))
        try:
            draw_picture(driver, *arguments.picture)
        finally:
            driver.quit()
            shutil.rmtree(work, ignore_errors=True)
        return 0
    if not arguments.program or not arguments.output:
        parser.error("give ZELKA_STATS and OUTPUT_DIR, or --picture PAGE PICTURE")
    program = [os.path.abspath(arguments.program)]
    if arguments.runner:
        program.insert(0, arguments.runner)
    output = os.path.abspath(arguments.output)
    os.makedirs(output, exist_ok=True)

    work = tempfile.mkdtemp()
    driver = browser(arguments.chromium, arguments.chromedriver, os.path.join(work, "profile"))
    try:
        # A hostile file name: every jackpot written to it, its name shown as text.
        if arguments.runner:
            hostile = HOSTILE_WINDOWS_NAME
            hostile_argument = hostile
        else:
            os.mkdir(os.path.join(work, HOSTILE_FOLDER))
            hostile = os.path.join(HOSTILE_FOLDER, HOSTILE_NAME) + "\ufffd"
            hostile_argument = os.fsencode(hostile[:-1]) + b"\xff"
        for page, command in PAGES:
            extra = ["--hamari", hostile_argument] if page == "run-few" else []
            document = json.loads(report(program, command, "json", work, bool(arguments.runner)))
            text = report(program, command, "text", work, bool(arguments.runner)).decode()
            html = report(program, command + extra, "html", work, bool(arguments.runner))
            path = os.path.join(output, f"{page}.html")
            with open(path, "wb") as file:
                file.write(html)
            url = "file://" + path
            requests_made(driver)  # what the browser asked for before the page
            driver.get(url)
            for entry in driver.get_log("browser"):
                if entry["level"] in ("SEVERE", "WARNING"):
                    fail(page, f"console: {entry['message']}")
            others = [u for u in requests_made(driver) if u != url]
            if others:
                fail(page, f"network requests: {others[:5]}")
            charts = check_charts(page, driver)
            tables = driver.execute_script(TABLES_SCRIPT)
            check_figures(page, tables, document)
            check_text(page, tables, text)
            if extra:
                check_hostile(page, driver, hostile)
            drawn_in = driver.execute_script("return document.documentElement.dataset.drawMilliseconds")
            screenshot(driver, os.path.join(output, f"{page}.png"))
            print(f"{page}: zelka-stats {' '.join(command)} --format html: {len(html)} bytes, "
                  f"{len(tables)} tables, {charts} charts drawn in {drawn_in} ms by the page's script")
            if page == "run":
                check_interaction(page, driver)
                if len(html) >= MOST_RUN_PAGE_BYTES:
                    fail(page, f"{len(html)} bytes, not under {MOST_RUN_PAGE_BYTES}")
                check_readable(page, driver, url, output)
    finally:
        driver.quit()
        shutil.rmtree(work, ignore_errors=True)
    print(f"screenshots and pages in {output}")
    if failures:
        print(f"{len(failures)} failures")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
