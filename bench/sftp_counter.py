#!/usr/bin/python3
"""An SFTP server that counts the requests it is sent: runs OpenSSH's sftp-server and passes its
input and output through, writing one line per request to LOG: the seconds since the epoch, the
request's name and its first path where it has one. Given to sshd as its sftp subsystem:

    Subsystem sftp /usr/bin/python3 /path/to/sftp_counter.py LOG
"""
import os
import struct
import subprocess
import sys
import time

NAMES = {
    1: "init", 3: "open", 4: "close", 5: "read", 6: "write", 7: "lstat", 8: "fstat", 9: "setstat",
    10: "fsetstat", 11: "opendir", 12: "readdir", 13: "remove", 14: "mkdir", 15: "rmdir", 16: "realpath",
    17: "stat", 18: "rename", 19: "readlink", 20: "symlink", 200: "extended",
}
# Requests whose first field after the request ID is a path.
WITH_PATH = {3, 7, 11, 13, 14, 15, 16, 17, 18, 19, 20}


def describe(packet):
    kind = packet[0]
    name = NAMES.get(kind, str(kind))
    if kind == 200 and len(packet) >= 9:
        (length,) = struct.unpack(">I", packet[5:9])
        name = "extended:" + packet[9:9 + length].decode("utf-8", "replace")
    elif kind in WITH_PATH and len(packet) >= 9:
        (length,) = struct.unpack(">I", packet[5:9])
        name += " " + packet[9:9 + length].decode("utf-8", "replace")
    return name


def main():
    log = open(sys.argv[1], "a", buffering=1)
    server = subprocess.Popen(["/usr/lib/openssh/sftp-server"], stdin=subprocess.PIPE, stdout=sys.stdout.fileno())
    source = sys.stdin.buffer.raw
    pending = b""
    while True:
        data = os.read(source.fileno(), 65536)
        if not data:
            break
        pending += data
        while len(pending) >= 5:
            (length,) = struct.unpack(">I", pending[:4])
            if len(pending) < 4 + length:
                break
            log.write("%.3f %s\n" % (time.time(), describe(pending[4:4 + length])))
            pending = pending[4 + length:]
        server.stdin.write(data)
        server.stdin.flush()
    server.stdin.close()
    server.wait()


if __name__ == "__main__":
    main()
