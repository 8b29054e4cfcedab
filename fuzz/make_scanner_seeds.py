#!/usr/bin/env python3
"""Writes the worksheet parts of the given workbooks into a seed directory for
scanner_diff_fuzz: two control bytes (piece size, the event to stop at), then the sheet XML."""
import os
import sys
import zipfile

out = sys.argv[1]
os.makedirs(out, exist_ok=True)
for path in sys.argv[2:]:
    try:
        book = zipfile.ZipFile(path)
    except zipfile.BadZipFile:
        continue
    for name in book.namelist():
        if not (name.startswith("xl/worksheets/") and name.endswith(".xml")):
            continue
        xml = book.read(name)
        base = os.path.basename(path) + "-" + os.path.basename(name)
        for control in (b"\x06\x00", b"\x02\x10"):  # whole text; pieces of 17 bytes, stop at the 16th event
            with open(os.path.join(out, base + "-" + control.hex()), "wb") as f:
                f.write(control + xml)
