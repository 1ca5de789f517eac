#!/usr/bin/python3
"""The CSV, JSON and clipboard text of an archive image, read back by Python's
csv and json and compared with the archive view's texts as the scenarios'
oracle (zelt-expect) works them out, and with sample names, dates and the
formula guard computed here."""
import argparse
import csv
import datetime
import decimal
import io
import json
import os
import re
import subprocess
import sys

parser = argparse.ArgumentParser()
for option in ("--driver", "--archive-gen", "--expect", "--work"):
    parser.add_argument(option, required=True)
parser.add_argument("--journal-cli", help="zelt-journal: its exports of a journal filled by the driver")
args = parser.parse_args()
os.makedirs(args.work, exist_ok=True)
image = os.path.join(args.work, "archive.img")
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(*command):
    return subprocess.run(command, check=True, capture_output=True, text=True).stdout


# Plausible tests with empty slots and repeated numbers, then the hidden edges.
run(args.archive_gen, "-o", image, "--count", "40", "--empty", "3", "--duplicates", "2", "--seed", "7")
E = "65535"
edges = [  # slot, setup A, setup B, number, six measurements
    (50, "12", "00", "100", ["5000", "5000", "5000", E, E, E]),     # zero spread
    (51, "05", "80", "101", ["4000", E, "4100", "4200", E, "4300"]),  # n(n-1), gaps
    (52, "00", "40", "102", ["3000", E, E, E, E, E]),               # one measurement
    (53, "11", "30", "103", ["0", "0", E, E, E, E]),                # coefficient 0/0
    (54, "61", "0f", "104", ["2", "1", E, E, E, E]),                # rate index 6
    (55, "02", "00", "105", [E] * 6),                               # nothing taken
]
for slot, a, b, number, values in edges:
    run(args.expect, "put", image, str(slot), a, b, number, *values)

samples = {
    1: ("масло; партия 3", "плановая проверка"),
    2: ('проба "А"', ""),
    3: ("строка 1\nстрока 2", "примечание\r\nвторая строка"),
    4: ("Трансформаторное масло ГК", "Ёлка"),
    5: ("=HYPERLINK(\"http://x\";\"y\")", "+79991234567"),
    100: ("-5", "@SUM(A1)"),
    101: ("\tтаб в начале", "управляющий \x01 знак"),
}


def escape(text):
    return "".join({"\\": "\\\\", "\t": "\\t", "\n": "\\n", "\r": "\\r"}.get(c, c)
                   if ord(c) >= 0x20 or c in "\t\n\r" else "\\x%02x" % ord(c) for c in text)


samples_file = os.path.join(args.work, "samples.tsv")
with open(samples_file, "w", encoding="utf-8", newline="") as f:
    for number, (sample, note) in samples.items():
        f.write("%d\t%s\t%s\n" % (number, escape(sample), escape(note)))

out = os.path.join(args.work, "out")
os.makedirs(out, exist_ok=True)
journal = os.path.join(args.work, "journal.db")
for stale in (journal, journal + "-wal", journal + "-shm"):
    if os.path.exists(stale):
        os.remove(stale)
run(args.driver, "--archive", image, "--out", out, "--samples", samples_file,
    "--utc-offset", "180", "--serial", "SN-1", "--journal", journal, "--test-report", "100", "--norm", "3000")

# The numbers in the image, each once.
with open(image, "rb") as f:
    raw = f.read()
numbers = sorted({int.from_bytes(raw[16 * s + 2:16 * s + 4], "big") for s in range(2400)} - {0xFFFF})
check(len(numbers) == 40 - 3 - 2 + len(edges), "numbers in the image: %d" % len(numbers))

zone = datetime.timezone(datetime.timedelta(hours=3))


def expected(number):
    """Cells of the test as the window shows them, without units or padding."""
    view = json.loads(run(args.expect, "view", image, str(number)))
    strip = lambda t: t.replace(" кВ", "").strip() if t is not None else ""
    when = datetime.datetime.fromtimestamp(1714557600 + 61 * number, zone)
    sample, note = (safe(t) for t in samples.get(number, ("", "")))
    return {
        "number": "%05d" % number,
        "apparatus": "ZELT-12K, зав. № SN-1",
        "date": when.strftime("%d.%m.%Y %H:%M:%S"),
        "iso": when.isoformat(),
        "sample": sample,
        "note": note,
        "count": view["40122"],
        "interval": view["40123"].replace(" мин", ""),
        "delay": view["40124"],
        "rate": view["40125"] or "",
        "max": strip(view["40126"]),
        "formula": view["40127"],
        "values": [strip(view[str(40112 + k)]) for k in range(6)],
        "mean": strip(view["40119"]),
        "error": strip(view["40120"]),
        "coefficient": (view["40121"] or "").replace("%", "").strip(),
    }


def safe(text):
    """Every control character but tab and line breaks as U+FFFD, as in every export."""
    return "".join("\ufffd" if (ord(c) < 0x20 and c not in "\t\r\n") or 0x7F <= ord(c) <= 0x9F else c
                   for c in text)


def guard(text):
    return "'" + text if text[:1] in ("=", "+", "-", "@", "\t", "\r") else text


def cells(e, text):
    return [e["number"], text(e["apparatus"]), e["date"], text(e["sample"]), text(e["note"]), e["count"], e["interval"],
            e["delay"], e["rate"], e["max"], e["formula"], *e["values"], e["mean"], e["error"],
            e["coefficient"], *LAB_NOT_ASSIGNED]


# Object, method, operator, temperature, verdict, validity: no test here is assigned to the lab.
LAB_NOT_ASSIGNED = [""] * 6


want = [expected(n) for n in numbers]

# CSV: BOM, ';', CRLF outside quoted fields, one row per test after the header.
with open(os.path.join(out, "export.csv"), "rb") as f:
    csv_bytes = f.read()
check(csv_bytes.startswith(b"\xef\xbb\xbf"), "the CSV starts with a byte order mark")
text = csv_bytes.decode("utf-8-sig")
outside_quotes = re.sub(r'"(?:[^"]|"")*"', "", text)
check(outside_quotes.count("\n") == outside_quotes.count("\r\n") == len(numbers) + 1,
      "rows end with CRLF and quoted fields hold the line breaks")
rows = list(csv.reader(io.StringIO(text, newline=""), delimiter=";"))
check(len(rows) == len(numbers) + 1, "CSV rows: %d" % len(rows))
check(rows[0][0] == "Испытание №" and rows[0][19] == "Коэфф. вариации, %" and
      rows[0][20:] == ["Объект", "Методика", "Оператор", "Температура, °C", "Заключение", "Достоверность"],
      "CSV header %r" % rows[0])
for row, e in zip(rows[1:], want):
    check(row == cells(e, guard), "CSV row of %s:\n got  %r\n want %r" % (e["number"], row, cells(e, guard)))

# JSON: numbers as numbers in kV, null where not taken or not defined.
with open(os.path.join(out, "export.json"), encoding="utf-8") as f:
    objects = json.load(f, parse_float=decimal.Decimal)
check(len(objects) == len(numbers), "JSON objects: %d" % len(objects))


def kv(text):
    return decimal.Decimal(text.replace(",", ".")) if text else None


for o, e in zip(objects, want):
    p = o["parameters"]
    got = [o["apparatus"], o["serial"], o["number"], o["firstSeen"], o["sample"], o["note"], p["count"],
           p["intervalMinutes"], p["delay"], p["rateKvPerSecond"], p["maxVoltageKv"], p["formula"],
           o["measurementsKv"], o["meanKv"], o["errorKv"], o["coefficientPercent"],
           [o[k] for k in ("object", "method", "operator", "temperatureC", "verdict", "valid")]]
    wanted = ["ZELT-12K", "SN-1", int(e["number"]), e["iso"], e["sample"], e["note"], int(e["count"]),
              int(e["interval"]), e["delay"] == "да", kv(e["rate"].replace(" кВ/сек", "")), int(e["max"]),
              "n(n-1)" if e["formula"] == "n( n-1 )" else "n-1", [kv(v) for v in e["values"]],
              kv(e["mean"]), kv(e["error"]), int(e["coefficient"]) if e["coefficient"] else None, [None] * 6]
    check(got == wanted, "JSON of %s:\n got  %r\n want %r" % (e["number"], got, wanted))
    check(all(isinstance(v, (decimal.Decimal, type(None))) for v in o["measurementsKv"]),
          "measurements of %s are numbers" % e["number"])

# Clipboard: tab-separated, the CSV's guard, tabs and line breaks in a cell as spaces.
with open(os.path.join(out, "clipboard.txt"), "rb") as f:
    lines = f.read().decode("utf-8").split("\r\n")
check(lines[-1] == "" and len(lines) == len(numbers) + 2, "clipboard lines: %d" % len(lines))
flat = lambda t: re.sub(r"[\t\r\n]", " ", guard(t))
for line, e in zip(lines[1:], want):
    check(line.split("\t") == cells(e, flat), "clipboard row of %s: %r" % (e["number"], line))

# The edges really are in the exports (the oracle agrees on their texts).
edge_rows = {r[0]: r for r in rows[1:]}
check(edge_rows["00100"][17:20] == ["50,00", "0,00", "0"], "zero spread: %r" % edge_rows["00100"][17:20])
check(edge_rows["00102"][17:20] == ["", "", ""], "one measurement: no statistics")
check(edge_rows["00103"][19] == "", "all zero: no coefficient")
check(edge_rows["00101"][10] == "n( n-1 )", "formula n(n-1)")
check(edge_rows["00005"][3].startswith("'="), "the formula guard")

if args.journal_cli:
    # zelt-journal reads the journal the driver filled through the journal's
    # API and must give the very bytes checked above; the time zone is +03:00.
    env = dict(os.environ, TZ="UTC-03:00", ZELT_JOURNAL="off")  # --journal wins over it
    def cli(*options):
        return subprocess.run((args.journal_cli,) + options, env=env, capture_output=True, cwd=args.work)
    def read(path):
        with open(path, "rb") as f:
            return f.read()
    # A record with no measurement (test 105) is no test in the journal: the
    # journal's exports are the checked ones without it.
    unmeasured = [number for _, _, _, number, values in edges if all(v == E for v in values)]
    csv_lines = read(os.path.join(out, "export.csv")).split(b"\r\n")
    journal_csv = b"\r\n".join(l for l in csv_lines if not any(l.startswith(b"%05d;" % int(n)) for n in unmeasured))
    journal_json = [o for o in json.loads(read(os.path.join(out, "export.json"))) if str(o["number"]) not in unmeasured]
    got = cli("export", "--format", "csv", "--journal", journal)
    check(got.returncode == 0 and got.stdout == journal_csv,
          "zelt-journal export csv differs from the checked export (%d: %s)" % (got.returncode, got.stderr))
    got = cli("export", "--format", "json", "--journal", journal)
    check(got.returncode == 0 and json.loads(got.stdout) == journal_json,
          "zelt-journal export json differs from the checked export (%d: %s)" % (got.returncode, got.stderr))
    target = os.path.join(args.work, "cli-export.json")
    got = cli("export", "--format", "json", "--journal", journal, "--out", target)
    check(got.returncode == 0 and json.loads(read(target)) == journal_json,
          "zelt-journal --out")
    protocol = read(os.path.join(out, "Протокол 00100.html"))
    got = cli("protocol", "100", "--journal", journal, "--norm", "30,0")
    check(got.returncode == 0 and got.stdout == protocol, "zelt-journal protocol 100 (%s)" % got.stderr)
    # Bad input: a journal that is not there is not made; an output that
    # cannot be written leaves nothing; no test; a norm that is no voltage.
    missing = os.path.join(args.work, "no-journal.db")
    got = cli("export", "--format", "csv", "--journal", missing)
    check(got.returncode == 1 and not os.path.exists(missing), "missing journal: %d" % got.returncode)
    got = cli("export", "--format", "csv", "--journal", journal, "--out", os.path.join(args.work, "no-dir", "x.csv"))
    check(got.returncode == 1 and "Не удалось записать файл" in got.stderr.decode()
          and not os.path.exists(os.path.join(args.work, "no-dir")), "unwritable --out: %r" % got.stderr)
    check(cli("protocol", "4242", "--journal", journal).returncode == 3, "no test 4242")
    check(cli("protocol", "100", "--journal", journal, "--norm", "тридцать").returncode == 2, "a bad norm")
    # A second apparatus with the same numbers: the number alone is ambiguous.
    os.makedirs(os.path.join(args.work, "out2"), exist_ok=True)
    run(args.driver, "--archive", image, "--out", os.path.join(args.work, "out2"), "--serial", "SN-2",
        "--journal", journal)
    # In the export the apparatus column tells their rows apart.
    got = cli("export", "--format", "csv", "--journal", journal)
    both = list(csv.reader(io.StringIO(got.stdout.decode("utf-8-sig"), newline=""), delimiter=";"))[1:]
    keys = [(r[0], r[1]) for r in both]
    check(len(both) == 2 * (len(numbers) - len(unmeasured)) and len(set(keys)) == len(keys)
          and {r[1] for r in both} == {"ZELT-12K, зав. № SN-1", "ZELT-12K, зав. № SN-2"},
          "two apparatuses in one CSV: %d rows, %d distinct" % (len(both), len(set(keys))))
    got = cli("protocol", "100", "--journal", journal)
    check(got.returncode == 3 and b'--serial "SN-2"' in got.stderr and got.stdout == b"", "two apparatuses: %r" % got.stderr)
    got = cli("protocol", "100", "--journal", journal, "--serial", "SN-1", "--norm", "30")
    check(got.returncode == 0 and got.stdout == protocol, "--serial chooses")

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok: %d tests read back from CSV, JSON and clipboard text" % len(numbers))
