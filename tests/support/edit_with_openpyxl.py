#!/usr/bin/python3
"""Changes a workbook's active sheet with openpyxl, as another program would between two actions.

Usage: edit_with_openpyxl.py WORKBOOK < EDITS
Each line of EDITS is one edit, its words separated by tabs:
  set CELL VALUE       puts VALUE into CELL (digits alone as a number)
  swap CELL CELL       exchanges the values of two cells
  sort COLUMNS         sorts rows 2 to the last by the first of COLUMNS ("C:G"), moving only COLUMNS
  delete ROW           deletes the row, moving those below it up
  append VALUE...      adds a row below the last one, from column A
"""
import sys

import openpyxl
from openpyxl.utils import column_index_from_string


def value_of(text):
    return int(text) if text.isdigit() else text


def sort(sheet, columns):
    first, last = (column_index_from_string(c) for c in columns.split(":"))
    rows = [[sheet.cell(r, c).value for c in range(first, last + 1)] for r in range(2, sheet.max_row + 1)]
    rows.sort(key=lambda row: str(row[0]))
    for r, row in enumerate(rows, start=2):
        for c, value in enumerate(row, start=first):
            sheet.cell(r, c).value = value


def main():
    path = sys.argv[1]
    book = openpyxl.load_workbook(path)
    sheet = book.active
    for line in sys.stdin.read().splitlines():
        op, *args = line.split("\t")
        if op == "set":
            sheet[args[0]] = value_of(args[1])
        elif op == "swap":
            sheet[args[0]].value, sheet[args[1]].value = sheet[args[1]].value, sheet[args[0]].value
        elif op == "sort":
            sort(sheet, args[0])
        elif op == "delete":
            sheet.delete_rows(int(args[0]))
        elif op == "append":
            sheet.append([value_of(a) for a in args])
        else:
            sys.exit("unknown edit: " + op)
    book.save(path)


if __name__ == "__main__":
    main()
