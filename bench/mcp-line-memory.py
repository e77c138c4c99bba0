#!/usr/bin/env python3
# Feeds varnolt-mcp one standard-input line a kilobyte under its line bound (136 MiB), a ping whose
# params hold one long string, and prints for each kind of string the server's peak resident
# memory (VmHWM, started afresh through clear_refs once the server has answered a first ping)
# above what it held before, over the line's size, and the time from the line's first byte
# written to its answer read.
#   bench/mcp-line-memory.py path/to/varnolt-mcp [rounds]   (default 3)
# Each round starts a fresh server per kind; the kinds run alternated, one round after another.
# Printed per kind: the peak's rise in MiB and over the line, and the median time.
import os
import statistics
import subprocess
import sys
import tempfile
import time

BOUND = 136 * 1024 * 1024

# The string's text as it stands in JSON, repeated to fill the line.
KINDS = [
    ("plain", b"x"),
    ("only escapes", rb"\u00e5\"\\\/\uD83D\uDE00\u0041"),
    ("text and escapes", rb"Kontorsmaterial till kontoret 2025 \u00e5\"\\\/\uD83D\uDE00"),
    ("an escape per KiB", b"x" * 1018 + rb"\u00e5"),
]


def peak_memory(pid):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith("VmHWM:"):
                return int(line.split()[1]) * 1024
    raise RuntimeError("no VmHWM")


def line_of(piece):
    head = b'{"jsonrpc":"2.0","id":1,"method":"ping","params":{"x":"'
    tail = b'"}}\n'
    size = BOUND - 1024 - len(head) - len(tail)
    text = piece * (size // len(piece))
    return head + text + b"x" * (size - len(text)) + tail


def measure(program, env, line):
    server = subprocess.Popen([program], stdin=subprocess.PIPE, stdout=subprocess.PIPE, env=env)
    server.stdin.write(b'{"jsonrpc":"2.0","id":0,"method":"ping"}\n')
    server.stdin.flush()
    server.stdout.readline()
    with open(f"/proc/{server.pid}/clear_refs", "w") as clear:
        clear.write("5")
    before = peak_memory(server.pid)
    start = time.monotonic()
    server.stdin.write(line)
    server.stdin.flush()
    answer = server.stdout.readline()
    seconds = time.monotonic() - start
    rise = peak_memory(server.pid) - before
    server.stdin.close()
    server.wait()
    if answer != b'{"id":1,"jsonrpc":"2.0","result":{}}\n':
        raise RuntimeError(f"unexpected answer {answer[:200]!r}")
    return rise, seconds


def main():
    program = sys.argv[1]
    rounds = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    lines = {name: line_of(piece) for name, piece in KINDS}
    results = {name: [] for name, _ in KINDS}
    with tempfile.TemporaryDirectory() as data:
        env = dict(os.environ, VARNOLT_DATA_DIRECTORY=data, HOME=data, XDG_RUNTIME_DIR=data)
        for _ in range(rounds):
            for name, _ in KINDS:
                results[name].append(measure(program, env, lines[name]))
    for name, _ in KINDS:
        rise = max(r for r, _ in results[name])
        size = len(lines[name])
        seconds = statistics.median(s for _, s in results[name])
        print(f"{name}: {size / 2**20:.1f} MiB line, peak +{rise / 2**20:.0f} MiB "
              f"({rise / size:.2f} x), {seconds:.2f} s median of {rounds}")


main()
