#!/usr/bin/env python3
"""Pages measured in headless Chromium, as a phone or a desktop shows them.

    web_measure.py CHROMIUM PROFILE_DIR OUT_DIR < PAGES

PAGES has one page a line: NAME WIDTH HEIGHT MIN_DELETES URL [USER:PASSWORD].
Each page is loaded in a window of WIDTH x HEIGHT (with the login, when
given, sent as HTTP Basic), its picture saved as OUT_DIR/NAME.png, and
measured by a script run in the page: the document must be no wider than
the window, and every link and button, scrolled to the middle of the
window, must lie inside it and be the element found at its own centre
(nothing, the fixed footer above all, covers it). At least MIN_DELETES of
those controls must be Delete or Forget buttons: a page that lost them
cannot pass for want of buttons to measure.

Chromium is driven over its DevTools pipe (descriptors 3 and 4, messages
ended by a NUL byte): the standard library suffices, no WebSocket.
Prints one line a page; exits 1 when any page fails, 2 on a broken run.
"""
import base64
import json
import os
import subprocess
import sys

MEASURE = r"""
(() => {
  const vw = window.innerWidth, vh = window.innerHeight;
  const out = {innerWidth: vw, scrollWidth: document.documentElement.scrollWidth,
               controls: 0, deletes: 0, bad: []};
  for (const el of document.querySelectorAll('a[href], button, input[type=submit]')) {
    const label = (el.getAttribute('aria-label') || el.textContent || el.value || el.getAttribute('href') || '')
      .trim().replace(/\s+/g, ' ').slice(0, 80);
    out.controls++;
    if (/^(Delete|Forget)\b/.test(label)) out.deletes++;
    el.scrollIntoView({block: 'center', inline: 'nearest'});
    const r = el.getBoundingClientRect();
    if (r.width === 0 || r.height === 0) { out.bad.push(label + ': not shown'); continue; }
    const left = r.left + window.scrollX, right = r.right + window.scrollX;
    if (left < 0 || right > vw + 0.5) { out.bad.push(label + ': x ' + left + '-' + right + ' beyond ' + vw); continue; }
    if (r.top < 0 || r.bottom > vh + 0.5) { out.bad.push(label + ': y ' + r.top + '-' + r.bottom + ' beyond ' + vh); continue; }
    // A link that wraps is a box per line: the middle of its first line.
    const line = el.getClientRects()[0] || r;
    const hit = document.elementFromPoint(line.left + line.width / 2, line.top + line.height / 2);
    if (!hit || !(hit === el || el.contains(hit)))
      out.bad.push(label + ': covered by ' + (hit ? hit.tagName + '.' + hit.className : 'nothing'));
  }
  window.scrollTo(0, 0);
  return out;
})()
"""


class Browser:
    def __init__(self, chrome, profile):
        to_chrome_r, self.to_chrome = os.pipe()
        self.from_chrome, from_chrome_w = os.pipe()
        # The pipe must be descriptors 3 and 4 of Chromium.
        self.proc = subprocess.Popen(
            ["bash", "-c", 'exec "$0" "$@" 3<&%d 4>&%d' % (to_chrome_r, from_chrome_w), chrome,
             "--headless=new", "--no-sandbox", "--disable-gpu", "--hide-scrollbars",
             "--remote-debugging-pipe", "--user-data-dir=" + profile, "--window-size=1280,900", "about:blank"],
            pass_fds=(to_chrome_r, from_chrome_w), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        os.close(to_chrome_r)
        os.close(from_chrome_w)
        self.next_id = 0
        self.pending = b""
        self.session = None

    def read_message(self):
        while b"\0" not in self.pending:
            chunk = os.read(self.from_chrome, 65536)
            if not chunk:
                raise RuntimeError("chromium closed its DevTools pipe")
            self.pending += chunk
        message, self.pending = self.pending.split(b"\0", 1)
        return json.loads(message)

    def call(self, method, **params):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params}
        if self.session and not method.startswith("Target."):
            message["sessionId"] = self.session
        os.write(self.to_chrome, json.dumps(message).encode() + b"\0")
        while True:
            answer = self.read_message()
            if answer.get("id") == self.next_id:
                if "error" in answer:
                    raise RuntimeError("%s: %s" % (method, answer["error"]))
                return answer.get("result", {})

    def wait_event(self, method):
        while True:
            message = self.read_message()
            if message.get("method") == method and message.get("sessionId") == self.session:
                return message.get("params", {})

    def open_tab(self):
        target = self.call("Target.createTarget", url="about:blank")["targetId"]
        self.session = self.call("Target.attachToTarget", targetId=target, flatten=True)["sessionId"]
        self.call("Page.enable")
        self.call("Network.enable")

    def close(self):
        try:
            self.session = None
            self.call("Browser.close")
        except RuntimeError:
            pass
        self.proc.wait()


def main():
    if len(sys.argv) != 4:
        print(__doc__, file=sys.stderr)
        return 2
    chrome, profile, out_dir = sys.argv[1:]
    browser = Browser(chrome, profile)
    failed = False
    try:
        browser.open_tab()
        for line in sys.stdin:
            fields = line.split()
            if not fields:
                continue
            name, width, height, min_deletes, url = fields[:5]
            headers = {}
            if len(fields) > 5:
                headers["Authorization"] = "Basic " + base64.b64encode(fields[5].encode()).decode()
            browser.call("Network.setExtraHTTPHeaders", headers=headers)
            browser.call("Emulation.setDeviceMetricsOverride", width=int(width), height=int(height),
                         deviceScaleFactor=1, mobile=False)
            browser.call("Page.navigate", url=url)
            browser.wait_event("Page.loadEventFired")
            result = browser.call("Runtime.evaluate", expression=MEASURE, returnByValue=True)
            m = result["result"]["value"]
            shot = browser.call("Page.captureScreenshot", format="png")["data"]
            with open(os.path.join(out_dir, name + ".png"), "wb") as f:
                f.write(base64.b64decode(shot))
            problems = list(m["bad"])
            if m["scrollWidth"] > m["innerWidth"]:
                problems.insert(0, "the page is %d px wide in a window of %d" % (m["scrollWidth"], m["innerWidth"]))
            if m["deletes"] < int(min_deletes):
                problems.append("%d Delete or Forget buttons, not %s" % (m["deletes"], min_deletes))
            print("%s %sx%s: %d px wide, %d controls, %d Delete/Forget%s" % (
                name, width, height, m["scrollWidth"], m["controls"], m["deletes"],
                "".join("\n  " + p for p in problems)))
            failed = failed or bool(problems)
    finally:
        browser.close()
    return 1 if failed else 0


if __name__ == "__main__":
    try:
        sys.exit(main())
    except RuntimeError as error:
        print("web_measure: %s" % error, file=sys.stderr)
        sys.exit(2)
