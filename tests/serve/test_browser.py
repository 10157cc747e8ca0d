# The pages of kalmeno serve in headless Chromium, driven through Selenium
# as a person would use them: typing texts, choosing rasters, filling
# remaps, uploading a legacy document, changing a parameter. What the page
# shows is checked against what the command gives for the same values.
import json
import os
import tempfile

import shutil

import pytest
from osgeo import gdal
from selenium import webdriver
from selenium.webdriver.chrome.service import Service
from selenium.webdriver.common.action_chains import ActionChains
from selenium.webdriver.common.by import By
from selenium.webdriver.common.keys import Keys
from selenium.webdriver.support.ui import Select, WebDriverWait

from conftest import LEGACY_DIR, Server, run_command, write_raster

CHROMIUM = "/usr/bin/chromium"
CHROMEDRIVER = "/usr/bin/chromedriver"


@pytest.fixture(scope="module")
def folder():
    with tempfile.TemporaryDirectory(prefix="kalmeno-browser-") as top:
        data = os.path.join(top, "data")
        os.mkdir(data)
        write_raster(os.path.join(data, "land use.tif"), [1, 2, 3])
        write_raster(os.path.join(data, "slope.tif"), [10, 20])
        write_raster(os.path.join(top, "elev.tif"), [float(v) for v in range(100, 400, 7)], gdal.GDT_Float32,
                     size=(30, 24))
        yield top, data


@pytest.fixture(scope="module")
def server(folder):
    s = Server(folder[1])
    yield s
    assert s.stop() == 0


@pytest.fixture(scope="module")
def browser(folder):
    options = webdriver.ChromeOptions()
    options.binary_location = CHROMIUM
    profile = os.path.join(folder[0], "profile")
    for flag in ("--headless", "--disable-gpu", "--no-first-run", "--disable-background-networking",
                 "--disable-component-update", "--disable-sync", f"--user-data-dir={profile}",
                 "--window-size=1280,1000"):
        options.add_argument(flag)
    if os.geteuid() == 0:
        options.add_argument("--no-sandbox")
    driver = webdriver.Chrome(service=Service(CHROMEDRIVER), options=options)
    driver.set_script_timeout(30)
    yield driver
    driver.quit()


def open_page(browser, server, fragment):
    # The link with the token, once; the page then lives on its cookie.
    if not getattr(browser, "kalmeno_ready", False):
        browser.get(server.url)
        assert "token" not in browser.current_url
        browser.kalmeno_ready = True
    browser.get(f"http://127.0.0.1:{server.port}/{fragment}")
    wait(browser, lambda d: d.find_elements(By.CSS_SELECTOR, "#type-picker option"))


def wait(browser, condition, timeout=30):
    return WebDriverWait(browser, timeout, poll_frequency=0.05).until(condition)


def status(browser):
    e = browser.find_element(By.ID, "value-status")
    return e.get_attribute("data-state"), e.text


def type_text(browser, text):
    field = browser.find_element(By.ID, "value-text")
    field.send_keys(Keys.CONTROL, "a")
    field.send_keys(Keys.DELETE)
    field.send_keys(text)


def cli_json(type_name, text, cwd):
    return json.loads(run_command("value", type_name, text, "--json", cwd=cwd).stdout)


def svg_of(browser):
    """The SVG the picture shows, read back from its object URL."""
    return browser.execute_async_script(
        "const done = arguments[arguments.length - 1];"
        "fetch(document.getElementById('value-picture').src).then(r => r.text()).then(done);")


def test_a_bad_then_a_good_neighborhood_text_changes_the_message(browser, server, folder):
    open_page(browser, server, "#/edit/GPKaNeighborhood")
    wait(browser, lambda d: status(d)[0] == "accepted")
    for text in ("RECTANGLE -5 5 CELL", "RECTANGLE 5 5 CELL", "CIRCLE 0 MAP", "ANNULUS 2 6 CELL"):
        cli = cli_json("GPKaNeighborhood", text, folder[1])
        type_text(browser, text)
        wanted = "accepted" if cli["accepted"] else "rejected"
        wait(browser, lambda d: status(d)[0] == wanted and d.find_element(By.ID, "value-written").text == cli["text"])
        shown = status(browser)[1]
        if cli["accepted"]:
            assert shown.startswith("Accepted")
        else:
            error = cli["messages"][0]
            # The library's own message and code, as the command gives them.
            assert f"error {error['code']}: {error['description']}" in shown
            items = [li.text for li in browser.find_elements(By.CSS_SELECTOR, "#value-messages li")]
            assert f"error {error['code']}: {error['description']}" in items


def test_a_two_raster_weighted_overlay_table_reads_back_as_the_command_writes_it(browser, server, folder):
    open_page(browser, server, "#/edit/GPKaWeightedOverlayTable")
    add = wait(browser, lambda d: d.find_element(By.ID, "overlay-add"))
    for index, (raster, influence) in enumerate((("land use.tif", "60"), ("slope.tif", "40"))):
        add.click()
        records = wait(browser, lambda d: len(d.find_elements(By.CSS_SELECTOR, ".overlay-record")) == index + 1
                       and d.find_elements(By.CSS_SELECTOR, ".overlay-record"))
        record = records[index]
        picker = wait(browser, lambda d: record.find_element(By.CSS_SELECTOR, "select.overlay-raster"))
        Select(picker).select_by_value(raster)
        share = record.find_element(By.CSS_SELECTOR, ".overlay-influence")
        if index == 1:
            # A new row starts with what is left of 100.
            assert share.get_attribute("value") == "40"
        share.send_keys(Keys.CONTROL, "a")
        share.send_keys(influence)
        record.find_element(By.CSS_SELECTOR, ".fill-go").click()
        wait(browser, lambda d: record.find_element(By.CSS_SELECTOR, ".fill-status").get_attribute("data-state") == "done")
    rest = browser.find_element(By.ID, "influence-rest")
    assert rest.get_attribute("data-total") == "100"
    # The fill spreads each raster's values over the scale 1 to 9: three
    # values land on 1, 5 and 9, two on 1 and 9.
    expected = ("('land use.tif' 60 'Value' (1 1; 2 5; 3 9;NODATA NODATA); "
                "'slope.tif' 40 'Value' (10 1; 20 9;NODATA NODATA));1 9 1")
    cli = cli_json("GPKaWeightedOverlayTable", expected, folder[1])
    assert cli["accepted"]
    wait(browser, lambda d: status(d)[0] == "accepted"
         and d.find_element(By.ID, "value-written").text == cli["text"])
    assert browser.find_elements(By.CSS_SELECTOR, "#value-findings li") == []
    # Moving one influence shows the rest and the table's findings inline.
    share = browser.find_elements(By.CSS_SELECTOR, ".overlay-influence")[1]
    share.send_keys(Keys.CONTROL, "a")
    share.send_keys("30")
    wait(browser, lambda d: d.find_element(By.ID, "influence-rest").get_attribute("data-total") == "90")
    assert "10% left" in browser.find_element(By.ID, "influence-rest").text
    wait(browser, lambda d: status(d)[0] == "rejected" and d.find_elements(By.CSS_SELECTOR, "#value-findings li"))


def test_an_uploaded_legacy_document_shows_a_node_per_variable_and_process(browser, server, folder):
    path = os.path.join(LEGACY_DIR, "site_model.xml")
    with tempfile.TemporaryDirectory() as d:
        report = os.path.join(d, "r.json")
        assert run_command("import", path, "--report", report).returncode == 0
        with open(report) as f:
            cli_report = json.load(f)
    counts = cli_report["counts"]
    open_page(browser, server, "#/import")
    browser.find_element(By.ID, "import-file").send_keys(path)
    wait(browser, lambda d: d.find_elements(By.CSS_SELECTOR, "#import-graph svg"))
    nodes = browser.find_elements(By.CSS_SELECTOR, "#import-graph svg g.node")
    assert len(nodes) == counts["variables"] + counts["processes"]
    summary = browser.find_element(By.ID, "import-summary")
    assert summary.get_attribute("data-variables") == str(counts["variables"])
    assert summary.get_attribute("data-processes") == str(counts["processes"])
    assert f"{counts['mapped']} mapped, {counts['defaulted']} defaulted, {counts['dropped']} dropped" in summary.text
    rows = browser.find_elements(By.CSS_SELECTOR, "#import-report tbody tr")
    assert [r.find_element(By.TAG_NAME, "td").text for r in rows] == [n["name"] for n in cli_report["nodes"]]
    assert len(browser.find_elements(By.CSS_SELECTOR, "#import-plan li")) == counts["processes"]


def test_a_picture_follows_a_parameter(browser, server, folder):
    open_page(browser, server, "#/edit/GPKaFuzzyFunction")
    picture = lambda d: d.find_element(By.ID, "value-picture").get_attribute("data-text")
    wait(browser, lambda d: picture(d) == "MSSMALL 1 1")
    first = svg_of(browser)
    mean = browser.find_element(By.CSS_SELECTOR, ".param-a")
    mean.send_keys(Keys.CONTROL, "a")
    mean.send_keys("2")
    wait(browser, lambda d: picture(d) == "MSSMALL 2 1")
    second = svg_of(browser)
    assert first != second
    # Each is the picture the command draws for that text.
    for text, svg in (("MSSMALL 1 1", first), ("MSSMALL 2 1", second)):
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "p.svg")
            assert run_command("value", "GPKaFuzzyFunction", text, "--svg", out, cwd=folder[1]).returncode == 0
            with open(out) as f:
                assert svg == f.read()


def test_the_neighborhood_kernel_picture_follows_the_shape(browser, server):
    open_page(browser, server, "#/edit/GPKaNeighborhood")
    picture = lambda d: d.find_element(By.ID, "value-picture").get_attribute("data-text")
    wait(browser, lambda d: picture(d) == "RECTANGLE 3 3 CELL")
    Select(browser.find_element(By.ID, "neighborhood-shape")).select_by_value("CIRCLE")
    wait(browser, lambda d: picture(d) == "CIRCLE 3 CELL")
    radius = browser.find_element(By.ID, "neighborhood-radius")
    radius.send_keys(Keys.CONTROL, "a")
    radius.send_keys("4")
    wait(browser, lambda d: picture(d) == "CIRCLE 4 CELL")


@pytest.mark.parametrize("width", [1280, 360])
def test_pages_fit_the_width_and_are_used_with_the_keyboard(browser, server, width):
    # The page as a screen of that width shows it (a phone's, a desktop's).
    browser.execute_cdp_cmd("Emulation.setDeviceMetricsOverride",
                            {"width": width, "height": 900, "deviceScaleFactor": 1, "mobile": width < 600})
    try:
        for fragment in ("#/edit/GPKaWeightedOverlayTable", "#/edit/GPKaNeighborhood", "#/import"):
            open_page(browser, server, fragment)
            if "Overlay" in fragment:
                wait(browser, lambda d: d.find_element(By.ID, "overlay-add")).click()
                wait(browser, lambda d: d.find_elements(By.CSS_SELECTOR, ".overlay-record select.overlay-raster"))
            assert browser.execute_script("return window.innerWidth") == width
            overflow = browser.execute_script(
                "return document.documentElement.scrollWidth - document.documentElement.clientWidth")
            assert overflow <= 0, (fragment, overflow)
        # From the top of the editor, Tab reaches the type picker, the text
        # and the buttons.
        open_page(browser, server, "#/edit/GPKaCellSize")
        wait(browser, lambda d: d.find_elements(By.ID, "cellsize-kind"))
        browser.execute_script("document.querySelector('.skip').focus()")
        reached = []
        for _ in range(40):
            ActionChains(browser).send_keys(Keys.TAB).perform()
            reached.append(browser.switch_to.active_element.get_attribute("id"))
        assert {"type-picker", "value-text", "copy-text", "download-xml"} <= set(reached)
        assert reached.index("type-picker") < reached.index("value-text") < reached.index("copy-text")
        # Every control shown has a label or a name.
        unnamed = browser.execute_script(
            "return [...document.querySelectorAll('input, select, textarea')].filter(e =>"
            " !e.labels.length && !e.getAttribute('aria-label') && e.offsetParent)"
            ".map(e => e.id || e.className)")
        assert unnamed == []
    finally:
        browser.execute_cdp_cmd("Emulation.clearDeviceMetricsOverride", {})


def test_every_type_has_a_checking_text_field(browser, server, folder):
    _, types = server.json("GET", "/api/types")
    assert len(types) > 10
    for t in types:
        open_page(browser, server, f"#/edit/{t['name']}")
        wait(browser, lambda d: d.find_element(By.ID, "type-picker").get_attribute("value") == t["name"])
        wait(browser, lambda d: status(d)[0] in ("accepted", "rejected"))
        # The field starts from the type's editor or its example; what the
        # page says of it is what the command says.
        text = browser.find_element(By.ID, "value-text").get_attribute("value")
        cli = cli_json(t["name"], text, folder[1])
        try:
            wait(browser, lambda d: status(d)[0] == ("accepted" if cli["accepted"] else "rejected")
                 and d.find_element(By.ID, "value-written").text == cli["text"], timeout=10)
        except Exception:
            raise AssertionError((t["name"], text, status(browser), browser.find_element(By.ID, "value-written").text, cli))


@pytest.mark.parametrize("type_name,control,value", [
    ("GPKaSemiVariogram", ".param-lag", "20"),
    ("GPKaRadius", ".param-count", "5"),
    ("GPKaHorizontalFactor", ".param-cut", "60"),
    ("GPKaVerticalFactor", ".param-low", "-20"),
    ("GPKaTimeConfiguration", None, "WITHINDAY"),
])
def test_surface_pictures_follow_their_fields(browser, server, folder, type_name, control, value):
    open_page(browser, server, f"#/edit/{type_name}")
    picture = lambda d: d.find_element(By.ID, "value-picture").get_attribute("data-text")
    wait(browser, lambda d: picture(d) and picture(d) == d.find_element(By.ID, "value-text").get_attribute("value"))
    before = picture(browser)
    first = svg_of(browser)
    if control is None:
        Select(browser.find_element(By.CSS_SELECTOR, "select.keyword")).select_by_value(value)
    else:
        field = browser.find_element(By.CSS_SELECTOR, control)
        field.send_keys(Keys.CONTROL, "a")
        field.send_keys(value)
    wait(browser, lambda d: picture(d) not in (None, before)
         and picture(d) == d.find_element(By.ID, "value-text").get_attribute("value"))
    text = picture(browser)
    assert svg_of(browser) != first
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "p.svg")
        assert run_command("value", type_name, text, "--svg", out, cwd=folder[1]).returncode == 0
        with open(out) as f:
            assert svg_of(browser) == f.read()


def test_a_remap_is_filled_from_a_raster(browser, server, folder):
    open_page(browser, server, "#/edit/GPKaRemap")
    picker = wait(browser, lambda d: d.find_element(By.CSS_SELECTOR, "select.fill-raster"))
    Select(picker).select_by_value("land use.tif")
    browser.find_element(By.CSS_SELECTOR, ".fill-go").click()
    wait(browser, lambda d: d.find_element(By.CSS_SELECTOR, ".fill-status").get_attribute("data-state") == "done")
    # One row per value, each kept as it is, and NoData to 0.
    nodata = browser.find_element(By.CSS_SELECTOR, ".remap-nodata")
    nodata.send_keys("0")
    cli = cli_json("GPKaRemap", "1 1;2 2;3 3;NODATA 0", folder[1])
    wait(browser, lambda d: status(d)[0] == "accepted" and d.find_element(By.ID, "value-written").text == cli["text"])
    assert [i.get_attribute("value") for i in browser.find_elements(By.CSS_SELECTOR, ".remap-from")] == ["1", "2", "3"]


def test_a_stream_record_file_is_read_back_into_the_editor(browser, server, folder):
    with tempfile.TemporaryDirectory() as d:
        record = os.path.join(d, "radius.bin")
        assert run_command("value", "GPKaRadius", "FIXED 250 4", "--stream", record, cwd=folder[1]).returncode == 0
        open_page(browser, server, "#/edit/GPKaRadius")
        wait(browser, lambda d: status(d)[0] == "accepted")
        browser.find_element(By.ID, "upload-value").send_keys(record)
        wait(browser, lambda d: d.find_element(By.ID, "value-text").get_attribute("value") == "FIXED 250 4"
             and status(d)[0] == "accepted")


def test_an_imported_model_runs_into_the_folder_chosen_on_the_page(browser, server, folder):
    from test_api import hill_document
    top, data = folder
    shutil.copy(os.path.join(top, "elev.tif"), os.path.join(data, "elev.tif"))
    document = os.path.join(top, "hill.xml")
    with open(document, "w") as f:
        f.write(hill_document(data))
    try:
        open_page(browser, server, "#/import")
        browser.find_element(By.ID, "import-file").send_keys(document)
        wait(browser, lambda d: d.find_elements(By.CSS_SELECTOR, "#import-graph svg"))
        out = browser.find_element(By.ID, "run-out")
        out.send_keys(Keys.CONTROL, "a")
        out.send_keys("runs/first")
        browser.find_element(By.ID, "run-model").click()
        wait(browser, lambda d: d.find_element(By.ID, "run-status").get_attribute("data-state") in ("done", "failed"),
             timeout=120)
        assert browser.find_element(By.ID, "run-status").get_attribute("data-state") == "done", \
            browser.find_element(By.ID, "run-status").text
        outputs = [li.text for li in browser.find_elements(By.CSS_SELECTOR, "#run-outputs li")]
        assert outputs == ["runs/first/shade.tif"]
        assert gdal.Open(os.path.join(data, "runs", "first", "shade.tif")).RasterXSize == 30
        # The same folder again: the page says why it is refused.
        browser.find_element(By.ID, "run-model").click()
        wait(browser, lambda d: d.find_element(By.ID, "run-status").get_attribute("data-state") == "failed", timeout=120)
        assert "shade" in browser.find_element(By.ID, "run-status").text
    finally:
        shutil.rmtree(os.path.join(data, "runs"), ignore_errors=True)
        os.remove(os.path.join(data, "elev.tif"))
