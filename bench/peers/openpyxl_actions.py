"""openpyxl's side of bench/peers.sh: the four actions through openpyxl's ordinary API.

    python3 openpyxl_actions.py WORKBOOK N LAST_ID REPS

Checks each action once on a fresh copy of WORKBOOK, then prints "action median_ms" lines.
Every repetition starts from a fresh copy; only the action itself is timed.
"""
import os
import random
import shutil
import statistics
import sys
import tempfile
import time
import warnings

import openpyxl

# The benchmark workbook names no default cell style; openpyxl supplies its own and says so.
warnings.filterwarnings("ignore", "Workbook contains no default style", UserWarning)

NEW_RECORD = ["2026-12-24", None, "山田 太郎", "東京都", "千代田区", "男性", "0312345678"]
CHANGED_RECORD = ["2026-12-24", None, "更新", "大阪府", "大阪市", "女性", "0600000000"]


def text(value):
    return "None" if value is None else str(value)


def register(path):
    wb = openpyxl.load_workbook(path)
    ws = wb.active
    used = {text(v) for (v,) in ws.iter_rows(min_row=2, min_col=2, max_col=2, values_only=True)}
    free = [i for i in range(100, 1000) if str(i) not in used]
    id_no = random.choice(free)
    ws.append([NEW_RECORD[0], id_no] + NEW_RECORD[2:])
    wb.save(path)
    return id_no


def search(path, search_id):
    wb = openpyxl.load_workbook(path, read_only=True)
    try:
        for number, row in enumerate(wb.active.iter_rows(values_only=True), start=1):
            if len(row) > 1 and text(row[1]) == search_id:
                return number, [text(v) for v in row]
        return None
    finally:
        wb.close()


def update(path, search_id):
    wb = openpyxl.load_workbook(path)
    ws = wb.active
    for row in ws.iter_rows(min_row=2):
        if text(row[1].value) == search_id:
            for column, value in enumerate(CHANGED_RECORD):
                if column != 1:
                    row[column].value = value
            wb.save(path)
            return True
    return False


def list_all(path):
    wb = openpyxl.load_workbook(path, read_only=True)
    try:
        return "".join("\t".join(text(v) for v in row) + "\n" for row in wb.active.iter_rows(values_only=True))
    finally:
        wb.close()


def check(pristine, copy, n, last_id):
    def fresh():
        shutil.copyfile(pristine, copy)
        return copy

    def rows(path):
        return list(openpyxl.load_workbook(path).active.iter_rows(values_only=True))

    assert search(fresh(), "999") is None, "999 found"
    first = search(copy, "100")
    assert first is not None and first[0] == 2, "100 not found at row 2"
    id_no = register(fresh())
    after = rows(copy)
    assert len(after) == n + 2 and after[-1][1] == id_no and after[-1][2] == NEW_RECORD[2], "register did not add one row"
    # The IDs cycle, so the last record's ID first appears higher up: that row is the one changed.
    before = rows(fresh())
    target = next(i for i in range(1, len(before)) if text(before[i][1]) == last_id)
    assert update(copy, last_id), "no record to update"
    after = rows(copy)
    neighbour = target + 1 if target + 1 < len(after) else target - 1
    assert len(after) == n + 1 and text(after[target][1]) == last_id and after[target][2] == CHANGED_RECORD[2] \
        and after[neighbour][2] != CHANGED_RECORD[2], "update changed the wrong row"
    assert list_all(fresh()).count("\n") == n + 1, "listing has the wrong number of lines"


def timed(pristine, copy, reps, action):
    times = []
    for _ in range(reps):
        shutil.copyfile(pristine, copy)
        start = time.perf_counter()
        action(copy)
        times.append((time.perf_counter() - start) * 1000)
    return statistics.median(times)


def main():
    pristine, n, last_id, reps = sys.argv[1], int(sys.argv[2]), sys.argv[3], int(sys.argv[4])
    with tempfile.TemporaryDirectory(prefix="meibo-peers-") as work:
        copy = os.path.join(work, "data.xlsx")
        check(pristine, copy, n, last_id)
        print(f"register {timed(pristine, copy, reps, register):.3f}")
        print(f"search {timed(pristine, copy, reps, lambda p: search(p, '999')):.3f}")
        print(f"update {timed(pristine, copy, reps, lambda p: update(p, last_id)):.3f}")
        print(f"list {timed(pristine, copy, reps, list_all):.3f}")


if __name__ == "__main__":
    main()
