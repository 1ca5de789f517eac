#!/usr/bin/python3
"""What the journal window's ways out wrote under Wine, read back by Python's
csv and json and compared with the scenario's oracle: the window's expected
rows (zelt-expect journal, the sample names filled in) and the archive view's
texts of each test (zelt-expect view).

  journal_out_check.py --expect ZELT_EXPECT --image IMAGE --rows EXPECTED.json
                       --apparatus TEXT clipboard FILE NUMBER
                                       | csv FILE NUMBERS | json FILE NUMBERS

clipboard: FILE holds the probe's JSON string, the header and test NUMBER.
csv, json: the rows in the order NUMBERS (as the window shows them, blank
separated).  Prints what differs and exits 1; prints "ok ..." otherwise."""
import argparse
import csv
import datetime
import decimal
import io
import json
import subprocess
import sys

parser = argparse.ArgumentParser()
for option in ("--expect", "--image", "--rows", "--apparatus"):
    parser.add_argument(option, required=True)
parser.add_argument("what", choices=("clipboard", "csv", "json"))
parser.add_argument("file")
parser.add_argument("numbers")
args = parser.parse_args()

with open(args.rows, encoding="utf-8") as f:
    window_rows = {row[0]: row for row in json.load(f)}


def expected(number):
    """The test's cells as the exports write them, without units or padding."""
    row = window_rows[number]
    view = json.loads(subprocess.run([args.expect, "view", args.image, str(int(number))],
                                     check=True, capture_output=True, text=True).stdout)
    strip = lambda t: t.replace(" кВ", "").strip() if t is not None else ""
    # The window says what its time is ("Загружено"); the exports' column is the time alone.
    when = row[1].removeprefix("Загружено ")
    return [number, args.apparatus, when, row[2], "", view["40122"], view["40123"].replace(" мин", ""),
            view["40124"], view["40125"] or "", strip(view["40126"]), view["40127"],
            *[strip(view[str(40112 + k)]) for k in range(6)], strip(view["40119"]), strip(view["40120"]),
            (view["40121"] or "").replace("%", "").strip(), *LAB_NOT_ASSIGNED]


# The lab's columns (object, method, operator, temperature, verdict, validity):
# the scenario assigns no test to the lab.
LAB_COLUMNS = ["Объект", "Методика", "Оператор", "Температура, °C", "Заключение", "Достоверность"]
LAB_NOT_ASSIGNED = [""] * len(LAB_COLUMNS)
LAB_KEYS = ("object", "method", "operator", "temperatureC", "verdict", "valid")


def report(faults, what):
    if faults:
        print("\n".join(faults))
        sys.exit(1)
    print("ok: " + what)
    sys.exit(0)


numbers = args.numbers.split()
faults = []
if args.what == "clipboard":
    with open(args.file, encoding="utf-8") as f:
        text = json.load(f)
    lines = (text or "").split("\r\n")
    if len(lines) != 3 or lines[2] != "":
        report(["the clipboard holds %r, not a header and one row" % text], "")
    header = lines[0].split("\t")
    if header[:3] != ["Испытание №", "Аппарат", "Дата и время"] or header[20:] != LAB_COLUMNS:
        faults.append("clipboard header %r" % header)
    got, want = lines[1].split("\t"), expected(numbers[0])
    if got != want:
        faults.append("clipboard row:\n got  %r\n want %r" % (got, want))
    report(faults, "the clipboard holds test %s as the oracle has it" % numbers[0])

with open(args.file, "rb") as f:
    data = f.read()
if args.what == "csv":
    if not data.startswith(b"\xef\xbb\xbf"):
        faults.append("no byte order mark")
    rows = list(csv.reader(io.StringIO(data.decode("utf-8-sig"), newline=""), delimiter=";"))
    if rows[0][20:] != LAB_COLUMNS:
        faults.append("CSV header %r" % rows[0])
    if [r[0] for r in rows[1:]] != numbers:
        faults.append("CSV rows %r, not %r" % ([r[0] for r in rows[1:]], numbers))
    for row in rows[1:]:
        if row[0] in window_rows and row != expected(row[0]):
            faults.append("CSV row of %s:\n got  %r\n want %r" % (row[0], row, expected(row[0])))
    report(faults, "%d CSV rows as the oracle has them" % (len(rows) - 1))

objects = json.loads(data.decode("utf-8"), parse_float=decimal.Decimal)
if ["%05d" % o["number"] for o in objects] != numbers:
    faults.append("JSON objects %r, not %r" % ([o["number"] for o in objects], numbers))
kv = lambda t: decimal.Decimal(t.replace(",", ".")) if t else None
for o in objects:
    e = expected("%05d" % o["number"])
    local = datetime.datetime.strptime(e[2], "%d.%m.%Y %H:%M:%S").isoformat()
    product, _, serial = args.apparatus.partition(", зав. № ")
    p = o["parameters"]
    got = [o["apparatus"], o["serial"], (o["firstSeen"] or "")[:19], o["sample"], o["note"], p["count"],
           p["intervalMinutes"], p["delay"], p["maxVoltageKv"], o["measurementsKv"], o["meanKv"], o["errorKv"],
           o["coefficientPercent"], [o[k] for k in LAB_KEYS]]
    want = [product, serial or None, local, e[3], "", int(e[5]), int(e[6]), e[7] == "да", int(e[9]),
            [kv(v) for v in e[11:17]], kv(e[17]), kv(e[18]), int(e[19]) if e[19] else None, [None] * len(LAB_KEYS)]
    if got != want:
        faults.append("JSON of %s:\n got  %r\n want %r" % (e[0], got, want))
report(faults, "%d JSON objects as the oracle has them" % len(objects))
