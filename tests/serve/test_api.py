# The API of kalmeno serve, route by route, against what the command gives
# for the same values, and every refusal: no token, a foreign Host or
# Origin, a path outside the data folder, an oversized body, malformed JSON.
import base64
import json
import os
import re
import select
import signal
import socket
import subprocess
import tempfile
import threading
import time
import xml.dom.minidom

import pytest

from conftest import LEGACY_DIR, Server, run_command, snapshot, wait_for, write_raster

VALUE = {"type": "GPKaCellSize", "text": "30"}

# Every route, with a body it takes.
ROUTES = [
    ("GET", "/api/types", None),
    ("GET", "/api/describe?type=GPKaCellSize", None),
    ("POST", "/api/value", VALUE),
    ("POST", "/api/value/download", dict(VALUE, form="xml")),
    ("POST", "/api/picture", {"type": "GPKaNeighborhood", "text": "CIRCLE 3 CELL"}),
    ("GET", "/api/files", None),
    ("POST", "/api/counts", {"raster": "a.tif"}),
    ("GET", "/api/jobs/0123456789abcdef01234567", None),
    ("POST", "/api/jobs/0123456789abcdef01234567/cancel", {}),
    ("POST", "/api/import?name=x.xml", None),
    ("POST", "/api/plan", None),
    ("GET", "/", None),
    ("GET", "/app.js", None),
]


def error_of(status, body):
    assert "error" in body, body
    return status, body["error"]["code"]


def cli_value_json(text, type_name, cwd):
    r = run_command("value", type_name, text, "--json", cwd=cwd)
    return json.loads(r.stdout)


# ---- who may ask -------------------------------------------------------------------


@pytest.mark.parametrize("method,path,body", ROUTES)
def test_every_route_refuses_what_carries_no_token(server, site, method, path, body):
    before = snapshot(site[0])
    status, headers, data = server.request(method, path, body, token=False)
    assert status == 401
    if path.startswith("/api/"):
        assert json.loads(data)["error"]["code"] == "no-token"
    # A wrong token of the right length is no better.
    status, _, _ = server.request(method, path, body, token=False, headers={"X-Kalmeno-Token": "0" * 64})
    assert status == 401
    assert snapshot(site[0]) == before


@pytest.mark.parametrize("method,path,body", ROUTES)
@pytest.mark.parametrize("host", ["evil.example:80", "attacker.test", "127.0.0.1:1", "localhost"])
def test_every_route_refuses_a_foreign_host(server, method, path, body, host):
    port_host = host if host != "127.0.0.1:1" else host
    status, headers, data = server.request(method, path, body, host=port_host)
    assert status == 403
    if path.startswith("/api/"):
        assert json.loads(data)["error"]["code"] == "foreign-host"


@pytest.mark.parametrize("method,path,body", ROUTES)
@pytest.mark.parametrize("origin", ["http://evil.example", "null", "https://127.0.0.1:{port}", "http://127.0.0.1:1"])
def test_every_route_refuses_a_foreign_origin(server, method, path, body, origin):
    status, headers, data = server.request(method, path, body, headers={"Origin": origin.format(port=server.port)})
    assert status == 403
    if path.startswith("/api/"):
        assert json.loads(data)["error"]["code"] == "foreign-origin"


def test_a_request_without_host_is_refused(server):
    with socket.create_connection(("127.0.0.1", server.port), timeout=10) as s:
        s.sendall(b"GET /api/types HTTP/1.0\r\nX-Kalmeno-Token: " + server.token.encode() + b"\r\n\r\n")
        answer = b""
        while chunk := s.recv(65536):
            answer += chunk
    assert answer.startswith(b"HTTP/1.1 400"), answer[:80]
    assert b'"no-host"' in answer


@pytest.mark.parametrize("host", ["127.0.0.1:{port}", "localhost:{port}", "LOCALHOST:{port}", "[::1]:{port}"])
def test_the_server_own_names_and_its_origin_pass(server, host):
    host = host.format(port=server.port)
    status, body = server.json("GET", "/api/types", host=host, headers={"Origin": "http://" + host})
    assert status == 200 and any(t["name"] == "GPKaCellSize" for t in body)


def test_the_token_in_a_link_is_traded_for_a_cookie(server):
    status, headers, _ = server.request("GET", f"/?token={server.token}", token=False)
    assert status == 303
    assert headers["location"] == "/"
    cookie = headers["set-cookie"]
    assert cookie.startswith(f"kalmeno_token={server.token};")
    for part in ("HttpOnly", "SameSite=Strict", "Path=/"):
        assert part in cookie
    # The cookie alone opens the page, which loads nothing from elsewhere.
    status, headers, page = server.request("GET", "/", token=False, headers={"Cookie": f"kalmeno_token={server.token}"})
    assert status == 200 and b"<script src=\"/app.js\"" in page
    assert "default-src 'self'" in headers["content-security-policy"]
    assert headers["referrer-policy"] == "no-referrer"
    assert b"http://" not in page and b"https://" not in page
    # A wrong token in a link is no trade.
    status, headers, _ = server.request("GET", "/?token=" + "1" * 64, token=False)
    assert status == 401 and "set-cookie" not in headers


def test_api_clients_may_send_the_token_as_a_bearer_but_not_in_a_query(server):
    status, _ = server.json("GET", "/api/types", token=False, headers={"Authorization": f"Bearer {server.token}"})
    assert status == 200
    status, body = server.json("GET", f"/api/types?token={server.token}", token=False)
    assert error_of(status, body) == (401, "no-token")


# ---- bodies ------------------------------------------------------------------------------


@pytest.mark.parametrize("body,content_type,expected", [
    ("{", "application/json", (400, "malformed-json")),
    ("[1, 2]", "application/json", (400, "malformed-json")),
    ('"text"', "application/json", (400, "malformed-json")),
    ("[" * 200 + "]" * 200, "application/json", (400, "malformed-json")),
    ('{"type": "GPKaCellSize", "text": "30"', "application/json", (400, "malformed-json")),
    ('{"type": "GPKaCellSize", "text": "30"}', "text/plain", (415, "not-json")),
    ('{"type": 5}', "application/json", (400, "bad-request")),
    ('{"text": "30"}', "application/json", (400, "bad-request")),
    ('{"type": "GPKaCellSize", "text": "30", "xml": "<x/>"}', "application/json", (400, "bad-request")),
    ('{"type": "NoSuchType", "text": "30"}', "application/json", (400, "bad-request")),
    ('{"type": "GPKaCellSize", "stream": "***"}', "application/json", (400, "bad-request")),
    ('{"type": "GPKaCellSize", "stream": "AAA="}', "application/json", (400, "bad-request")),
    ('{"type": "GPKaCellSize", "documentVersion": 99999, "stream": ""}', "application/json", (400, "bad-request")),
])
def test_bad_bodies_are_refused_with_clear_errors(server, site, body, content_type, expected):
    before = snapshot(site[0])
    status, data = server.json("POST", "/api/value", body, content_type=content_type)
    assert error_of(status, data) == expected
    assert data["error"]["message"]
    assert snapshot(site[0]) == before


def test_a_body_without_the_token_is_refused_before_it_is_read(server):
    # Refused for the token, not for the size: the body is never taken in.
    status, body = server.json("POST", "/api/import?name=big.xml", "<a>" + " " * (9 << 20) + "</a>",
                               content_type="application/xml", token=False)
    assert error_of(status, body) == (401, "no-token")


def test_oversized_bodies_are_refused(server, site):
    before = snapshot(site[0])
    big = json.dumps({"type": "GPKaCellSize", "text": "3" * (1 << 20)})
    status, data = server.json("POST", "/api/value", big, content_type="application/json")
    assert error_of(status, data) == (413, "too-large")
    status, data = server.json("POST", "/api/import?name=big.xml", "<a>" + " " * (9 << 20) + "</a>",
                               content_type="application/xml")
    assert error_of(status, data) == (413, "too-large")
    assert snapshot(site[0]) == before


def raw_answer(sock, timeout):
    """The answer read from a raw socket until the server closes it: (status, headers, body)."""
    sock.settimeout(timeout)
    data = b""
    while chunk := sock.recv(65536):
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    headers = {k.strip().lower(): v.strip() for k, _, v in (line.partition(":") for line in lines[1:])}
    return int(lines[0].split()[1]), headers, body


def raw_head(server, path, length_header, content_type="application/json", extra=""):
    return (f"POST {path} HTTP/1.1\r\nHost: {server.host}\r\nX-Kalmeno-Token: {server.token}\r\n"
            f"Content-Type: {content_type}\r\n{length_header}\r\n{extra}\r\n").encode()


@pytest.mark.parametrize("path,length,content_type,expect", [
    ("/api/value", 2 << 20, "application/json", False),
    ("/api/picture", 2 << 20, "application/json", False),
    ("/api/run", (1 << 20) + 1, "application/json", False),
    ("/api/value", 2 << 20, "application/json", True),
    ("/api/import?name=big.xml", (8 << 20) + 1, "application/xml", False),
    ("/api/plan", 9 << 20, "application/xml", True),
])
def test_a_body_over_its_cap_is_refused_by_its_length_before_it_is_sent(server, site, path, length, content_type,
                                                                         expect):
    # Only the header goes out: the answer comes at once (well within the
    # 5 s the server waits for bytes), and the connection is closed after
    # it, so that no body can be taken as a next request.
    before = snapshot(site[0])
    with socket.create_connection(("127.0.0.1", server.port), timeout=30) as s:
        s.sendall(raw_head(server, path, f"Content-Length: {length}", content_type,
                           "Expect: 100-continue\r\n" if expect else ""))
        status, headers, body = raw_answer(s, timeout=3)
    assert status == 413, body
    assert headers["content-type"].startswith("application/json")
    assert headers["connection"] == "close"
    error = json.loads(body)["error"]
    assert error["code"] == "too-large"
    assert ("8 MiB" if "xml" in content_type else "1024 KiB") in error["message"]
    assert snapshot(site[0]) == before


def test_a_body_in_chunks_is_cut_at_its_cap_as_it_is_read(server):
    # No length is said: the server reads up to the cap (the chunks'
    # framing counted) and answers 413 then, not after the whole body.
    with socket.create_connection(("127.0.0.1", server.port), timeout=30) as s:
        s.sendall(raw_head(server, "/api/value", "Transfer-Encoding: chunked"))
        chunk = b"x" * 65536
        sent = 0
        try:
            while sent < (32 << 20) and not select.select([s], [], [], 0)[0]:
                s.sendall(b"%x\r\n" % len(chunk) + chunk + b"\r\n")
                sent += len(chunk)
        except OSError:
            pass  # the server stopped taking the body
        status, headers, body = raw_answer(s, timeout=10)
    assert sent < (32 << 20)
    assert status == 413, body
    assert headers["connection"] == "close"
    assert json.loads(body)["error"]["code"] == "too-large"


def test_a_body_in_chunks_within_its_cap_is_taken(server):
    text = json.dumps(VALUE).encode()
    with socket.create_connection(("127.0.0.1", server.port), timeout=30) as s:
        s.sendall(raw_head(server, "/api/value", "Transfer-Encoding: chunked", extra="Connection: close\r\n") +
                  b"%x\r\n" % 5 + text[:5] + b"\r\n" + b"%x\r\n" % (len(text) - 5) + text[5:] + b"\r\n0\r\n\r\n")
        status, _, body = raw_answer(s, timeout=10)
    assert status == 200, body
    assert json.loads(body)["text"] == "30"


def test_an_uploaded_document_may_pass_the_json_cap(server):
    # The upload routes take 8 MiB: a 2 MiB document is read and judged.
    status, data = server.json("POST", "/api/plan", "<a>" + " " * (2 << 20) + "</a>", content_type="application/xml")
    assert status != 413
    assert data["error"]["code"] == "rejected"


@pytest.mark.parametrize("length", ["abc", "-1", "1 2", "0x10", "12abc", "99999999999999999999999"])
def test_a_content_length_that_is_no_number_is_refused(server, length):
    with socket.create_connection(("127.0.0.1", server.port), timeout=30) as s:
        s.sendall(raw_head(server, "/api/value", f"Content-Length: {length}"))
        status, headers, body = raw_answer(s, timeout=3)
    assert status == 400, body
    assert headers["connection"] == "close"
    assert json.loads(body)["error"]["code"] == "bad-request"


def test_a_request_refused_with_its_body_unread_ends_its_connection(server):
    # The unread body would otherwise be read as the next request.
    inner = (f"GET /api/types HTTP/1.1\r\nHost: {server.host}\r\nX-Kalmeno-Token: {server.token}\r\n\r\n").encode()
    head = (f"POST /api/value HTTP/1.1\r\nHost: {server.host}\r\nContent-Type: application/json\r\n"
            f"Content-Length: {len(inner)}\r\n\r\n").encode()
    with socket.create_connection(("127.0.0.1", server.port), timeout=30) as s:
        s.sendall(head + inner)  # no token: refused before the body is read
        status, headers, body = raw_answer(s, timeout=10)
    assert status == 401
    assert headers["connection"] == "close"
    assert b"HTTP/1.1 200" not in body


# ---- paths --------------------------------------------------------------------------------


def outside_cases(top):
    return [
        ("GPKaRemap", os.path.join(top, "outside.txt")),
        ("GPKaRemap", "../outside.txt"),
        ("GPKaCellSize", "../outside.tif"),
        ("GPKaCellSize", "link.tif"),
        ("GPKaNeighborhood", "IRREGULAR " + os.path.join(top, "outside.txt")),
        ("GPKaWeightedOverlayTable", "('../outside.tif' 100 'Value' (7 1;NODATA NODATA));1 9 1"),
        ("GPKaWeightedOverlayTable", "('link.tif' 100 'Value' (7 1;NODATA NODATA));1 9 1"),
        ("GPKaMapAlgebraExp", "/etc/passwd"),
        ("GPKaMapAlgebraExp", "\v/etc/passwd\f"),
        ("GPKaRemap", "\t" + os.path.join(top, "outside.txt") + "\r\n"),
        ("GPKaWeightedOverlayTable", "('" + os.path.join(top, "outside.tif") + "' 100 'Value' (7 1));1 9 1"),
    ]


def test_value_texts_naming_paths_outside_the_data_folder_are_refused(server, site):
    top, data = site
    before = snapshot(top)
    for type_name, text in outside_cases(top):
        status, body = server.json("POST", "/api/value", {"type": type_name, "text": text})
        assert error_of(status, body) == (403, "outside-data"), (type_name, text)
        status, body = server.json("POST", "/api/picture", {"type": type_name, "text": text})
        assert error_of(status, body) == (403, "outside-data"), (type_name, text)
    # The same texts inside the folder pass the guard.
    status, body = server.json("POST", "/api/value", {"type": "GPKaCellSize", "text": "a.tif"})
    assert status == 200 and body["accepted"]
    assert body["text"] == cli_value_json("a.tif", "GPKaCellSize", data)["text"]
    assert snapshot(top) == before


@pytest.mark.parametrize("route,body", [
    ("/api/counts", {"raster": "../outside.tif"}),
    ("/api/counts", {"raster": "link.tif"}),
    ("/api/counts", {"raster": "/etc/hostname"}),
    ("/api/counts", {"raster": "sub/../../outside.tif"}),
    ("/api/picture", {"type": "GPKaFuzzyFunction", "text": "MSSMALL 1 1", "raster": "../outside.tif"}),
    ("/api/value", {"type": "GPKaCellSize", "xml": "<x>../outside.tif</x>"}),
])
def test_request_paths_outside_the_data_folder_are_refused(server, route, body):
    status, data = server.json("POST", route, body)
    assert error_of(status, data) == (403, "outside-data")


@pytest.mark.parametrize("folder_name", ["plain", "au\u00dfen \u00fcber", os.fsdecode(b"dehors \xe9t\xe9")])
def test_a_stream_record_naming_a_path_outside_is_refused(server, site, folder_name):
    top, data = site
    # A neighborhood whose kernel file lies outside, its record made by the
    # command where the file may be read.
    folder = os.path.join(top, folder_name)
    os.mkdir(folder)
    kernel = os.path.join(folder, "kernel.txt")
    with open(kernel, "w") as f:
        f.write("2 2\n1 0\n0 1\n")
    try:
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "n.bin")
            made = run_command("value", "GPKaNeighborhood", "IRREGULAR " + kernel, "--stream", out)
            assert made.returncode == 0, made.stderr
            with open(out, "rb") as f:
                record = base64.b64encode(f.read()).decode()
        status, body = server.json("POST", "/api/value", {"type": "GPKaNeighborhood", "stream": record})
        assert error_of(status, body) == (403, "outside-data")
        assert os.fsencode(kernel).decode("utf-8", "replace") in body["error"]["message"]
    finally:
        os.remove(kernel)
        os.rmdir(folder)


def test_a_legacy_document_naming_a_path_outside_is_refused(server, site):
    top, _ = site
    with open(os.path.join(LEGACY_DIR, "site_model.xml")) as f:
        doc = f.read()
    doc = doc.replace("<WORKDIR>/data/site</WORKDIR>", f"<WORKDIR>{top}</WORKDIR>")
    status, data = server.json("POST", "/api/import?name=site.xml", doc, content_type="application/xml")
    assert error_of(status, data) == (403, "outside-data")


# ---- values --------------------------------------------------------------------------------

TEXTS = [
    ("GPKaCellSize", "30"),
    ("GPKaCellSize", "MINOF"),
    ("GPKaCellSize", "-5"),
    ("GPKaCellSize", ""),
    ("GPKaNeighborhood", "RECTANGLE 5 5 CELL"),
    ("GPKaNeighborhood", "RECTANGLE -5 5 CELL"),
    ("GPKaNeighborhood", "ANNULUS 5 2 CELL"),
    ("GPKaRemap", "1 10;2 5 20;NODATA 0"),
    ("GPKaRadius", "FIXED 500 3"),
    ("GPKaRadius", "FIXED 0"),
    ("GPKaFuzzyFunction", "GAUSSIAN 10 0.5"),
    ("GPKaVerticalFactor", "LINEAR 1 -30 30 0.0111"),
    ("GPKaVerticalFactor", "LINEAR 1 30 -30 0.0111"),
    ("GPKaTimeConfiguration", "WITHINDAY 172 6 18"),
    ("GPEvaluationScale", "1 9 1"),
    ("gpkacellsize", "12.5 25"),
]


@pytest.mark.parametrize("type_name,text", TEXTS)
def test_a_value_from_text_answers_what_the_command_answers(server, site, type_name, text):
    status, api = server.json("POST", "/api/value", {"type": type_name, "text": text})
    assert status == 200
    cli = cli_value_json(text, type_name, site[1])
    assert api["type"] == cli["type"]
    assert api["text"] == cli["text"]
    assert api["accepted"] == cli["accepted"]
    assert [(m["kind"], m["code"], m["description"]) for m in api["messages"]] == \
        [(m["kind"], m["code"], m["description"]) for m in cli["messages"]]
    assert api["reasons"] == cli.get("reasons", [])
    if api["accepted"]:
        # The XML form and the stream record are the command's.
        assert api["xml"].strip() == run_command("value", type_name, text, "--xml", cwd=site[1]).stdout.split("\n", 1)[1].strip()
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "r.bin")
            run_command("value", type_name, text, "--stream", out, cwd=site[1])
            with open(out, "rb") as f:
                assert base64.b64decode(api["stream"]) == f.read()
    else:
        assert "xml" not in api and "stream" not in api


@pytest.mark.parametrize("type_name,text", [t for t in TEXTS if t[1] and "-" not in t[1] and t[1] != "FIXED 0"
                                            and t[1] != "ANNULUS 5 2 CELL"])
def test_xml_and_stream_uploads_give_the_value_back(server, type_name, text):
    _, made = server.json("POST", "/api/value", {"type": type_name, "text": text})
    assert made["accepted"]
    for form in ("xml", "stream"):
        status, back = server.json("POST", "/api/value", {"type": type_name, form: made[form]})
        assert status == 200
        assert back["text"] == made["text"] and back["xml"] == made["xml"] and back["stream"] == made["stream"]


def test_a_stream_that_holds_no_record_is_a_clear_error(server):
    status, body = server.json("POST", "/api/value", {"type": "GPKaCellSize", "stream": base64.b64encode(b"\xff\xff\x00").decode()})
    assert error_of(status, body) == (400, "bad-request")
    assert "record" in body["error"]["message"]


# A neighborhood domain that takes circles only, as the library writes it.
CIRCLES_ONLY = (
    '<?xml version="1.0"?>\n<Domain xmlns:xsi="http://www.w3.org/2001/XMLSchema-instance" '
    'xmlns:xs="http://www.w3.org/2001/XMLSchema" xmlns:typens="http://kalmeno.org/xml/geoprocessing" '
    'xsi:type="typens:GPKaNeighborhoodDomain" clsid="{36E7098D-1C96-42E7-B8D7-04D959EA4309}">\n'
    '  <NbdTypeArray xsi:type="typens:ArrayOfString" clsid="{193DAFFD-4438-4DB1-A3F8-DC0B17ED6D23}">'
    '<String xsi:type="xs:string">CIRCLE</String></NbdTypeArray>\n</Domain>\n')


@pytest.mark.parametrize("text,accepted", [("CIRCLE 3", True), ("RECTANGLE 3 3", False), ("WEDGE 3 0 90", False)])
def test_a_value_is_checked_against_a_domain(server, site, text, accepted):
    status, body = server.json("POST", "/api/value", {"type": "GPKaNeighborhood", "text": text, "domain": CIRCLES_ONLY})
    assert status == 200 and body["accepted"] is accepted
    with tempfile.TemporaryDirectory() as d:
        path = os.path.join(d, "domain.xml")
        with open(path, "w") as f:
            f.write(CIRCLES_ONLY)
        cli = json.loads(run_command("value", "GPKaNeighborhood", text, "--domain", path, "--json", cwd=site[1]).stdout)
    assert body["accepted"] == cli["accepted"]
    assert [(m["kind"], m["code"]) for m in body["messages"]] == [(m["kind"], m["code"]) for m in cli["messages"]]
    if not accepted:
        assert body["messages"][-1]["stage"] == "check"


def test_a_domain_that_does_not_read_is_a_clear_error(server):
    status, body = server.json("POST", "/api/value", {"type": "GPKaNeighborhood", "text": "CIRCLE 3", "domain": "<x/>"})
    assert error_of(status, body) == (400, "bad-request") and "domain" in body["error"]["message"]


def test_weighted_overlay_findings_come_with_validate(server, site):
    text = "('a.tif' 60 'Value' (1 1; 2 5; 3 9;NODATA NODATA); 'b.tif' 30 'Value' (10 1; 20 9;NODATA NODATA));1 9 1"
    status, body = server.json("POST", "/api/value", {"type": "GPKaWeightedOverlayTable", "text": text, "validate": True})
    cli = run_command("value", "GPKaWeightedOverlayTable", text, "--validate", cwd=site[1])
    cli_findings = [line for line in cli.stdout.splitlines()[1:] if line]
    assert status == 200
    assert body["findings"] == cli_findings and cli_findings  # 90 percent is a finding
    assert not body["accepted"]


def test_downloads_are_the_command_forms(server, site):
    status, headers, data = server.request("POST", "/api/value/download", {"type": "GPKaRadius", "text": "FIXED 500 3", "form": "xml"})
    assert status == 200 and headers["content-type"].startswith("application/xml")
    assert 'filename="GPKaRadius.xml"' in headers["content-disposition"]
    cli = run_command("value", "GPKaRadius", "FIXED 500 3", "--xml", cwd=site[1]).stdout.split("\n", 1)[1]
    assert data.decode().strip() == cli.strip()
    status, headers, data = server.request("POST", "/api/value/download", {"type": "GPKaRadius", "text": "FIXED 500 3", "form": "stream"})
    with tempfile.TemporaryDirectory() as d:
        out = os.path.join(d, "r.bin")
        run_command("value", "GPKaRadius", "FIXED 500 3", "--stream", out, cwd=site[1])
        with open(out, "rb") as f:
            assert data == f.read()
    status, body = server.json("POST", "/api/value/download", {"type": "GPKaRadius", "text": "FIXED 0", "form": "xml"})
    assert error_of(status, body) == (422, "rejected") and body["value"]["accepted"] is False
    status, body = server.json("POST", "/api/value/download", {"type": "GPKaRadius", "text": "FIXED 5", "form": "pdf"})
    assert error_of(status, body) == (400, "bad-request")


@pytest.mark.parametrize("type_name,texts", [
    ("GPKaNeighborhood", ["CIRCLE 3 CELL", "CIRCLE 5 CELL"]),
    ("GPKaFuzzyFunction", ["GAUSSIAN 10 0.5", "GAUSSIAN 20 0.5"]),
    ("GPKaVerticalFactor", ["LINEAR 1 -30 30 0.0111", "COS -90 90 2"]),
])
def test_pictures_are_the_command_pictures_and_follow_the_value(server, site, type_name, texts):
    pictures = []
    for text in texts:
        status, headers, svg = server.request("POST", "/api/picture", {"type": type_name, "text": text})
        assert status == 200 and headers["content-type"] == "image/svg+xml"
        xml.dom.minidom.parseString(svg)
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "p.svg")
            assert run_command("value", type_name, text, "--svg", out, cwd=site[1]).returncode == 0
            with open(out, "rb") as f:
                assert svg == f.read()
        pictures.append(svg)
    assert pictures[0] != pictures[1]


def test_pictures_refuse_types_without_one_and_rejected_values(server):
    status, body = server.json("POST", "/api/picture", {"type": "GPKaCellSize", "text": "30"})
    assert error_of(status, body) == (404, "no-picture")
    status, body = server.json("POST", "/api/picture", {"type": "GPKaNeighborhood", "text": "CIRCLE -3 CELL"})
    assert error_of(status, body) == (422, "rejected")


def test_types_and_describe_are_the_command_answers(server, site):
    status, types = server.json("GET", "/api/types")
    cli = json.loads(run_command("types", "--json").stdout)
    assert status == 200
    assert [{k: t[k] for k in ("name", "displayName", "description", "category", "listed")} for t in types] == cli
    pictured = {t["name"] for t in types if t["picture"]}
    assert {"GPKaNeighborhood", "GPKaFuzzyFunction"} <= pictured and "GPKaCellSize" not in pictured
    for name in ("GPKaNeighborhood", "gpkaweightedoverlaytable"):
        status, d = server.json("GET", f"/api/describe?type={name}")
        c = json.loads(run_command("describe", name, "--json").stdout)
        assert status == 200
        for k in ("name", "displayName", "summary", "grammar", "defaults", "newValue", "example"):
            assert d[k] == c[k], k
    assert error_of(*server.json("GET", "/api/describe?type=NoSuch")) == (404, "unknown-type")
    assert error_of(*server.json("GET", "/api/describe")) == (400, "bad-request")


def test_files_list_the_data_folder_only(server, site):
    status, body = server.json("GET", "/api/files")
    assert status == 200 and body["truncated"] is False
    assert [f["path"] for f in body["files"]] == ["a.tif", "b.tif"]
    assert body["files"][0]["size"] == os.path.getsize(os.path.join(site[1], "a.tif"))


def test_unknown_routes_and_jobs_are_json_errors(server):
    assert error_of(*server.json("GET", "/api/nothing")) == (404, "not-found")
    assert error_of(*server.json("GET", "/api/jobs/0123456789abcdef01234567")) == (404, "unknown-job")
    assert error_of(*server.json("POST", "/api/jobs/0123456789abcdef01234567/cancel", {})) == (404, "unknown-job")


# ---- counts -----------------------------------------------------------------------------------


def finished(server, job):
    def done():
        _, state = server.json("GET", f"/api/jobs/{job}")
        return state if state["state"] != "running" else None
    return wait_for(done)


@pytest.mark.parametrize("raster,extra", [("a.tif", []), ("b.tif", []), ("a.tif", ["--exact"])])
def test_counts_are_the_command_counts(server, site, raster, extra):
    body = {"raster": raster}
    if extra:
        body["exact"] = True
    status, started = server.json("POST", "/api/counts", body)
    assert status == 202 and started["state"] == "running"
    state = finished(server, started["job"])
    assert state["state"] == "done" and state["progress"] == 1
    cli = json.loads(run_command("values", raster, "--json", *extra, cwd=site[1]).stdout)
    assert state["result"]["entries"] == cli["entries"]
    assert state["result"]["source"] == cli["source"] and state["result"]["cells"] == cli["cells"]


def test_counts_of_what_is_no_raster_fail_clearly(server, site):
    with open(os.path.join(site[1], "notes.txt"), "w") as f:
        f.write("not a raster\n")
    try:
        _, started = server.json("POST", "/api/counts", {"raster": "notes.txt"})
        state = finished(server, started["job"])
        assert state["state"] == "failed" and "notes.txt" in state["error"]
    finally:
        os.remove(os.path.join(site[1], "notes.txt"))


def test_a_count_can_be_cancelled(site):
    top, _ = site
    with tempfile.TemporaryDirectory() as data:
        s = Server(data)
        try:
            size = 2000
            for attempt in range(4):
                name = f"big{attempt}.tif"
                write_raster(os.path.join(data, name), list(range(1000)), size=(size, size))
                _, started = s.json("POST", "/api/counts", {"raster": name, "exact": True})
                s.json("POST", f"/api/jobs/{started['job']}/cancel", {})
                final = finished(s, started["job"])
                if final["state"] == "cancelled":
                    # Stopped while it ran: no answer.
                    assert "result" not in final
                    break
                # It ended before it saw the request: its answer is whole.
                assert final["state"] == "done" and final["result"]["cells"] == size * size
                size *= 2
            else:
                pytest.fail("every count ended before it could be cancelled")
        finally:
            assert s.stop() == 0


# ---- names that are not UTF-8 ------------------------------------------------------------------


def shown(name):
    """A file name as a JSON answer shows it: each byte that is not UTF-8 as U+FFFD."""
    return os.fsencode(name).decode("utf-8", "replace")


def make_container(path, tables):
    """A GeoPackage of several raster tables, one value each."""
    from osgeo import gdal
    for i, table in enumerate(tables):
        options = ["RASTER_TABLE=" + table] + (["APPEND_SUBDATASET=YES"] if i else [])
        ds = gdal.GetDriverByName("GPKG").Create(path, 4, 2, 1, gdal.GDT_Byte, options=options)
        ds.SetGeoTransform((0, 1, 0, 2, 0, -1))
        ds.GetRasterBand(1).Fill(3 + i)
        ds = None


@pytest.fixture(scope="module")
def latin1_site():
    """A data folder of a Latin-1 name (the byte 0xE9), holding a raster, a
    raster of a Latin-1 name and a container of two rasters; GDAL makes
    them under plain names, which are then given their bytes."""
    with tempfile.TemporaryDirectory(prefix="kalmeno-serve-names-") as top:
        staging = os.path.join(top, "staging")
        os.mkdir(staging)
        write_raster(os.path.join(staging, "a.tif"), [1, 2, 3])
        write_raster(os.path.join(staging, "c.tif"), [5])
        os.rename(os.path.join(staging, "c.tif"), os.path.join(staging, os.fsdecode(b"caf\xe9.tif")))
        make_container(os.path.join(staging, "two.gpkg"), ["dem", "slope"])
        data = os.path.join(top, os.fsdecode(b"donn\xe9es"))
        os.rename(staging, data)
        s = Server(data)
        try:
            yield s, top, data
        finally:
            assert s.stop() == 0


def test_files_of_names_that_are_not_utf8_are_listed(latin1_site):
    s, _, _ = latin1_site
    status, body = s.json("GET", "/api/files")
    assert status == 200, body
    assert [f["path"] for f in body["files"]] == ["a.tif", "caf\ufffd.tif", "two.gpkg"]
    # Such a name, sent back as it was listed, names no file: a clear refusal.
    _, started = s.json("POST", "/api/counts", {"raster": "caf\ufffd.tif"})
    state = finished(s, started["job"])
    assert state["state"] == "failed" and "caf\ufffd.tif" in state["error"], state


def test_answers_that_name_a_folder_that_is_not_utf8_are_json(latin1_site):
    s, _, data = latin1_site
    folder = shown(data)
    # Counted, the whole path of the raster inside.
    _, started = s.json("POST", "/api/counts", {"raster": "a.tif"})
    state = finished(s, started["job"])
    assert state["state"] == "done", state
    assert state["result"]["source"] == "cells"
    assert [e["count"] for e in state["result"]["entries"]] == [6, 5, 5]
    # A container is no raster: the failure names it by its whole path.
    _, started = s.json("POST", "/api/counts", {"raster": "two.gpkg"})
    state = finished(s, started["job"])
    assert state["state"] == "failed", state
    assert folder + "/two.gpkg" in state["error"], state
    # The same container under a picture's raster is refused with its reason.
    status, body = s.json("POST", "/api/picture",
                          {"type": "GPKaFuzzyFunction", "text": "MSSMALL # #", "raster": "two.gpkg"})
    assert 400 <= status < 500, body
    assert folder + "/two.gpkg" in body["error"]["message"], body
    # A relative name is listed as it was given.
    status, body = s.json("POST", "/api/value", {"type": "GPKaCellSize", "text": "two.gpkg"})
    assert status == 200 and body["accepted"] is False, body
    assert "GPKG:two.gpkg:dem" in " ".join(body["reasons"]), body


def test_a_stream_record_names_a_raster_under_such_a_folder_by_its_bytes(latin1_site):
    s, top, data = latin1_site
    # A table's record names its raster by the whole path, the folder's
    # bytes as they are.
    write_raster(os.path.join(top, "r.tif"), [1, 2])
    raster = os.path.join(data, "r.tif")
    os.rename(os.path.join(top, "r.tif"), raster)
    try:
        with tempfile.TemporaryDirectory() as d:
            out = os.path.join(d, "t.bin")
            made = run_command("value", "GPKaWeightedOverlayTable", f"('{raster}' 100 'Value' (1 1; 2 2));1 9 1",
                               "--stream", out)
            assert made.returncode == 0, made.stderr
            with open(out, "rb") as f:
                request = {"type": "GPKaWeightedOverlayTable", "stream": base64.b64encode(f.read()).decode(),
                           "validate": True}
        # Read back, it names that raster: the check finds it.
        status, body = s.json("POST", "/api/value", request)
        assert status == 200 and body["accepted"] is True and body["findings"] == [], body
        assert body["text"].startswith(f"('{shown(raster)}' 100 "), body
    finally:
        os.remove(raster)
    # Gone, the finding names it as JSON can.
    status, body = s.json("POST", "/api/value", request)
    assert status == 200 and body["accepted"] is False, body
    assert body["findings"] == [f"Raster not found in record 1: {shown(raster)}"], body


@pytest.mark.parametrize("path,code", [
    ("/api/nothing%E9", "not-found"),
    ("/api/describe?type=%E9t%E9", "unknown-type"),
    ("/api/jobs/%E9", "not-found"),
])
def test_request_texts_that_are_not_utf8_are_refused_with_a_message(server, path, code):
    status, body = server.json("GET", path)
    assert (status, body["error"]["code"]) == (404, code), body
    assert "\ufffd" in body["error"]["message"]
    # The server still serves.
    assert server.json("GET", "/api/files")[0] == 200


# ---- import and plan ----------------------------------------------------------------------


def test_import_answers_the_command_import_and_a_plan(server, site):
    path = os.path.join(LEGACY_DIR, "site_model.xml")
    with open(path, "rb") as f:
        doc = f.read()
    before = snapshot(site[0])
    status, body = server.json("POST", "/api/import?name=site_model.xml", doc, content_type="application/xml")
    assert status == 200
    assert snapshot(site[0]) == before  # nothing written beside the data
    with tempfile.TemporaryDirectory() as d:
        report = os.path.join(d, "r.json")
        graph = os.path.join(d, "g.svg")
        model = os.path.join(d, "m.xml")
        assert run_command("import", path, "--report", report, "--graph", graph, "--model", model).returncode == 0
        with open(report) as f:
            cli_report = json.load(f)
        with open(model) as f:
            cli_model = f.read()
    assert body["report"]["counts"] == cli_report["counts"]
    assert body["report"]["nodes"] == cli_report["nodes"]
    assert body["model"]["variables"] == cli_report["counts"]["variables"]
    assert body["model"]["processes"] == cli_report["counts"]["processes"]
    assert body["modelXml"] == cli_model
    assert body["graph"].count('class="node"') == body["model"]["variables"] + body["model"]["processes"]
    # The plan: every process once, each after the steps that write its inputs.
    plan = body["plan"]
    assert len(plan["steps"]) + len(plan["cycle"]) == body["model"]["processes"]
    for step in plan["steps"]:
        for i in step["inputs"]:
            assert i["from"] is None or i["from"] < step["step"]
    writers = {o["variable"] for s in plan["steps"] for o in s["outputs"] if "variable" in o}
    assert set(plan["sources"]).isdisjoint(writers)
    # The plan of the model document is the import's.
    status, again = server.json("POST", "/api/plan", body["modelXml"], content_type="application/xml")
    assert status == 200 and again == plan


@pytest.mark.parametrize("name,content_type,expected", [
    ("not_a_model.xml", "application/xml", (422, "rejected")),
    ("site_model.xml", "application/json", (415, "not-xml")),
])
def test_import_refusals(server, name, content_type, expected):
    with open(os.path.join(LEGACY_DIR, name), "rb") as f:
        doc = f.read()
    status, body = server.json("POST", "/api/import?name=" + name, doc, content_type=content_type)
    assert error_of(status, body) == expected
    assert "kalmeno-serve-" not in json.dumps(body)
    if expected[0] == 422:
        assert body["error"]["message"].startswith(name + ": cannot import")


def test_plan_refuses_what_is_no_model(server):
    status, body = server.json("POST", "/api/plan", "<nothing/>", content_type="application/xml")
    assert error_of(status, body) == (422, "rejected")
    status, body = server.json("POST", "/api/plan", "", content_type="application/xml")
    assert error_of(status, body) == (400, "bad-request")


# ---- the server itself ------------------------------------------------------------------------


def test_a_silent_client_is_dropped_and_others_are_served(server):
    with socket.create_connection(("127.0.0.1", server.port), timeout=30) as s:
        s.sendall(b"POST /api/value HTTP/1.1\r\nHost: " + server.host.encode() + b"\r\n")
        # Others are served while it waits.
        status, _ = server.json("GET", "/api/types")
        assert status == 200
        # The server closes the connection once its read times out, and
        # answers nothing to half a request.
        received = b""
        while chunk := s.recv(65536):
            received += chunk
        assert b" 200 " not in received


# A client that sends its request a byte at a time, each byte well within
# the wait the server grants one read, until the server cuts it off.
class Trickler:
    def __init__(self, server, head, rest, step=1.0, give_up=120):
        self.server, self.head, self.rest, self.step, self.give_up = server, head, rest, step, give_up
        self.sock = socket.create_connection(("127.0.0.1", server.port), timeout=30)
        self.received = b""
        self.cut = None  # True once the server closed the connection
        self.sent = 0
        self.thread = threading.Thread(target=self.run, daemon=True)

    def run(self):
        try:
            if self.head:
                self.sock.sendall(self.head)
            end = time.monotonic() + self.give_up
            i = 0
            while time.monotonic() < end:
                readable, _, _ = select.select([self.sock], [], [], self.step)
                if readable:
                    chunk = self.sock.recv(65536)
                    if not chunk:
                        self.cut = True
                        return
                    self.received += chunk
                    continue
                self.sock.sendall(self.rest[i % len(self.rest):][:1])
                i += 1
                self.sent += 1
            self.cut = False
        except OSError:
            self.cut = True
        finally:
            self.sock.close()


def read_answer(sock):
    """One whole HTTP answer read from a socket that stays open: its status and body."""
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        assert chunk, data
        data += chunk
    head, body = data.split(b"\r\n\r\n", 1)
    length = int(re.search(rb"(?im)^content-length:\s*(\d+)", head).group(1))
    while len(body) < length:
        chunk = sock.recv(65536)
        assert chunk
        body += chunk
    return int(head.split()[1]), body


def test_clients_that_trickle_their_requests_are_cut_and_others_are_served(site):
    s = Server(site[1], ["--threads", "2"])
    try:
        host = s.host.encode()
        token = s.token.encode()
        header = b"GET /api/types HTTP/1.1\r\nHost: " + host + b"\r\nX-Pad: " + b"a" * 4000 + b"\r\n\r\n"
        kept = socket.create_connection(("127.0.0.1", s.port), timeout=30)
        kept.sendall(b"GET /api/types HTTP/1.1\r\nHost: " + host + b"\r\nX-Kalmeno-Token: " + token + b"\r\n\r\n")
        assert read_answer(kept)[0] == 200
        tricklers = [
            # The request line and header a byte at a time.
            Trickler(s, b"", header),
            Trickler(s, b"G", header[1:]),
            # A whole header, then its body a byte at a time.
            Trickler(s, b"POST /api/value HTTP/1.1\r\nHost: " + host + b"\r\nX-Kalmeno-Token: " + token +
                     b"\r\nContent-Type: application/json\r\nContent-Length: 5000\r\n\r\n", b" " * 5000),
        ]
        # The second request of a kept-alive connection, a byte at a time.
        kept_trickler = Trickler(s, b"", header)
        kept_trickler.sock.close()
        kept_trickler.sock = kept
        tricklers.append(kept_trickler)
        for t in tricklers:
            t.thread.start()
        wait_for(lambda: all(t.sent >= 2 or t.cut is not None for t in tricklers), timeout=60)
        # Twice as many trickling clients as threads, and a request is still
        # answered.
        status, body = s.json("GET", "/api/types", timeout=120)
        assert status == 200 and body
        for t in tricklers:
            t.thread.join(timeout=180)
        assert [t.cut for t in tricklers] == [True] * len(tricklers)
        # What they sent never became a request that was answered.
        assert all(b" 200 " not in t.received for t in tricklers), [t.received[:80] for t in tricklers]
        # And the server goes on serving.
        assert s.json("GET", "/api/types")[0] == 200
    finally:
        stopped = s.stop()
    assert stopped == 0


def test_a_request_sent_in_pieces_within_its_time_is_answered(server):
    request = (b"GET /api/types HTTP/1.1\r\nHost: " + server.host.encode() + b"\r\nX-Kalmeno-Token: " +
               server.token.encode() + b"\r\nConnection: close\r\n\r\n")
    with socket.create_connection(("127.0.0.1", server.port), timeout=30) as sock:
        for piece in (request[:10], request[10:40], request[40:]):
            sock.sendall(piece)
            time.sleep(1)
        status, body = read_answer(sock)
        assert status == 200 and json.loads(body)


def test_a_kept_alive_connection_does_not_hold_a_thread_others_wait_for(site):
    s = Server(site[1], ["--threads", "1"])
    try:
        request = (b"GET /api/types HTTP/1.1\r\nHost: " + s.host.encode() + b"\r\nX-Kalmeno-Token: " +
                   s.token.encode() + b"\r\n\r\n")
        answered = []
        closed = []

        # A client that asks again on the same connection every 2 seconds,
        # well within the time an idle connection is kept.
        def keep_asking():
            with socket.create_connection(("127.0.0.1", s.port), timeout=30) as sock:
                try:
                    for _ in range(60):
                        sock.sendall(request)
                        answered.append(read_answer(sock)[0])
                        time.sleep(2)
                except (OSError, AssertionError):
                    closed.append(True)

        asker = threading.Thread(target=keep_asking, daemon=True)
        asker.start()
        wait_for(lambda: answered, timeout=60)
        status, body = s.json("GET", "/api/types", timeout=120)
        assert status == 200 and body
        asker.join(timeout=180)
        assert closed and answered and set(answered) == {200}
    finally:
        stopped = s.stop()
    assert stopped == 0


def test_a_connection_serves_100_requests_then_closes(server):
    request = (b"GET /api/files HTTP/1.1\r\nHost: " + server.host.encode() + b"\r\nX-Kalmeno-Token: " +
               server.token.encode() + b"\r\n\r\n")
    with socket.create_connection(("127.0.0.1", server.port), timeout=30) as sock:
        closing = []
        for _ in range(100):
            sock.sendall(request)
            head = b""
            while b"\r\n\r\n" not in head:
                chunk = sock.recv(1)
                assert chunk, head
                head += chunk
            assert head.startswith(b"HTTP/1.1 200 ")
            closing.append(re.search(rb"(?im)^connection:\s*close", head) is not None)
            length = int(re.search(rb"(?im)^content-length:\s*(\d+)", head).group(1))
            body = b""
            while len(body) < length:
                body += sock.recv(length - len(body))
            assert json.loads(body)["files"]
        assert closing == [False] * 99 + [True]
        assert sock.recv(1) == b""

def test_a_client_that_reads_its_answer_slowly_is_cut_and_others_are_served():
    with tempfile.TemporaryDirectory() as data:
        # A file list of megabytes, more than the sockets of both ends hold:
        # 3000 files down a chain of folders with long names, as deep as the
        # list goes.
        deep = os.path.join(data, *(["f" * 250] * 8))
        os.makedirs(deep)
        for i in range(3000):
            open(os.path.join(deep, f"{i:04d}-" + "n" * 200), "w").close()
        s = Server(data, ["--threads", "1"])
        try:
            sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
            sock.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
            sock.settimeout(30)
            sock.connect(("127.0.0.1", s.port))
            sock.sendall(b"GET /api/files HTTP/1.1\r\nHost: " + s.host.encode() + b"\r\nX-Kalmeno-Token: " +
                         s.token.encode() + b"\r\n\r\n")
            received = []
            cut = []

            # 2 KiB a second, each read well within the time the server
            # grants one write.
            def read_slowly():
                try:
                    end = time.monotonic() + 300
                    while time.monotonic() < end:
                        chunk = sock.recv(2048)
                        if not chunk:
                            cut.append(True)
                            return
                        received.append(chunk)
                        time.sleep(1)
                except OSError:
                    cut.append(True)

            reader = threading.Thread(target=read_slowly, daemon=True)
            reader.start()
            wait_for(lambda: received, timeout=60)
            status, body = s.json("GET", "/api/types", timeout=120)
            assert status == 200 and body
            reader.join(timeout=330)
            sock.close()
            # Cut before the whole answer went out, the connection reset:
            # what the client did not take is not left in the kernel to
            # trickle out for minutes after the close.
            assert cut
            head = b"".join(received).split(b"\r\n\r\n", 1)[0]
            assert head.startswith(b"HTTP/1.1 200 "), head
            length = int(re.search(rb"(?im)^content-length:\s*(\d+)", head).group(1))
            assert length > 6_000_000
            assert sum(len(c) for c in received) < length
        finally:
            stopped = s.stop()
        assert stopped == 0


def test_ctrl_c_stops_the_server_cleanly(site):
    s = Server(site[1])
    assert s.json("GET", "/api/types")[0] == 200
    assert s.stop() == 0
    assert "stopped" in s.proc.stderr.read()
    with pytest.raises(OSError):
        socket.create_connection(("127.0.0.1", s.port), timeout=5).close()


@pytest.mark.parametrize("args,message", [
    (["--listen", "example.com"], "IP address"),
    (["--data", "/nonexistent/folder"], "not an existing folder"),
])
def test_a_server_that_cannot_start_says_why(args, message):
    r = run_command("serve", "--port", "0", *args)
    assert r.returncode == 1 and message in r.stderr and r.stdout == ""


def test_another_address_is_served_with_a_warning(site):
    s = Server(site[1], ["--listen", "0.0.0.0"])
    # Reached over the loopback address only.
    s.connect_to = "127.0.0.1"
    try:
        status, _ = s.json("GET", "/api/types", host=f"127.0.0.1:{s.port}")
        assert status == 200
    finally:
        s.stop()
    assert "warning" in s.proc.stderr.read()


def test_the_ipv6_loopback_is_served_under_its_own_name(site):
    s = Server(site[1], ["--listen", "::1"])
    try:
        assert s.address == "[::1]"
        status, body = s.json("GET", "/api/types")
        assert status == 200 and body
        assert error_of(*s.json("GET", "/api/types", host=f"127.0.0.2:{s.port}")) == (403, "foreign-host")
    finally:
        assert s.stop() == 0
    assert "warning" not in s.proc.stderr.read()


def test_ctrl_c_during_a_count_stops_it_and_the_server(site):
    with tempfile.TemporaryDirectory() as data:
        write_raster(os.path.join(data, "big.tif"), list(range(1000)), size=(4000, 4000))
        s = Server(data)
        status, started = s.json("POST", "/api/counts", {"raster": "big.tif", "exact": True})
        assert status == 202
        assert s.stop() == 0
        assert "stopped" in s.proc.stderr.read()


def hill_document(workdir):
    return ("<MDDOC><NAME>Hill</NAME><WORKDIR>" + workdir + "</WORKDIR><MDNODELIST>"
            "<MDLAYERNODE><NAME>elevation</NAME><FILENAME>elev</FILENAME><MDFIELD><FIELDNAME>VALUE</FIELDNAME>"
            "<FIELDTYPE>INTEGER</FIELDTYPE></MDFIELD><MDLAYER><NAME>elevation</NAME><LAYERTYPE>FLOATGRID</LAYERTYPE>"
            "<CELLSIZE>10</CELLSIZE></MDLAYER></MDLAYERNODE>"
            "<MDDERIVEDDATA><NAME>shade</NAME><FILENAME>shade</FILENAME><MDLAYER><NAME>shade</NAME>"
            "<LAYERTYPE>FLOATGRID</LAYERTYPE></MDLAYER></MDDERIVEDDATA>"
            "<MDHILLSHADE><INPUTLIST>elevation</INPUTLIST><OUTPUTLIST>shade</OUTPUTLIST></MDHILLSHADE>"
            "</MDNODELIST></MDDOC>")


def test_a_model_runs_into_a_folder_of_the_data_folder_as_the_command_runs_it():
    from osgeo import gdal
    with tempfile.TemporaryDirectory() as top:
        data = os.path.join(top, "data")
        os.mkdir(data)
        write_raster(os.path.join(data, "elev.tif"), [float(v) for v in range(100, 400, 7)], gdal.GDT_Float32,
                     size=(30, 24))
        s = Server(data)
        try:
            status, imported = s.json("POST", "/api/import?name=hill.xml", hill_document(data),
                                      content_type="application/xml")
            assert status == 200, imported
            model = imported["modelXml"]
            # Refusals first: outputs outside the folder, or in the folder
            # itself, and what is no model.
            for out in ("../elsewhere", "/tmp", ".", ""):
                assert error_of(*s.json("POST", "/api/run", {"model": model, "out": out}))[1] == "outside-data", out
            assert error_of(*s.json("POST", "/api/run", {"model": "<x/>", "out": "out"})) == (422, "rejected")
            assert not os.path.exists(os.path.join(top, "elsewhere"))
            status, started = s.json("POST", "/api/run", {"model": model, "out": "results/run1"})
            assert status == 202
            _, state = s.json("GET", f"/api/jobs/{started['job']}")
            state = wait_for(lambda: (lambda st: st if st["state"] != "running" else None)(
                s.json("GET", f"/api/jobs/{started['job']}")[1]), timeout=120)
            assert state["state"] == "done", state
            assert state["result"]["outputs"] == ["results/run1/shade.tif"]
            assert [st["tool"] for st in state["result"]["steps"]] == [p["tool"] for p in imported["plan"]["steps"]]
            # A second run into the same folder is refused: the output exists.
            _, again = s.json("POST", "/api/run", {"model": model, "out": "results/run1"})
            again = wait_for(lambda: (lambda st: st if st["state"] != "running" else None)(
                s.json("GET", f"/api/jobs/{again['job']}")[1]), timeout=120)
            assert again["state"] == "failed" and "shade" in again["error"]
        finally:
            assert s.stop() == 0
        # The command's run of the same model gives the same raster.
        saved = os.path.join(top, "hill.model.xml")
        with open(saved, "w") as f:
            f.write(model)
        cli_out = os.path.join(top, "cli")
        os.mkdir(cli_out)
        r = run_command("run", saved, "--data", data, "--out", cli_out)
        assert r.returncode == 0, r.stderr
        served = gdal.Open(os.path.join(data, "results", "run1", "shade.tif")).ReadAsArray()
        by_command = gdal.Open(os.path.join(cli_out, "shade.tif")).ReadAsArray()
        assert (served == by_command).all() and served.size == 30 * 24


def test_a_run_can_be_cancelled_and_leaves_nothing():
    from osgeo import gdal
    with tempfile.TemporaryDirectory() as top:
        data = os.path.join(top, "data")
        os.mkdir(data)
        s = Server(data)
        try:
            size = 1000
            for attempt in range(4):
                write_raster(os.path.join(data, "elev.tif"), [float(v) for v in range(997)], gdal.GDT_Float32,
                             size=(size, size))
                _, imported = s.json("POST", "/api/import?name=hill.xml", hill_document(data),
                                     content_type="application/xml")
                out = f"run{attempt}"
                _, started = s.json("POST", "/api/run", {"model": imported["modelXml"], "out": out})
                s.json("POST", f"/api/jobs/{started['job']}/cancel", {})
                final = wait_for(lambda: (lambda st: st if st["state"] != "running" else None)(
                    s.json("GET", f"/api/jobs/{started['job']}")[1]), timeout=300)
                if final["state"] == "cancelled":
                    # Stopped: nothing of the run is left in its folder.
                    assert "result" not in final
                    assert os.listdir(os.path.join(data, out)) == []
                    break
                # It ended first: its outputs are there, whole.
                assert final["state"] == "done"
                assert gdal.Open(os.path.join(data, out, "shade.tif")).RasterXSize == size
                size *= 2
            else:
                pytest.fail("every run ended before it could be cancelled")
        finally:
            assert s.stop() == 0
