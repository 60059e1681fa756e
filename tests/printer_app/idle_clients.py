#!/usr/bin/env python3
"""Holds COUNT TCP connections to HOST:PORT open, each a request that never
ends: a request line, then one header byte every INTERVAL seconds (a client
that trickles keeps PAPPL's thread for it waiting). Prints "open N" once all
are connected (or as many as the server took), then keeps them until its
standard input closes.

idle_clients.py HOST PORT COUNT [INTERVAL]
"""
import resource
import select
import socket
import sys
import time


def main():
    host, port, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3])
    interval = float(sys.argv[4]) if len(sys.argv) > 4 else 8.0
    soft, hard = resource.getrlimit(resource.RLIMIT_NOFILE)
    want = min(hard, count + 64) if hard != resource.RLIM_INFINITY else count + 64
    if soft < want:
        resource.setrlimit(resource.RLIMIT_NOFILE, (want, hard))
    sockets = []
    for _ in range(count):
        try:
            s = socket.create_connection((host, port), timeout=5)
            s.sendall(b"POST /ipp/print/PDF HTTP/1.1\r\nHost: localhost\r\n")
            sockets.append(s)
        except OSError:
            break
    print("open %d" % len(sockets), flush=True)
    next_byte = time.monotonic() + interval
    while True:
        ready, _, _ = select.select([sys.stdin], [], [], max(0.0, next_byte - time.monotonic()))
        if ready and not sys.stdin.buffer.read1(4096):
            break
        if time.monotonic() >= next_byte:
            for s in sockets:
                try:
                    s.send(b"X")
                except OSError:
                    pass
            next_byte = time.monotonic() + interval
    for s in sockets:
        s.close()
    return 0


if __name__ == "__main__":
    sys.exit(main())
