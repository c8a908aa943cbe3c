"""Headless Chromium driven through the DevTools protocol on a pipe (no debugging port)."""

import fcntl
import json
import os
import signal
import subprocess
import threading
import time

# Keeps the browser from calling anything on its own: updates, safe browsing, metrics, sync.
QUIET_FLAGS = [
    "--headless=new",
    "--disable-gpu",
    "--disable-dev-shm-usage",
    "--no-first-run",
    "--no-default-browser-check",
    "--no-proxy-server",
    "--disable-background-networking",
    "--disable-component-update",
    "--disable-sync",
    "--disable-default-apps",
    "--disable-extensions",
    "--disable-domain-reliability",
    "--disable-client-side-phishing-detection",
    "--disable-breakpad",
    "--metrics-recording-only",
    "--no-pings",
    "--safebrowsing-disable-auto-update",
    "--password-store=basic",
    "--use-mock-keychain",
    "--disable-features=Translate,OptimizationHints,MediaRouter,AutofillServerCommunication,"
    "CertificateTransparencyComponentUpdater",
]


class DevToolsError(Exception):
    pass


class Browser:
    def __init__(self, chromium, profile, log_path, environment, timeout, extra_flags=()):
        self.timeout = timeout
        commands_read, commands_write = os.pipe()
        answers_read, answers_write = os.pipe()
        # Chromium reads commands on descriptor 3 and writes answers on 4; bash moves our
        # ends there from numbers high enough not to collide with 3 and 4.
        child_read = fcntl.fcntl(commands_read, fcntl.F_DUPFD, 10)
        child_write = fcntl.fcntl(answers_write, fcntl.F_DUPFD, 10)
        for fd in (commands_read, answers_write):
            os.close(fd)
        flags = QUIET_FLAGS + [
            # The browser runs as root inside a network namespace; its own sandbox cannot start.
            "--no-sandbox",
            "--remote-debugging-pipe",
            f"--user-data-dir={profile}",
            *extra_flags,
            "about:blank",
        ]
        script = f'exec "$0" "$@" 3<&{child_read} 4>&{child_write} {child_read}<&- {child_write}>&-'
        with open(log_path, "wb") as log:
            self.process = subprocess.Popen(
                ["/bin/bash", "-c", script, chromium, *flags],
                pass_fds=(child_read, child_write),
                stdin=subprocess.DEVNULL,
                stdout=log,
                stderr=log,
                env=environment,
                start_new_session=True,
            )
        os.close(child_read)
        os.close(child_write)
        self._commands = os.fdopen(commands_write, "wb", buffering=0)
        self._answers = answers_read
        self._lock = threading.Condition()
        self._replies = {}
        self._events = []
        self._closed = False
        self._next_id = 0
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        pending = b""
        while True:
            chunk = os.read(self._answers, 1 << 16)
            if not chunk:
                break
            pending += chunk
            *messages, pending = pending.split(b"\0")
            with self._lock:
                for raw in messages:
                    message = json.loads(raw)
                    if "id" in message:
                        self._replies[message["id"]] = message
                    else:
                        self._events.append(message)
                self._lock.notify_all()
        with self._lock:
            self._closed = True
            self._lock.notify_all()

    def _wait_for(self, found, what):
        deadline = time.monotonic() + self.timeout
        with self._lock:
            while True:
                result = found()
                if result is not None:
                    return result
                if self._closed:
                    raise DevToolsError(f"browser went away while waiting for {what}")
                left = deadline - time.monotonic()
                if left <= 0:
                    raise DevToolsError(f"no {what} within {self.timeout} s")
                self._lock.wait(left)

    def send(self, method, params=None, session=None):
        with self._lock:
            self._next_id += 1
            message_id = self._next_id
        message = {"id": message_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        self._commands.write(json.dumps(message).encode() + b"\0")
        reply = self._wait_for(lambda: self._replies.pop(message_id, None), f"answer to {method}")
        if "error" in reply:
            raise DevToolsError(f"{method}: {reply['error']}")
        return reply["result"]

    def wait_event(self, method, session, matches=lambda params: True):
        def take():
            for i, event in enumerate(self._events):
                if (event["method"] == method and event.get("sessionId") == session
                        and matches(event["params"])):
                    return self._events.pop(i)["params"]
            return None

        return self._wait_for(take, f"event {method}")

    def events(self, method, session):
        with self._lock:
            return [e["params"] for e in self._events
                    if e["method"] == method and e.get("sessionId") == session]

    def open(self, url):
        target = self.send("Target.createTarget", {"url": "about:blank"})["targetId"]
        session = self.send("Target.attachToTarget", {"targetId": target, "flatten": True})
        page = Page(self, session["sessionId"])
        page.navigate(url)
        return page

    def close(self):
        try:
            self.send("Browser.close")
        except (DevToolsError, OSError):
            pass
        try:
            self.process.wait(timeout=self.timeout)
        except subprocess.TimeoutExpired:
            pass
        # Renderers and helpers share the browser's process group.
        try:
            os.killpg(self.process.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        self.process.wait()


class Page:
    def __init__(self, browser, session):
        self.browser = browser
        self.session = session
        browser.send("Page.enable", session=session)
        browser.send("Page.setLifecycleEventsEnabled", {"enabled": True}, session=session)
        browser.send("Log.enable", session=session)

    def navigate(self, url):
        result = self.browser.send("Page.navigate", {"url": url}, session=self.session)
        if result.get("errorText"):
            raise DevToolsError(f"navigating to {url}: {result['errorText']}")
        loader = result["loaderId"]
        self.browser.wait_event(
            "Page.lifecycleEvent", self.session,
            lambda params: params["name"] == "load" and params["loaderId"] == loader)

    def evaluate(self, expression):
        """The value of `expression`, awaited when it is a promise."""
        result = self.browser.send(
            "Runtime.evaluate",
            {"expression": expression, "awaitPromise": True, "returnByValue": True},
            session=self.session)
        if "exceptionDetails" in result:
            details = result["exceptionDetails"]
            text = details.get("exception", {}).get("description") or details.get("text")
            raise DevToolsError(f"{expression}: {text}")
        return result["result"].get("value")

    def log_lines(self):
        """What the page reported to its console log (failed loads among them)."""
        return [f"{e['entry']['level']}: {e['entry']['text']} {e['entry'].get('url', '')}"
                for e in self.browser.events("Log.entryAdded", self.session)]
