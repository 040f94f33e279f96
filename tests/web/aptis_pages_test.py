#!/usr/bin/env python3
"""The two Aptis web pages, served by a real lumo-server and driven in headless Chromium.

  aptis_pages_test.py --server PATH [--screenshots DIR]

Checks the pages' data, then (when Chromium is installed) plays one whole round of the game
with mouse and keyboard — one answer wrong on purpose — and reads the summary; starts, pauses
and reads a timer and the word counter on the writing & speaking page. Exit 77: no Chromium.
Chromium is driven over --remote-debugging-pipe with the DevTools protocol (stdlib only).
"""
import argparse
import base64
import json
import os
import pathlib
import queue
import re
import shutil
import subprocess
import sys
import tempfile
import threading
import time
import urllib.request

ROOT = pathlib.Path(__file__).resolve().parents[2]
WEB = ROOT / "server" / "data" / "web"
SKIP = 77


class Failure(Exception):
    pass


def expect(cond, what):
    if not cond:
        raise Failure(what)


# ---------------------------------------------------------------- data, without a browser

def check_data():
    words = json.loads((WEB / "aptis-words.json").read_text(encoding="utf-8"))
    seen = set()
    for key, topic in words["topics"].items():
        expect(len(topic["words"]) >= 4, f"topic {key} has fewer than four words (a matching board needs four)")
        expect(re.search(r"[à-ỹđ]", topic["vi"], re.I) or topic["vi"], f"topic {key} has no Vietnamese name")
        for w in topic["words"]:
            expect(w["level"] in ("A2", "B1", "B2"), f"{w['word']}: level {w['level']}")
            expect(re.search(rf"\b{re.escape(w['word'])}\b", w["example"], re.I), f"{w['word']}: the example does not contain the word")
            expect(w["vi"].strip(), f"{w['word']}: no meaning")
            expect(w["word"] not in seen, f"{w['word']} is listed twice")
            seen.add(w["word"])
    for g in words["grammar"]:
        expect(0 <= g["answer"] < len(g["options"]) and "___" in g["sentence"], f"grammar {g['id']}")
        expect(len(set(g["options"])) == len(g["options"]), f"grammar {g['id']}: two options are the same")
    for o in words["order"]:
        expect(len(o["sentence"].split()) >= 4, f"order {o['id']} is too short to shuffle")
    for f in words["wordForm"]:
        expect("___" in f["sentence"] and f["answer"] != f["base"], f"word form {f['id']}")
    tasks = json.loads((WEB / "aptis-ws.json").read_text(encoding="utf-8"))["tasks"]
    expect({t["id"] for t in tasks} >= {"w1", "w2", "w3", "w4a", "w4b", "s1", "s2", "s3", "s4"}, "a task is missing")
    for t in tasks:
        expect(0 < t["minWords"] <= t["maxWords"], f"{t['id']}: word range")
        expect(t.get("seconds") or t.get("phases"), f"{t['id']}: no time")
        expect(t["template"] and t["model"] and t["phrases"], f"{t['id']}: help is missing")
    # Offline: nothing is fetched from another host.
    for f in WEB.iterdir():
        if f.suffix in (".html", ".css", ".js"):
            text = f.read_text(encoding="utf-8")
            expect(not re.search(r"(src|href)\s*=\s*[\"']?(https?:)?//", text), f"{f.name} loads something from another host")
            expect(not re.search(r"url\(\s*[\"']?(https?:)?//|@import", text), f"{f.name} imports from another host")
            expect(not re.search(r"fetch\(\s*[\"'`]https?:", text), f"{f.name} fetches from another host")
    return words


# ---------------------------------------------------------------- the server

class Server:
    def __init__(self, binary):
        self.dir = tempfile.mkdtemp(prefix="lumo-web-test-")
        env = dict(os.environ, LUMO_PWHASH_OPS="1", LUMO_PWHASH_MEM="8192")
        env.pop("LUMO_SECRET_KEY", None)
        self.proc = subprocess.Popen([binary, "--listen", "127.0.0.1:0", "--data", self.dir, "--threads", "2"],
                                     stdout=subprocess.PIPE, stderr=subprocess.STDOUT, env=env)
        self.log = []
        port = queue.Queue()

        def read():
            for raw in self.proc.stdout:
                line = raw.decode("utf-8", "replace")
                self.log.append(line)
                m = re.search(r"listening on 127\.0\.0\.1:(\d+)", line)
                if m:
                    port.put(int(m.group(1)))
        threading.Thread(target=read, daemon=True).start()
        try:
            self.origin = f"http://127.0.0.1:{port.get(timeout=60)}"
        except queue.Empty:
            self.stop()
            raise Failure("lumo-server did not start:\n" + "".join(self.log))

    def get(self, path):
        with urllib.request.urlopen(self.origin + path, timeout=30) as r:
            return r.status, r.headers, r.read()

    def stop(self):
        self.proc.terminate()
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        shutil.rmtree(self.dir, ignore_errors=True)


# ---------------------------------------------------------------- Chromium over a pipe

class Chromium:
    def __init__(self, binary):
        self.profile = tempfile.mkdtemp(prefix="lumo-chromium-")
        to_chrome_r, self._to_chrome = os.pipe()
        self._from_chrome, from_chrome_w = os.pipe()
        args = [binary, "--headless=new", "--remote-debugging-pipe", f"--user-data-dir={self.profile}",
                "--no-first-run", "--no-default-browser-check", "--disable-gpu", "--mute-audio",
                "--autoplay-policy=no-user-gesture-required", "--window-size=1000,1300", "about:blank"]
        if os.geteuid() == 0:
            args.insert(1, "--no-sandbox")

        def fds():
            os.dup2(to_chrome_r, 3)
            os.dup2(from_chrome_w, 4)
        self.proc = subprocess.Popen(args, pass_fds=(3, 4), preexec_fn=fds,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_chrome_r)
        os.close(from_chrome_w)
        self._id = 0
        self._replies = {}
        self._events = queue.Queue()
        self._cond = threading.Condition()
        threading.Thread(target=self._read, daemon=True).start()
        self.session = None
        self.errors = []

    def _read(self):
        buf = b""
        while True:
            chunk = os.read(self._from_chrome, 65536)
            if not chunk:
                return
            buf += chunk
            while b"\0" in buf:
                raw, buf = buf.split(b"\0", 1)
                msg = json.loads(raw)
                if "id" in msg:
                    with self._cond:
                        self._replies[msg["id"]] = msg
                        self._cond.notify_all()
                else:
                    self._events.put(msg)

    def send(self, method, params=None, session=True, timeout=30):
        self._id += 1
        msg = {"id": self._id, "method": method, "params": params or {}}
        if session and self.session:
            msg["sessionId"] = self.session
        os.write(self._to_chrome, json.dumps(msg).encode() + b"\0")
        deadline = time.time() + timeout
        with self._cond:
            while self._id not in self._replies:
                if not self._cond.wait(max(0.01, deadline - time.time())) and time.time() > deadline:
                    raise Failure(f"Chromium did not answer {method}")
            reply = self._replies.pop(self._id)
        if "error" in reply:
            raise Failure(f"{method}: {reply['error']}")
        return reply.get("result", {})

    def drain(self):
        while True:
            try:
                ev = self._events.get_nowait()
            except queue.Empty:
                return
            if ev.get("method") == "Runtime.exceptionThrown":
                self.errors.append(ev["params"]["exceptionDetails"].get("exception", {}).get("description", "exception"))
            elif ev.get("method") == "Runtime.consoleAPICalled" and ev["params"]["type"] == "error":
                self.errors.append(" ".join(str(a.get("value", a.get("description"))) for a in ev["params"]["args"]))

    def open(self):
        targets = self.send("Target.getTargets", session=False)["targetInfos"]
        page = next(t for t in targets if t["type"] == "page")
        self.session = self.send("Target.attachToTarget", {"targetId": page["targetId"], "flatten": True}, session=False)["sessionId"]
        self.send("Page.enable")
        self.send("Runtime.enable")
        self.send("Emulation.setDeviceMetricsOverride", {"width": 1000, "height": 1300, "deviceScaleFactor": 1, "mobile": False})

    def navigate(self, url):
        self.send("Page.navigate", {"url": url})
        self.wait("document.readyState === 'complete'")

    def js(self, expression):
        r = self.send("Runtime.evaluate", {"expression": expression, "returnByValue": True, "awaitPromise": True})
        if "exceptionDetails" in r:
            raise Failure(f"script failed: {expression}: {r['exceptionDetails']}")
        return r["result"].get("value")

    def wait(self, expression, timeout=15, what=None):
        deadline = time.time() + timeout
        while time.time() < deadline:
            if self.js(f"!!({expression})"):
                return
            time.sleep(0.05)
        raise Failure(f"timed out waiting for {what or expression}")

    def click(self, selector):
        """A real mouse click in the middle of the element, as a person would make it."""
        box = self.js(f"""(() => {{ const e = document.querySelector({json.dumps(selector)});
            if (!e || e.offsetParent === null || e.disabled) return null;
            e.scrollIntoView({{block: 'center'}}); const r = e.getBoundingClientRect();
            return [r.left + r.width / 2, r.top + r.height / 2]; }})()""")
        expect(box, f"nothing clickable at {selector}")
        for kind in ("mousePressed", "mouseReleased"):
            self.send("Input.dispatchMouseEvent", {"type": kind, "x": box[0], "y": box[1], "button": "left", "clickCount": 1})

    def type(self, selector, text):
        self.js(f"document.querySelector({json.dumps(selector)}).focus()")
        self.send("Input.insertText", {"text": text})

    def key(self, key, code, keycode):
        for kind in ("keyDown", "keyUp"):
            params = {"type": kind, "key": key, "code": code, "windowsVirtualKeyCode": keycode}
            if kind == "keyDown" and key == "Enter":
                params["text"] = "\r"
            self.send("Input.dispatchKeyEvent", params)

    def screenshot(self, path):
        data = self.send("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": False})["data"]
        pathlib.Path(path).write_bytes(base64.b64decode(data))

    def close(self):
        try:
            self.send("Browser.close", session=False, timeout=5)
        except Failure:
            pass
        try:
            self.proc.wait(10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
        shutil.rmtree(self.profile, ignore_errors=True)


# ---------------------------------------------------------------- the pages

def play_round(browser, server, words, shots):
    browser.navigate(server.origin + "/lumo/web/aptis-game.html")
    browser.wait("document.getElementById('topic').options.length > 1 && !document.getElementById('start').disabled", what="the word list")
    # Every topic and level makes a full round: two of each kind, four choices to listen from,
    # four different words on each matching board.
    bad = browser.js("""(() => { const bad = [];
        for (const t of ['', ...Object.keys(data.topics)]) for (const l of ['', 'A2', 'B1', 'B2']) {
          for (let i = 0; i < 5; i++) {
            const r = buildRound(t, l), count = {};
            for (const q of r) count[q.kind] = (count[q.kind] || 0) + 1;
            const ok = r.length === 12 && Object.values(count).every((c) => c === 2) && Object.keys(count).length === 6
              && r.filter((q) => q.kind === 'listen').every((q) => new Set(q.options).size === 4)
              && r.filter((q) => q.kind === 'match').every((q) => new Set(q.board.map((w) => w.word)).size === 4);
            if (!ok) { bad.push(`${t || 'all'}/${l || 'all'}`); break; }
          }
        }
        return bad; })()""")
    expect(not bad, f"rounds that are not full for topic/level: {bad}")
    browser.click("#start")
    by_word = {f"{k}:{w['word']}": w for k, t in words["topics"].items() for w in t["words"]}
    grammar = {g["id"]: g for g in words["grammar"]}
    order = {o["id"]: o for o in words["order"]}
    forms = {f["id"]: f for f in words["wordForm"]}
    total = browser.js("document.querySelector('#counter').textContent")
    expect(total == "Câu 1/12", f"the round does not start at question 1 of 12: {total!r}")
    kinds, wrong_done = [], False
    for n in range(12):
        browser.wait(f"document.getElementById('counter').textContent === 'Câu {n + 1}/12'", what=f"question {n + 1}")
        kind, ref = browser.js("[document.getElementById('stage').dataset.kind, document.getElementById('stage').dataset.ref]")
        kinds.append(kind)
        if n == 0 and shots:
            browser.screenshot(shots / "aptis-game-question.png")
        if kind in ("fill", "form"):
            right = by_word[ref]["word"] if kind == "fill" else forms[ref]["answer"]
            answer = "zzz" if not wrong_done else f"  {right.upper()} "  # case and spaces do not matter
            browser.type("#answer", answer)
            if kind == "fill":
                browser.key("Enter", "Enter", 13)
            else:
                browser.click("#check")
            if not wrong_done:
                wrong_done = True
                browser.wait("document.getElementById('feedback').classList.contains('wrong')", what="a wrong answer marked wrong")
                expect(right in browser.js("document.getElementById('feedback').textContent"), "the right answer is not shown after a mistake")
        elif kind == "grammar":
            g = grammar[ref]
            browser.click(f".opt[data-text={json.dumps(g['options'][g['answer']])}]")
        elif kind == "listen":
            word = by_word[ref]["word"]
            status, headers, body = server.get(f"/v1/audio/us/{word}.wav")
            expect(status == 200 and body[:4] == b"RIFF", f"no recording of {word!r} for browsers without a voice")
            browser.click(f".opt[data-text={json.dumps(word)}]")
        elif kind == "order":
            for w in order[ref]["sentence"].replace(".", "").replace(",", "").replace("?", "").replace("!", "").split():
                browser.js(f"""[...document.querySelectorAll('#bank .tile')].find(t => t.textContent === {json.dumps(w)}).id = 'pick'""")
                browser.click("#pick")
                browser.js("document.getElementById('pick').removeAttribute('id')")
            browser.click("#check")
        elif kind == "match":
            for r in ref.split(","):
                w = by_word[r]["word"]
                browser.click(f"#match-words [data-word={json.dumps(w)}]")
                browser.click(f"#match-meanings [data-word={json.dumps(w)}]")
        else:
            raise Failure(f"unknown kind {kind}")
        browser.wait("!document.getElementById('feedback').hidden", what=f"feedback on question {n + 1} ({kind})")
        if kind != "fill" or n % 2:
            browser.click("#next")
        else:
            browser.key("Enter", "Enter", 13)
    expect(sorted(set(kinds)) == sorted(["fill", "grammar", "order", "match", "listen", "form"]), f"a kind is missing from the round: {kinds}")
    expect(all(kinds.count(k) == 2 for k in set(kinds)), f"each kind should come twice: {kinds}")
    browser.wait("!document.getElementById('summary').hidden", what="the round summary")
    correct, total = browser.js("[document.getElementById('summary').dataset.correct, document.getElementById('summary').dataset.total]")
    expect((correct, total) == ("11", "12"), f"one answer was wrong on purpose; the summary says {correct}/{total}")
    text = browser.js("document.getElementById('summary').innerText")
    expect("Kết quả vòng chơi" in text and "11/12" in text, "the summary does not show the score")
    expect(browser.js("document.querySelectorAll('#mistakes li').length") == 1, "the mistake is not listed for review")
    if shots:
        browser.js("window.scrollTo(0, 0)")
        browser.screenshot(shots / "aptis-game-summary.png")


def use_writing_page(browser, server, shots):
    url = server.origin + "/lumo/web/aptis-ws.html"
    browser.navigate(url)
    browser.wait("document.getElementById('text-w2') && document.getElementById('timer-s4')", what="the tasks")
    expect(browser.js("document.getElementById('timer-w2').textContent") == "07:00", "the Part 2 timer does not start at 07:00")
    browser.click("#start-w2")
    time.sleep(1.6)
    running = browser.js("document.getElementById('timer-w2').textContent")
    expect(running in ("06:59", "06:58", "06:57"), f"the timer does not count down: {running}")
    expect("Tạm dừng" in browser.js("document.getElementById('start-w2').textContent"), "a running timer offers no pause")
    browser.type("#text-w2", "My favourite dish is pho. 1. –  don't")
    count = browser.js("document.getElementById('count-w2').dataset.words")
    expect(count == "6", f"the counter counts {count} words in 'My favourite dish is pho. 1. – don't' (6 words)")
    expect("thiếu 14" in browser.js("document.getElementById('count-w2').parentElement.textContent"), "the counter does not say how many words are missing")
    browser.click("#start-w2")  # pause
    paused = browser.js("document.getElementById('timer-w2').textContent")
    time.sleep(1.2)
    expect(browser.js("document.getElementById('timer-w2').textContent") == paused, "a paused timer keeps running")
    browser.click("#tab-w2-model")
    expect("pho" in browser.js("document.getElementById('help-w2').textContent"), "the model answer does not open")
    # The long turn: preparation first, then speaking.
    expect(browser.js("document.getElementById('phase-s4').textContent") == "Chuẩn bị (1/2)", "Part 4 has no preparation phase")
    if shots:
        browser.js("document.getElementById('task-w2').scrollIntoView()")
        browser.screenshot(shots / "aptis-ws.png")
        browser.send("Emulation.setEmulatedMedia", {"features": [{"name": "prefers-color-scheme", "value": "dark"}]})
        browser.screenshot(shots / "aptis-ws-dark.png")
        browser.send("Emulation.setEmulatedMedia", {"features": []})
    # The draft survives a reload.
    browser.navigate(url)
    browser.wait("document.getElementById('text-w2')")
    expect(browser.js("document.getElementById('text-w2').value") == "My favourite dish is pho. 1. –  don't", "the draft was lost on reload")


def find_chromium():
    for name in (os.environ.get("LUMO_CHROMIUM"), "chromium", "chromium-browser", "google-chrome"):
        if name and shutil.which(name):
            return shutil.which(name)
    return None


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--server", required=True)
    ap.add_argument("--screenshots", type=pathlib.Path)
    args = ap.parse_args()
    try:
        words = check_data()
        chromium = find_chromium()
        if not chromium:
            print("SKIPPED: Chromium is not installed (apt-get install chromium); only the pages' data was checked.")
            return SKIP
        server = Server(args.server)
        try:
            for page in ("aptis-game.html", "aptis-ws.html", "aptis-game.js", "aptis-ws.js", "aptis.css", "aptis-words.json", "aptis-ws.json"):
                status, headers, _ = server.get("/lumo/web/" + page)
                expect(status == 200 and headers["Cache-Control"], f"{page} is not served")
            if args.screenshots:
                args.screenshots.mkdir(parents=True, exist_ok=True)
            browser = Chromium(chromium)
            try:
                browser.open()
                play_round(browser, server, words, args.screenshots)
                use_writing_page(browser, server, args.screenshots)
                browser.drain()
                expect(not browser.errors, f"script errors in the pages: {browser.errors}")
            finally:
                browser.close()
        finally:
            server.stop()
    except Failure as e:
        print(f"FAILED: {e}", file=sys.stderr)
        return 1
    print("aptis pages: one game round played (11/12 as intended), timer and word counter work")
    return 0


if __name__ == "__main__":
    sys.exit(main())
