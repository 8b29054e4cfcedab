#!/usr/bin/env python3
"""The libraries' layers as their includes show them: each layer of the store includes only the
layers below it and the public headers, the facade is included by nobody below it, the workbook
library includes neither the store nor the window, and no header includes itself through others."""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1])
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)

# The store's private layers, lowest first.
STORE_LAYERS = ["os", "errors", "folder", "lease", "records", "save", "sync", "journal", "change"]
FACADE = "store/record_store.h"

failures = []


def includes(path):
    return include.findall(path.read_text(encoding="utf-8"))


def store_rank(path):
    """The layer of a file of the store: its folder's place, the facade's source above them all,
    the public headers below them all."""
    relative = path.relative_to(root / "store")
    top = relative.parts[0]
    if top == "include":
        return -1
    if top in STORE_LAYERS:
        return STORE_LAYERS.index(top)
    return len(STORE_LAYERS)


for path in sorted((root / "store").rglob("*")):
    if path.suffix not in (".h", ".cpp"):
        continue
    rank = store_rank(path)
    for name in includes(path):
        first = name.split("/")[0]
        if first == "xlsx":
            continue
        if name == FACADE and rank < len(STORE_LAYERS) and not path.name == "record_store.h":
            failures.append(f"{path.relative_to(root)}: includes the facade {name}")
        elif first == "store":
            continue
        elif first in STORE_LAYERS:
            if rank == -1:
                failures.append(f"{path.relative_to(root)}: a public header includes the private {name}")
            elif STORE_LAYERS.index(first) > rank:
                failures.append(f"{path.relative_to(root)}: includes {name}, a layer above its own")
        else:
            failures.append(f"{path.relative_to(root)}: includes {name}, outside the store")

for path in sorted((root / "xlsx").rglob("*")):
    if path.suffix in (".h", ".cpp"):
        for name in includes(path):
            if name.split("/")[0] in ("store", "ui") or name.split("/")[0] in STORE_LAYERS:
                failures.append(f"{path.relative_to(root)}: the workbook library includes {name}")

for path in sorted((root / "ui").rglob("*")):
    if path.suffix in (".h", ".cpp"):
        for name in includes(path):
            if name.split("/")[0] in STORE_LAYERS:
                failures.append(f"{path.relative_to(root)}: the window includes the store's private {name}")


def resolve(name, source):
    """The file an include names, looked for where the build looks for it."""
    for base in (source.parent, root, root / "store", root / "store" / "include", root / "xlsx" / "include",
                 root / "xlsx" / "src"):
        candidate = base / name
        if candidate.is_file():
            return candidate.resolve()
    return None


headers = {}
for library in ("store", "xlsx", "ui"):
    for path in (root / library).rglob("*.h"):
        headers[path.resolve()] = [r for r in (resolve(n, path) for n in includes(path)) if r]


def find_loop(start):
    stack = [(start, [start])]
    seen = set()
    while stack:
        node, trail = stack.pop()
        for nxt in headers.get(node, []):
            if nxt == start:
                return trail + [nxt]
            if nxt not in seen:
                seen.add(nxt)
                stack.append((nxt, trail + [nxt]))
    return None


for header in sorted(headers):
    loop = find_loop(header)
    if loop:
        failures.append("include loop: " + " -> ".join(str(p.relative_to(root.resolve())) for p in loop))

for failure in failures:
    print(failure)
print(f"{0 if failures else 1} passed, {1 if failures else 0} failed")
sys.exit(1 if failures else 0)
