#!/usr/bin/env python3
"""An NTS key exchange server that misbehaves on purpose, for the tests.

  hostile_ke_server.py --mode MODE --port PORT --cert CRT --key KEY --log FILE [--address A]

Listens on A (127.0.0.1 unless told) and PORT with TLS 1.3 and ALPN ntske/1,
and writes one line to FILE for each connection it takes, with the time it
came in milliseconds since 1970. MODE is one of:

  drip        answers a complete, valid exchange, one byte a second
  unresolved  answers at once, naming an NTP server no one can look up
  silent      takes the TCP connection and never says a word, TLS or other
  named-silent
              answers at once, naming as the NTP server other.quorvel.test on
              port 9, where nothing answers

It runs until it is ended by its PID.
"""
import argparse
import socket
import ssl
import struct
import threading
import time

UNRESOLVED_NAME = b"nowhere.quorvel.test"
SILENT_NAME = b"other.quorvel.test"
SILENT_PORT = 9


def record(kind, body, critical=False):
    return struct.pack("!HH", kind | (0x8000 if critical else 0), len(body)) + body


def answer(mode):
    records = record(1, struct.pack("!H", 0), critical=True)  # NTPv4
    records += record(4, struct.pack("!H", 15))  # AEAD_AES_SIV_CMAC_256
    if mode == "unresolved":
        records += record(6, UNRESOLVED_NAME)
    if mode == "named-silent":
        records += record(6, SILENT_NAME)
        records += record(7, struct.pack("!H", SILENT_PORT))
    for i in range(8):
        records += record(5, bytes([i]) * 64)
    return records + record(0, b"", critical=True)


def read_request(tls):
    # The client's request is three small records; its end is what matters.
    received = b""
    while not received.endswith(b"\x80\x00\x00\x00"):
        chunk = tls.recv(4096)
        if not chunk:
            return False
        received += chunk
    return True


def serve(connection, mode, context):
    try:
        if mode == "silent":
            while connection.recv(4096):
                pass
            return
        with context.wrap_socket(connection, server_side=True) as tls:
            if not read_request(tls):
                return
            data = answer(mode)
            if mode == "drip":
                for i in range(len(data)):
                    tls.sendall(data[i : i + 1])
                    time.sleep(1)
            else:
                tls.sendall(data)
            # The client closes once it has what it needs.
            while tls.recv(4096):
                pass
    except (OSError, ssl.SSLError):
        pass
    finally:
        connection.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--mode", required=True, choices=["drip", "unresolved", "silent", "named-silent"])
    parser.add_argument("--port", type=int, required=True)
    parser.add_argument("--address", default="127.0.0.1")
    parser.add_argument("--cert", required=True)
    parser.add_argument("--key", required=True)
    parser.add_argument("--log", required=True)
    args = parser.parse_args()

    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.minimum_version = ssl.TLSVersion.TLSv1_3
    context.set_alpn_protocols(["ntske/1"])
    context.load_cert_chain(args.cert, args.key)

    family = socket.AF_INET6 if ":" in args.address else socket.AF_INET
    listener = socket.socket(family, socket.SOCK_STREAM)
    listener.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
    listener.bind((args.address, args.port))
    listener.listen(16)
    with open(args.log, "a", buffering=1) as log:
        while True:
            connection, peer = listener.accept()
            log.write(f"connection from {peer[0]} mode={args.mode} at_ms={int(time.time() * 1000)}\n")
            threading.Thread(target=serve, args=(connection, args.mode, context),
                             daemon=True).start()


if __name__ == "__main__":
    main()
