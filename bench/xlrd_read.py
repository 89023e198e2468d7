#!/usr/bin/python3
# The xlrd side of scripts/bench: opens a workbook and reads the value of every cell of every sheet.
import sys

import xlrd

book = xlrd.open_workbook(sys.argv[1])
count = 0
for sheet in book.sheets():
    for row in range(sheet.nrows):
        for value in sheet.row_values(row):
            count += 1
print(count)
