#!/usr/bin/env python3
"""One IPP request, sent the way ipptool cannot: with the Authorization
header in the first request (a client that has credentials), or as a
document of a chosen size streamed in chunks.

ipp_request.py URL OPERATION [--auth USER:PASSWORD] [--attr GROUP:TAG:NAME=VALUE ...]
               [--no-printer-uri] [--file PATH | --zeros BYTES] [--chunked] [--show NAME ...]
Prints "status=NAME-OR-HEX http=CODE" and "NAME=VALUE" for each --show.
URL is where the request goes and, unless --no-printer-uri, its printer-uri
(a request that names its target by job-uri alone gives that as an --attr).
"""
import argparse
import base64
import http.client
import struct
import sys
import urllib.parse

TAGS = {"integer": 0x21, "boolean": 0x22, "enum": 0x23, "text": 0x41, "name": 0x42, "keyword": 0x44,
        "uri": 0x45, "charset": 0x47, "language": 0x48, "mime": 0x49}
GROUPS = {"operation": 0x01, "job": 0x02, "printer": 0x04, "subscription": 0x06}
OPERATIONS = {"Print-Job": 0x02, "Validate-Job": 0x04, "Create-Job": 0x05, "Send-Document": 0x06,
              "Cancel-Job": 0x08, "Get-Job-Attributes": 0x09, "Get-Jobs": 0x0A,
              "Get-Printer-Attributes": 0x0B, "Hold-Job": 0x0C, "Release-Job": 0x0D,
              "Pause-Printer": 0x10, "Resume-Printer": 0x11, "Create-Job-Subscriptions": 0x17,
              "Disable-Printer": 0x22, "Close-Job": 0x3B}
STATUS = {0x0000: "successful-ok", 0x0400: "client-error-bad-request", 0x0401: "client-error-forbidden",
          0x0402: "client-error-not-authenticated", 0x0406: "client-error-not-found",
          0x0404: "client-error-not-possible", 0x0409: "client-error-request-entity-too-large",
          0x040A: "client-error-document-format-not-supported", 0x0501: "server-error-operation-not-supported"}


def value_bytes(tag, value):
    if tag in (0x21, 0x23):
        return struct.pack(">i", int(value))
    if tag == 0x22:
        return b"\x01" if value in ("true", "1") else b"\x00"
    return value.encode()


def encode(operation, uri, attrs):
    out = bytearray(struct.pack(">BBHI", 2, 0, operation, 1))
    current = None
    base = [("operation", "charset", "attributes-charset", "utf-8"),
            ("operation", "language", "attributes-natural-language", "en")]
    if uri is not None:
        base.append(("operation", "uri", "printer-uri", uri))
    for group, tag, name, value in base + attrs:
        if group != current:
            out.append(GROUPS[group])
            current = group
        raw = value_bytes(TAGS[tag], value)
        out += bytes([TAGS[tag]]) + struct.pack(">H", len(name)) + name.encode() + struct.pack(">H", len(raw)) + raw
    out.append(0x03)
    return bytes(out)


def decode(data):
    status = struct.unpack(">H", data[2:4])[0]
    values, i, name = {}, 8, None
    while i < len(data):
        tag = data[i]
        i += 1
        if tag == 0x03:
            break
        if tag < 0x10:
            continue
        n = struct.unpack(">H", data[i:i + 2])[0]
        i += 2
        if n:
            name = data[i:i + n].decode(errors="replace")
        i += n
        n = struct.unpack(">H", data[i:i + 2])[0]
        i += 2
        raw = data[i:i + n]
        i += n
        text = str(struct.unpack(">i", raw)[0]) if tag in (0x21, 0x23) and n == 4 else raw.decode(errors="replace")
        values.setdefault(name, []).append(text)
    return status, values


def main():
    p = argparse.ArgumentParser()
    p.add_argument("url")
    p.add_argument("operation")
    p.add_argument("--auth")
    p.add_argument("--attr", action="append", default=[])
    p.add_argument("--file")
    p.add_argument("--zeros", type=int)
    p.add_argument("--chunked", action="store_true")
    p.add_argument("--show", action="append", default=[])
    p.add_argument("--no-printer-uri", action="store_true")
    a = p.parse_args()
    url = urllib.parse.urlsplit(a.url)
    attrs = []
    for spec in a.attr:
        group, tag, rest = spec.split(":", 2)
        name, value = rest.split("=", 1)
        attrs.append((group, tag, name, value))
    body = encode(OPERATIONS[a.operation], None if a.no_printer_uri else a.url, attrs)
    document = open(a.file, "rb").read() if a.file else b""
    headers = {"Content-Type": "application/ipp"}
    if a.auth:
        headers["Authorization"] = "Basic " + base64.b64encode(a.auth.encode()).decode()
    conn = http.client.HTTPConnection(url.hostname, url.port, timeout=120)
    if a.zeros is not None or a.chunked:
        headers["Transfer-Encoding"] = "chunked"
        conn.putrequest("POST", url.path)
        for k, v in headers.items():
            conn.putheader(k, v)
        conn.endheaders()
        try:
            def chunk(b):
                conn.send(b"%x\r\n" % len(b) + b + b"\r\n")
            chunk(body)
            if document:
                chunk(document)
            left = a.zeros or 0
            block = b"\0" * 65536
            while left > 0:
                chunk(block[:min(left, len(block))])
                left -= min(left, len(block))
            conn.send(b"0\r\n\r\n")
        except OSError:
            pass  # the server may close the connection once it refused the document
    else:
        conn.request("POST", url.path, body + document, headers)
    resp = conn.getresponse()
    data = resp.read()
    if resp.status != 200 or len(data) < 8:
        print("status=none http=%d" % resp.status)
        return 0
    status, values = decode(data)
    print("status=%s http=%d" % (STATUS.get(status, "0x%04x" % status), resp.status))
    for name in a.show:
        for v in values.get(name, []):
            print("%s=%s" % (name, v))
    return 0


if __name__ == "__main__":
    sys.exit(main())
