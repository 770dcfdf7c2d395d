#!/usr/bin/env python3
# How long an event and a redirect wait while the summary page is fetched over and over: one
# connection (in a process of its own, so that reading a large page does not take the measuring
# loop's interpreter) fetches GET / continuously; two other connections send GET /event?name=x
# and GET //x in turn, with a pause of about 3 ms after each pair, for SECONDS seconds. Prints one
# line of figures (milliseconds; the pages are those finished while the loop ran):
#   pages N page_mean MS events N event_p50 MS event_p99 MS event_max MS redirects N
#   redirect_p99 MS redirect_max MS
# The page fetcher runs in a session of its own and its process group is killed at the end.
#
# Usage: beside_big_page.py PORT SECONDS
#        beside_big_page.py --pager PORT   (the page fetcher: prints the seconds each page took)
# Standard library only.
import http.client
import os
import signal
import socket
import statistics
import subprocess
import sys
import time


def pager(port):
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=60)
    while True:
        start = time.perf_counter()
        conn.request("GET", "/")
        response = conn.getresponse()
        response.read()
        if response.status != 200:
            sys.exit(f"GET / answered {response.status}")
        print(f"{time.perf_counter() - start:.6f}", flush=True)


def exchange(sock, path):
    """Sends GET path and reads an answer framed by Content-Length; returns its status line."""
    sock.sendall(f"GET {path} HTTP/1.1\r\nHost: 127.0.0.1\r\n\r\n".encode())
    data = b""
    while b"\r\n\r\n" not in data:
        chunk = sock.recv(65536)
        if not chunk:
            sys.exit(f"GET {path}: the connection closed before the answer")
        data += chunk
    head, _, body = data.partition(b"\r\n\r\n")
    lines = head.split(b"\r\n")
    length = None
    for line in lines[1:]:
        name, _, value = line.partition(b":")
        if name.strip().lower() == b"content-length":
            length = int(value)
    if length is None:
        sys.exit(f"GET {path}: an answer without Content-Length: {lines[0]!r}")
    while len(body) < length:
        chunk = sock.recv(65536)
        if not chunk:
            sys.exit(f"GET {path}: the connection closed inside the body")
        body += chunk
    return lines[0]


def percentile(values, p):
    ordered = sorted(values)
    return ordered[int(p * (len(ordered) - 1))]


def measure(port, seconds):
    fetcher = subprocess.Popen([sys.executable, __file__, "--pager", str(port)],
                               stdout=subprocess.PIPE, text=True, start_new_session=True)
    try:
        # The first page tells that the fetcher is under way (and the page is served at all).
        first = fetcher.stdout.readline()
        if not first:
            sys.exit("the page fetcher ended before its first page")
        events, redirects = [], []
        event_conn = socket.create_connection(("127.0.0.1", port), timeout=30)
        redirect_conn = socket.create_connection(("127.0.0.1", port), timeout=30)
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            start = time.perf_counter()
            status = exchange(event_conn, "/event?name=x")
            events.append(time.perf_counter() - start)
            if not status.startswith(b"HTTP/1.1 200 "):
                sys.exit(f"GET /event?name=x: {status!r}")
            start = time.perf_counter()
            status = exchange(redirect_conn, "//x")
            redirects.append(time.perf_counter() - start)
            if not status.startswith(b"HTTP/1.1 30"):
                sys.exit(f"GET //x: {status!r}")
            time.sleep(0.003)
        event_conn.close()
        redirect_conn.close()
    finally:
        try:
            os.killpg(fetcher.pid, signal.SIGKILL)
        except ProcessLookupError:
            pass
        rest = fetcher.communicate()[0]
    # The pages fetched while the loop ran; the first one was done before it began.
    pages = [float(x) for x in rest.split()]
    ms = 1000.0
    print(f"pages {len(pages)} page_mean {statistics.mean(pages or [float(first)]) * ms:.1f}"
          f" events {len(events)} event_p50 {percentile(events, .5) * ms:.1f}"
          f" event_p99 {percentile(events, .99) * ms:.1f} event_max {max(events) * ms:.1f}"
          f" redirects {len(redirects)} redirect_p99 {percentile(redirects, .99) * ms:.1f}"
          f" redirect_max {max(redirects) * ms:.1f}")


def main(argv):
    if len(argv) == 3 and argv[1] == "--pager":
        signal.signal(signal.SIGPIPE, signal.SIG_DFL)
        pager(int(argv[2]))
    elif len(argv) == 3:
        # A TERM (from timeout, say) still runs the clean-up that kills the page fetcher.
        signal.signal(signal.SIGTERM, lambda *_: sys.exit(143))
        measure(int(argv[1]), float(argv[2]))
    else:
        sys.exit("usage: beside_big_page.py PORT SECONDS")


if __name__ == "__main__":
    main(sys.argv)
