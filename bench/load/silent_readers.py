#!/usr/bin/env python3
# What peers that send GET /state and read nothing hold in the service's resident memory: one such
# peer, then COUNT of them together (each with a small receive buffer, so that the body waits in the
# service), then the service a few seconds after they have all closed. Each figure is taken once
# the resident memory has stopped moving (within 1 MiB over 3 s). Prints one line, KiB:
#   idle KIB one KIB all KIB closed KIB
# Usage: silent_readers.py PID PORT COUNT     Standard library only.
import socket
import sys
import time


def rss(pid):
    with open(f"/proc/{pid}/status") as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    sys.exit("no VmRSS")


def settled(pid):
    """The resident memory once it has moved less than 1 MiB for six readings 0.5 s apart."""
    last, stable = -1, 0
    while stable < 6:
        time.sleep(0.5)
        now = rss(pid)
        stable = stable + 1 if abs(now - last) < 1024 else 0
        last = now
    return last


def silent_reader(port):
    s = socket.socket()
    s.setsockopt(socket.SOL_SOCKET, socket.SO_RCVBUF, 4096)
    s.connect(("127.0.0.1", port))
    s.sendall(f"GET /state HTTP/1.1\r\nHost: 127.0.0.1:{port}\r\n\r\n".encode())
    return s


def main():
    pid, port, count = int(sys.argv[1]), int(sys.argv[2]), int(sys.argv[3])
    idle = settled(pid)
    peers = [silent_reader(port)]
    one = settled(pid)
    peers += [silent_reader(port) for _ in range(count - 1)]
    everyone = settled(pid)
    for s in peers:
        s.close()
    time.sleep(3)
    closed = settled(pid)
    print(f"idle {idle} one {one} all {everyone} closed {closed}")


if __name__ == "__main__":
    main()
