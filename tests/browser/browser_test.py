#!/usr/bin/env python3
"""A real browser as the agent's client: headless Chromium, with pages served from the allowed
origin and from a foreign one, all inside network and process namespaces of the test's own. The
pages are on loopback, as in development, and then in the public address space, as the web
application is, where the browser lets a page reach loopback only with the user's permission.

    browser_test.py <agent executable> <agent executable, XDG backend> <agent version>

Exits 0 when every check holds, 1 when one does not, 77 (skipped) when a user other than root
cannot make the namespaces.
"""

import functools
import http.server
import json
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import threading
import time
from pathlib import Path

# Leaves no __pycache__ in the source tree.
sys.dont_write_bytecode = True
import namespaces  # noqa: E402
from agent_fixture import AUTHED_USERS, LOGIN_ITEM, Agent  # noqa: E402
from devtools_pipe import Browser  # noqa: E402
from recording_relay import RecordingRelay  # noqa: E402

# Fixed ports are safe: the network namespace is the test's alone. All are below the range the
# system takes the ports of outgoing connections from, so no connection holds one when it is
# bound again.
AGENT = ("127.0.0.1", 22950)
RELAY = ("127.0.0.1", 22951)
# Both pages are other sites than the agent's, as the web application is.
ALLOWED = ("127.0.0.3", 8080)
FOREIGN = ("127.0.0.2", 8080)
# The browser counts these as public addresses.
PUBLIC_ALLOWED = ("127.0.0.4", 8080)
PUBLIC_FOREIGN = ("127.0.0.5", 8080)
# Takes connections and never answers; and a port nothing listens on.
SILENT = ("127.0.0.1", 22952)
CLOSED = ("127.0.0.1", 22953)
# Bound on any one wait; generous, for a busy machine and sanitizer builds.
WAIT = 60
WHOLE_RUN = 200
PAGES = Path(__file__).resolve().parent / "pages"
# The web application's client, served to the pages under /web/.
WEB = Path(__file__).resolve().parents[2] / "web"


def url(address, path=""):
    return f"http://{address[0]}:{address[1]}{path}"


class QuietPages(http.server.SimpleHTTPRequestHandler):
    def translate_path(self, path):
        if path.startswith("/web/"):
            return str(WEB / Path(path.split("?")[0]).name)
        return super().translate_path(path)

    def log_message(self, format, *args):
        pass


def serve_pages(address):
    server = http.server.ThreadingHTTPServer(
        address, functools.partial(QuietPages, directory=str(PAGES)))
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class Checks:
    def __init__(self):
        self.failures = []
        self.count = 0

    def equal(self, what, actual, expected):
        self.count += 1
        if actual != expected:
            self.failures.append(f"{what}: got {actual!r}, expected {expected!r}")


def answered(relay):
    # A request sent on a kept-alive connection just as the agent closed it gets no answer, and
    # the browser sends it again on a new one.
    return [e for e in relay.exchanges() if e.status is not None]


def check_relayed(checks, relay, page_origin, path, expected_status):
    """What each kind of request carried to the agent and what the agent answered it."""
    carries_origin = {"fetch": True, "xhr": True, "noCors": False, "image": False, "form": False}
    exchanges = answered(relay)
    for kind, with_origin in carries_origin.items():
        seen = [e for e in exchanges
                if e.query.get("kind") == kind and e.target.startswith(path)]
        checks.equal(f"{page_origin} {kind} requests to {path} seen by the relay", len(seen), 1)
        for exchange in seen:
            checks.equal(f"{page_origin} {kind} Origin header", exchange.headers.get("origin"),
                         page_origin if with_origin else None)
            checks.equal(f"{page_origin} {kind} method", exchange.method, "GET")
            checks.equal(f"agent's answer to {page_origin} {kind} {path}", exchange.status,
                         expected_status if with_origin else 403)


def foreign_page_cannot_stop_the_agent(checks, browser, agent, relay, at=FOREIGN):
    page = browser.open(url(at, "/page.html"))
    # A cross-origin page sees the 403 of fetch and XHR (the answers allow any origin to read
    # them); of the others it sees only that they ended.
    seen_by_page = {"fetch": 403, "xhr": 403, "noCors": "opaque", "image": "error",
                    "form": "loaded"}
    for target in (AGENT, RELAY):
        results = page.evaluate(f"sendEveryKind({json.dumps(url(target, '/shutdown'))})")
        checks.equal(f"foreign page's requests to {url(target, '/shutdown')}", results,
                     seen_by_page)
    check_relayed(checks, relay, url(at), "/shutdown", 403)
    checks.equal("agent running after the foreign page's requests", agent.running(), True)
    return page


def allowed_page_reads_every_answer(checks, browser, agent, relay, version, at=ALLOWED):
    page = browser.open(url(at, "/page.html"))
    # Even the allowed page gets 403 for requests that carry no Origin.
    results = page.evaluate(f"sendEveryKind({json.dumps(url(RELAY, '/health-check'))})")
    checks.equal("allowed page's requests to /health-check", results,
                 {"fetch": 200, "xhr": 200, "noCors": "opaque", "image": "error",
                  "form": "loaded"})
    check_relayed(checks, relay, url(at), "/health-check", 200)

    # The fetch options the web application must avoid, as the README tells its developers.
    option_cases = [
        # name, fetch options, what the page sees, what reached the agent and its answer
        ("plain", {}, 200, ("GET", 200)),
        # Asks first with OPTIONS, which gets 404.
        ("custom-header", {"headers": {"X-Trace": "1"}}, "failed: Failed to fetch",
         ("OPTIONS", 404)),
        # Runs on the agent, but an answer allowing any origin is refused with credentials.
        ("credentials", {"credentials": "include"}, "failed: Failed to fetch", ("GET", 200)),
    ]
    for name, options, seen, reached in option_cases:
        target = url(RELAY, f"/health-check?options={name}")
        checks.equal(f"fetch with {options}",
                     page.evaluate(f"fetchWith({json.dumps(target)}, {json.dumps(options)})"), seen)
        exchanges = [(e.method, e.status) for e in answered(relay)
                     if e.query.get("options") == name]
        checks.equal(f"what fetch with {options} sent and got", exchanges, [reached])

    def answer(url_expression):
        """Status and JSON body of the agent's answer, as the page reads them."""
        read = page.evaluate(f"readAnswer({url_expression})")
        return read["status"], json.loads(read["body"]) if read["status"] == 200 else read["body"]

    checks.equal("Content-Type the page reads",
                 page.evaluate(f"fetch({json.dumps(url(AGENT, '/health-check'))})"
                               ".then(response => response.headers.get('Content-Type'))"),
                 "application/json")

    health_cases = [
        # login items osascript lists, its exit status, autostartEnabled
        (f"Finder, {LOGIN_ITEM}", 0, True),
        ("Finder", 0, False),
        (LOGIN_ITEM, 1, False),
    ]
    for listed, status, enabled in health_cases:
        agent.set_login_items(listed, status)
        checks.equal(f"/health-check with login items {listed!r}, osascript status {status}",
                     answer(json.dumps(url(AGENT, "/health-check"))),
                     (200, {"healthy": True, "currentVersion": version,
                            "autostartEnabled": enabled}))

    can_open_cases = [
        ({"user_id": AUTHED_USERS[0]}, True),
        # URLSearchParams writes the space as '+' and the slash as %2F.
        ({"user_id": AUTHED_USERS[1]}, True),
        ({"user_id": "u3"}, False),
        ({"user_id": AUTHED_USERS[0].upper()}, False),
        ({}, False),
    ]
    for query, can_open in can_open_cases:
        checks.equal(f"/can-open with {query}",
                     answer(f"{json.dumps(url(AGENT, '/can-open?'))} + "
                            f"new URLSearchParams({json.dumps(query)})"),
                     (200, {"canOpen": can_open}))
    # Nothing listening is told as such wherever the browser lets the request go: granted, or
    # a page on loopback, which meets no check though the permission reads 'prompt' there.
    checks.equal("client's status on this page, nothing listening",
                 client(page, "status()", address=url(CLOSED)),
                 failed("not-running", page.evaluate("agentClient.loopbackPermission()")))
    return page


def exit_status(agent):
    try:
        return agent.process.wait(timeout=WAIT)
    except subprocess.TimeoutExpired:
        return "still running"


def allowed_page_stops_the_agent(checks, page, agent):
    checks.equal("agent running before the allowed page's /shutdown", agent.running(), True)
    answer = page.evaluate(f"readAnswer({json.dumps(url(AGENT, '/shutdown'))})")
    checks.equal("allowed page's /shutdown", answer, {"status": 200, "body": '{"success":true}'})
    checks.equal("agent's exit status", exit_status(agent), 0)
    checks.equal("agent's last log line ends", agent.log().rstrip().rsplit("\n", 1)[-1][-8:],
                 "OK .....")


def tail(path, lines=30, leaving_out="\0"):
    try:
        text = Path(path).read_text(errors="replace")
    except OSError:
        return ""
    return "\n".join([line for line in text.splitlines() if leaving_out not in line][-lines:])


# Every route, each as the web application calls it.
ROUTES = ["/can-open?user_id=u1", "/open-url?path=doc&user_id=u1", "/health-check",
          "/enable-autostart", "/disable-autostart", "/shutdown"]


def public_page_without_permission(checks, browser, agent, relay):
    """Until the user allows it, the browser stops a public page's every request to loopback
    before it is sent, and tells the page no more than that it failed."""
    page = browser.open(url(PUBLIC_ALLOWED, "/page.html"))
    checks.equal("loopback permission before the first request",
                 page.evaluate("agentClient.loopbackPermission()"), "prompt")
    # Headless Chromium answers the question for the permission with a block, as a user can.
    # Should the browser leave the question open instead, the wait ends well within the test's.
    through_relay = {"address": url(RELAY), "promptTimeoutMs": 5000}
    checks.equal("client's status without permission",
                 client(page, "status()", **through_relay),
                 failed("not-allowed-by-browser", "denied"))
    checks.equal("client's openUrl without permission",
                 client(page, "openUrl('u1', 'doc')", **through_relay),
                 {"by": "browser", "url": "brelko://doc", "reason": "not-allowed-by-browser"})
    checks.equal("URLs the page handed to the browser", page.evaluate("openedByBrowser"),
                 ["brelko://doc"])
    for route in ROUTES:
        checks.equal(f"public page's fetch of {route} without permission",
                     page.evaluate(f"fetchWith({json.dumps(url(RELAY, route))}, {{}})"),
                     "failed: Failed to fetch")
    results = page.evaluate(f"sendEveryKind({json.dumps(url(RELAY, '/shutdown'))})")
    checks.equal("public page's other requests without permission", results,
                 {"fetch": "failed: Failed to fetch", "xhr": 0,
                  "noCors": "failed: Failed to fetch", "image": "error", "form": "loaded"})
    checks.equal("requests that reached the agent without permission",
                 [(e.method, e.target) for e in relay.exchanges()], [])
    checks.equal("agent running after the public page's requests", agent.running(), True)
    return page


def failed(kind, permission):
    return {"failed": kind, "permission": permission}


def client(page, call, **options):
    """What `call` on a client made with `options` resolves to: its value, or its error's kind
    and the permission's state."""
    options = {"address": url(AGENT), **options}
    result = page.evaluate(
        f"agentClient.createAgentClient({{...{json.dumps(options)}, "
        f"openExternal: url => openedByBrowser.push(url)}}).{call}")
    if not result["ok"]:
        return failed(result["error"]["kind"], result["error"].get("permission"))
    value = result["value"]
    if isinstance(value, dict) and "reason" in value:
        value = {**value, "reason": value["reason"]["kind"]}
    return value


def client_against_the_agent(checks, browser, agent, version):
    """Every function of the web application's client, from the public page with permission."""
    page = browser.open(url(PUBLIC_ALLOWED, "/page.html"))
    checks.equal("client's status", client(page, "status()"), {"permission": "granted"})
    for user, can_open in [(AUTHED_USERS[0], True), (AUTHED_USERS[1], True), ("u3", False)]:
        checks.equal(f"client's canOpen({user!r})",
                     client(page, f"canOpen({json.dumps(user)})"), can_open)

    # Reserved characters and non-ASCII text reach the launcher as the page wrote them.
    path = "project/42?view=a b&x=%20#sec é"
    checks.equal("client's openUrl", client(page, f"openUrl('u1', {json.dumps(path)})"),
                 {"by": "agent", "opened": True})
    checks.equal("client's openUrl for a user not signed in",
                 client(page, "openUrl('u3', 'doc')"), {"by": "agent", "opened": False})
    checks.equal("URLs the agent opened", agent.opened_urls(), [f"brelko://{path}"])

    health = {"healthy": True, "currentVersion": version, "autostartEnabled": True}
    checks.equal("client's healthCheck", client(page, "healthCheck()"), health)
    checks.equal("client's disableAutostart", client(page, "disableAutostart()"), True)
    checks.equal("client's healthCheck after disableAutostart", client(page, "healthCheck()"),
                 {**health, "autostartEnabled": False})
    checks.equal("client's enableAutostart", client(page, "enableAutostart()"), True)
    checks.equal("client's healthCheck after enableAutostart", client(page, "healthCheck()"),
                 health)

    foreign = browser.open(url(PUBLIC_FOREIGN, "/page.html"))
    for call in ["status()", "canOpen('u1')", "openUrl('u1', 'doc')", "shutdown()"]:
        checks.equal(f"foreign page's client {call}", client(foreign, call),
                     failed("refused-by-agent", None))
    checks.equal("URLs the foreign page handed to the browser",
                 foreign.evaluate("openedByBrowser"), [])

    with socket.create_server(SILENT):
        checks.equal("client's status of an agent that does not answer",
                     client(page, "status()", address=url(SILENT), timeoutMs=300),
                     failed("timed-out", "granted"))
    checks.equal("client's status with nothing listening",
                 client(page, "status()", address=url(CLOSED)), failed("not-running", "granted"))
    checks.equal("client's status with an address that is not a URL",
                 client(page, "status()", address="127.0.0.1:42950"),
                 failed("bad-address", None))

    checks.equal("client's shutdown", client(page, "shutdown()"), True)
    checks.equal("agent's exit status after the client's shutdown", exit_status(agent), 0)
    checks.equal("client's status after shutdown", client(page, "status()"),
                 failed("not-running", "granted"))
    checks.equal("client's openUrl after shutdown", client(page, "openUrl('u1', 'doc')"),
                 {"by": "browser", "url": "brelko://doc", "reason": "not-running"})
    checks.equal("URLs the page handed to the browser", page.evaluate("openedByBrowser"),
                 ["brelko://doc"])
    return [page, foreign]


class Run:
    """What a run started, to stop and to report on."""

    def __init__(self, work):
        self.work = work
        self.agents = []
        self.relay = None

    def agent(self, binary, app_origin):
        if self.relay is not None:
            self.relay.close()
        agent = Agent(binary, self.work / f"agent-{len(self.agents) + 1}", AGENT, app_origin,
                      WAIT)
        self.agents.append(agent)
        # A relay of its own, so that each agent's checks count only its own requests.
        self.relay = RecordingRelay(RELAY, AGENT)
        return agent, self.relay


def run(agent_binary, xdg_agent_binary, version, work):
    checks = Checks()
    started = time.monotonic()
    servers = [serve_pages(address)
               for address in (ALLOWED, FOREIGN, PUBLIC_ALLOWED, PUBLIC_FOREIGN)]
    public = ",".join(f"{host}:{port}=public" for host, port in (PUBLIC_ALLOWED, PUBLIC_FOREIGN))
    (work / "home").mkdir()
    browser = Browser(shutil.which("chromium") or "/usr/bin/chromium", work / "profile",
                      work / "chromium.log", {**os.environ, "HOME": str(work / "home")}, WAIT,
                      [f"--ip-address-space-overrides={public}"])
    state = Run(work)
    pages = []
    error = None
    try:
        agent, relay = state.agent(agent_binary, url(ALLOWED))
        pages.append(foreign_page_cannot_stop_the_agent(checks, browser, agent, relay))
        pages.append(allowed_page_reads_every_answer(checks, browser, agent, relay, version))
        allowed_page_stops_the_agent(checks, pages[-1], agent)

        agent, relay = state.agent(agent_binary, url(PUBLIC_ALLOWED))
        pages.append(public_page_without_permission(checks, browser, agent, relay))
        for origin in (PUBLIC_ALLOWED, PUBLIC_FOREIGN):
            browser.send("Browser.grantPermissions",
                         {"origin": url(origin), "permissions": ["loopbackNetwork"]})
        pages.append(foreign_page_cannot_stop_the_agent(checks, browser, agent, relay,
                                                        at=PUBLIC_FOREIGN))
        pages.append(allowed_page_reads_every_answer(checks, browser, agent, relay, version,
                                                     at=PUBLIC_ALLOWED))
        allowed_page_stops_the_agent(checks, pages[-1], agent)

        agent, _ = state.agent(xdg_agent_binary, url(PUBLIC_ALLOWED))
        pages.extend(client_against_the_agent(checks, browser, agent, version))
    except Exception as e:  # reported with everything the run left behind
        error = e
    finally:
        page_logs = [line for page in pages for line in page.log_lines()]
        browser.close()
        if state.relay is not None:
            state.relay.close()
        for server in servers:
            server.shutdown()
            server.server_close()
        for agent in state.agents:
            agent.stop()

    if error is None and not checks.failures:
        print(f"browser test passed: {checks.count} checks in {time.monotonic() - started:.1f} s")
        return 0
    if error is not None:
        print(f"error: {type(error).__name__}: {error}")
    for failure in checks.failures:
        print(f"FAILED {failure}")
    print("--- page console:", *page_logs, sep="\n")
    for agent in state.agents:
        print(f"--- {agent.folder.name} output:", tail(agent.output), sep="\n")
        print(f"--- {agent.folder.name} log:", agent.log()[-3000:], sep="\n")
    # Without a desktop session the browser reports every D-Bus call it cannot make.
    print("--- chromium:", tail(work / "chromium.log", leaving_out="dbus"), sep="\n")
    return 1


def main():
    if len(sys.argv) != 4:
        print(__doc__)
        return 2
    if not namespaces.inside():
        return namespaces.run_script_inside(WAIT)
    namespaces.bring_up_loopback()

    def out_of_time(signum, frame):
        raise TimeoutError(f"browser test took over {WHOLE_RUN} s")

    signal.signal(signal.SIGALRM, out_of_time)
    # As the namespace's first process nothing reaches us without a handler.
    signal.signal(signal.SIGTERM, lambda signum, frame: sys.exit(1))
    signal.alarm(WHOLE_RUN)
    with tempfile.TemporaryDirectory(prefix="browser-test-", ignore_cleanup_errors=True) as work:
        return run(Path(sys.argv[1]).resolve(), Path(sys.argv[2]).resolve(), sys.argv[3],
                   Path(work))


if __name__ == "__main__":
    sys.exit(main())
