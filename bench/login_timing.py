#!/usr/bin/env python3
"""Answer times of logins against a running printer application.

login_timing.py PORT timing USER PASSWORD N: N wrong passwords for USER, N for
a name that does not exist and N for the system account "daemon", taken in
turn (the order rotates), over IPP (Get-Jobs) and the web pages (/pdfs), each
on a new connection; prints "CLASS MEDIAN-MS" lines. Also the right password N
times.

login_timing.py PORT cpu USER PASSWORD N PID: N Get-Jobs of USER with the right
password on one kept-alive connection; prints the server's CPU milliseconds per
request (user + system, from /proc/PID/stat).
"""
import base64
import http.client
import os
import secrets
import statistics
import struct
import sys
import time


def get_jobs(port):
    uri = "ipp://localhost:%d/ipp/print/PDF" % port
    body = struct.pack(">BBHI", 2, 0, 0x000A, 1)
    for tag, name, value in ((0x47, "attributes-charset", "utf-8"),
                             (0x48, "attributes-natural-language", "en"),
                             (0x45, "printer-uri", uri)):
        body += struct.pack(">BH", tag, len(name)) + name.encode() + struct.pack(">H", len(value)) + value.encode()
    return body + b"\x03"


def auth(user, password):
    return "Basic " + base64.b64encode(("%s:%s" % (user, password)).encode()).decode()


def ask(conn, way, port, user, password):
    headers = {"Authorization": auth(user, password)}
    if way == "ipp":
        headers["Content-Type"] = "application/ipp"
        conn.request("POST", "/ipp/print/PDF", body=get_jobs(port), headers=headers)
    else:
        conn.request("GET", "/pdfs", headers=headers)
    resp = conn.getresponse()
    resp.read()
    return resp.status


def timed(port, way, user, password):
    conn = http.client.HTTPConnection("localhost", port, timeout=60)
    conn.connect()
    start = time.perf_counter_ns()
    status = ask(conn, way, port, user, password)
    elapsed = (time.perf_counter_ns() - start) / 1e6
    conn.close()
    return status, elapsed


def timing(port, user, password, n):
    nonce = secrets.token_hex(4)
    for way in ("ipp", "web"):
        samples = {"existing-wrong": [], "unknown-name": [], "system-account": [], "right": []}
        for i in range(n):
            tries = [("existing-wrong", user, "wrong-%s-%s-%d" % (way, nonce, i)),
                     ("unknown-name", "vxnone%s%d" % (nonce, i), "guess-%d" % i),
                     ("system-account", "daemon", "guess-%s-%s-%d" % (way, nonce, i))]
            tries = tries[i % 3:] + tries[:i % 3]
            for name, who, pw in tries:
                status, ms = timed(port, way, who, pw)
                if status != 401:
                    sys.exit("%s %s: HTTP %d, not 401" % (way, name, status))
                samples[name].append(ms)
            status, ms = timed(port, way, user, password)
            if status != 200:
                sys.exit("%s right password: HTTP %d" % (way, status))
            samples["right"].append(ms)
        for name, values in samples.items():
            print("%s %s %.2f" % (way, name, statistics.median(values)))


def cpu_ms(pid):
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) * 1000.0 / os.sysconf("SC_CLK_TCK")


def cpu(port, user, password, n, pid):
    conn = http.client.HTTPConnection("localhost", port, timeout=60)
    if ask(conn, "ipp", port, user, password) != 200:
        sys.exit("the right password was refused")
    before = cpu_ms(pid)
    for _ in range(n):
        if ask(conn, "ipp", port, user, password) != 200:
            sys.exit("the right password was refused")
    print("%.2f" % ((cpu_ms(pid) - before) / n))


if __name__ == "__main__":
    port, mode, user, password, n = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4], int(sys.argv[5])
    if mode == "timing":
        timing(port, user, password, n)
    else:
        cpu(port, user, password, n, int(sys.argv[6]))
