#!/usr/bin/env python3
"""A time server on loopback that answers every request with the kiss code
RATE, as a pool server answers a client that asks too often; it logs each
request it gets. Usage: kiss_server.py PORT LOG"""
import socket
import struct
import sys
import time

NTP_EPOCH_OFFSET = 2_208_988_800


def stamp(seconds):
    ntp = seconds + NTP_EPOCH_OFFSET
    return struct.pack("!II", int(ntp), int((ntp % 1) * 2**32))


def main():
    port, log_path = int(sys.argv[1]), sys.argv[2]
    server = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    server.bind(("127.0.0.1", port))
    with open(log_path, "a", buffering=1) as log:
        while True:
            request, peer = server.recvfrom(512)
            if len(request) < 48:
                continue
            log.write(f"{time.time():.3f} request from {peer[0]}\n")
            now = stamp(time.time())
            # Leap 0, version 4, mode 4 (server); stratum 0 with RATE is the kiss.
            header = bytes([0x24, 0, request[2], 0xEC]) + bytes(8) + b"RATE" + bytes(8)
            server.sendto(header + request[40:48] + now + now, peer)


if __name__ == "__main__":
    main()
