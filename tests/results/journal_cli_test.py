#!/usr/bin/python3
"""zelt-journal run as a user runs it, against real SQLite journals filled by
the journal's own code: test numbers as the program shows them, every exit
code with its message, the default journal, several rows of one number, an
object's history over a range of dates, and the --out targets it must write
or refuse."""
import argparse
import json
import os
import shutil
import sqlite3
import stat
import subprocess
import sys
import time

parser = argparse.ArgumentParser()
for option in ("--journal-cli", "--driver", "--archive-gen", "--expect", "--work"):
    parser.add_argument(option, required=True)
args = parser.parse_args()
for name in ("journal_cli", "driver", "archive_gen", "expect", "work"):
    setattr(args, name, os.path.abspath(getattr(args, name)))
work = args.work
shutil.rmtree(work, ignore_errors=True)
os.makedirs(work)
failures = []


def check(condition, what):
    if not condition:
        failures.append(what)


def run(*command):
    subprocess.run(command, check=True, capture_output=True)


# Tests whose numbers a parser reading leading zeros as octal mistakes for
# others: 00010 (octal 8), 01234 (octal 668), 00019 (no octal number).
image = os.path.join(work, "archive.img")
run(args.archive_gen, "-o", image, "--count", "5", "--seed", "11")
for slot, number in enumerate((8, 10, 19, 668, 1234, 100), start=20):
    run(args.expect, "put", image, str(slot), "00", "00", str(number), str(1000 + number), "2000",
        "65535", "65535", "65535", "65535")
journal = os.path.join(work, "journal.db")
for fill in ("fill-1", "fill-2"):
    os.makedirs(os.path.join(work, fill))
run(args.driver, "--archive", image, "--out", os.path.join(work, "fill-1"), "--serial", "SN-1",
    "--journal", journal)
# Test 100 of a second apparatus, seen a day later: two rows of number 100.
run(args.driver, "--archive", image, "--out", os.path.join(work, "fill-2"), "--serial", "SN-2",
    "--journal", journal)
with sqlite3.connect(journal) as db:
    db.execute("DELETE FROM tests WHERE serial = 'SN-2' AND test_number != 100")
    db.execute("UPDATE tests SET first_seen = first_seen + 86400 WHERE serial = 'SN-2'")
    row_sn2 = db.execute("SELECT rowid FROM tests WHERE serial = 'SN-2'").fetchone()[0]
    first_sn1 = db.execute("SELECT first_seen FROM tests WHERE serial = 'SN-1' AND test_number = 100").fetchone()[0]
db.close()
seen_sn1 = time.strftime("%d.%m.%Y %H:%M:%S", time.gmtime(first_sn1))

base_env = {k: v for k, v in os.environ.items() if k not in ("ZELT_JOURNAL", "XDG_DATA_HOME", "LOCALAPPDATA")}
base_env.update(TZ="UTC", HOME=os.path.join(work, "home"))
os.makedirs(base_env["HOME"])


def cli(*options, env=None, cwd=work, user=None):
    command = (args.journal_cli,) + options
    if user:
        command = ("setpriv", "--reuid=" + user, "--regid=nogroup", "--clear-groups") + command
    return subprocess.run(command, env=env or base_env, cwd=cwd, capture_output=True, timeout=60)


def text(stream):
    return stream.decode("utf-8", "replace")


J = ("--journal", journal)

# Numbers, exit codes and messages: (arguments, exit code, in stdout, in stderr).
cases = [
    (("protocol", "00010") + J, 0, "Протокол испытания № 00010", ""),
    (("protocol", "10") + J, 0, "Протокол испытания № 00010", ""),
    (("protocol", "0000000010") + J, 0, "Протокол испытания № 00010", ""),
    (("protocol", "01234") + J, 0, "Протокол испытания № 01234", ""),
    (("protocol", "00019") + J, 0, "Протокол испытания № 00019", ""),
    (("protocol", "00008") + J, 0, "Протокол испытания № 00008", ""),
    (("protocol", "65534") + J, 3, "", "нет испытания 65534"),
    (("protocol", "65535") + J, 2, "", "от 0 до 65534"),
    (("protocol", "99999999999") + J, 2, "", "от 0 до 65534"),
    (("protocol", "0x10") + J, 2, "", "«0x10» — не номер испытания"),
    (("protocol", "1e3") + J, 2, "", "не номер испытания"),
    (("protocol", "+10") + J, 2, "", "не номер испытания"),
    (("protocol",) + J + ("--", "-1"), 2, "", "«-1» — не номер испытания"),
    (("protocol",) + J + ("--", "00010"), 0, "Протокол испытания № 00010", ""),
    (("protocol", "") + J, 2, "", "не номер испытания"),
    (("protocol", "10", "--norm", "1000") + J, 2, "", "от 0 до 999,99 кВ"),
    (("protocol", "10", "--norm", "тридцать") + J, 2, "", "--norm тридцать"),
    (("protocol", "10") + J + ("--norm",), 2, "", "у параметра --norm нет значения"),
    (("protocol", "10", "11") + J, 2, "", "неизвестный аргумент «11»"),
    (("protocol",) + J, 2, "", "укажите номер испытания"),
    ((), 2, "", "укажите команду"),
    (("import",), 2, "", "неизвестная команда «import»"),
    (("export", "--format", "xml") + J, 2, "", "допустимы csv и json"),
    (("export", "--bogus") + J, 2, "", "неизвестный аргумент «--bogus»"),
    (("export", "--out"), 2, "", "нет значения"),
    (("--help",), 0, "Коды завершения", ""),
    (("export", "--journal", os.path.join(work, "none.db")), 1, "", "нет файла журнала «" + work),
    # Several rows of one number: listed, nothing written, until one is chosen.
    (("protocol", "100") + J, 3, "", "--row %d: загружено" % row_sn2),
    (("protocol", "100", "--row", str(row_sn2)) + J, 0, "Аппарат: ZELT-12K, зав. № SN-2", ""),
    (("protocol", "100", "--first-seen", seen_sn1) + J, 0, "Аппарат: ZELT-12K, зав. № SN-1", ""),
    (("protocol", "100", "--serial", "SN-1") + J, 0, "Аппарат: ZELT-12K, зав. № SN-1", ""),
    (("protocol", "100", "--row", "999999") + J, 3, "", "нет испытания 00100 с такими"),
    (("protocol", "100", "--row", "x") + J, 2, "", "--row x"),
]
for options, code, out, err in cases:
    got = cli(*options)
    what = "zelt-journal %s" % " ".join(options).replace(work, "WORK")
    check(got.returncode == code, "%s: exit %d, not %d (%s)" % (what, got.returncode, code, text(got.stderr)))
    check(out in text(got.stdout), "%s: stdout lacks %r" % (what, out))
    check(err in text(got.stderr), "%s: stderr lacks %r: %s" % (what, err, text(got.stderr)))
    if code not in (0,) and "--help" not in options:
        check(got.stdout == b"", "%s: wrote to stdout on failure" % what)
check(not os.path.exists(os.path.join(work, "none.db")), "a missing journal was created")
listed = text(cli("protocol", "100", *J).stderr)
check(listed.count("\n  --row ") == 2 and "SN-1" in listed and "SN-2" in listed, "both rows of 100 listed: " + listed)

# The lab's objects and assignments, written into a copy of the journal:
# (arguments, exit code, in stderr), in order, each on what the ones before made.
lab = os.path.join(work, "lab.db")
shutil.copy(journal, lab)
L = ("--journal", lab)
T1 = "Т-1 ПС Северная"
lab_cases = [
    (("object", "set", "  " + T1 + " ", "--kind", "трансформатор", "--voltage-class", "110", "--norm", "30,5",
      "--max-cv", "8") + L, 0, "объект «%s» добавлен" % T1),
    (("object", "set", T1, "--place", "ПС Северная", "--norm", "31.25") + L, 0, "объект «%s» изменён" % T1),
    (("object", "set", "Р-3", "--max-cv", "5") + L, 2, "у объекта нет нормы"),
    (("object", "set", "Р-3", "--norm", "100,01") + L, 2, "--norm 100,01: норма"),
    (("object", "set", "Р-3", "--voltage-class", "0,45") + L, 2, "--voltage-class 0,45: класс напряжения"),
    (("object", "set", "Р-3", "--max-cv", "5,5", "--norm", "30") + L, 2, "--max-cv 5,5"),
    (("object", "set", " ") + L, 2, "название объекта не может быть пустым"),
    (("object", "set", "Т\udcff") + L, 2, "не изменён (объект «"),  # a byte that is not UTF-8
    (("object",) + L, 2, "zelt-journal object set НАЗВАНИЕ"),
    (("object", "set") + L, 2, "укажите название объекта"),
    (("object", "set", "Р-3", "--journal", os.path.join(work, "none.db")), 1, "нет файла журнала"),
    (("assign", "10", "--object", T1, "--operator", "Иванов", "--temperature", "-5,5") + L, 0,
     "испытание 00010 отнесено к объекту «%s»" % T1),
    (("assign", "00010", "--object", T1, "--temperature", "20.5") + L, 0, "отнесено"),
    (("assign", "100", "--object", T1) + L, 3, "ничего не назначено"),
    (("assign", "100", "--object", T1, "--serial", "SN-2", "--operator", "Петров") + L, 0, "испытание 00100"),
    (("assign", "10", "--object", "Нет такого") + L, 3, "нет объекта «Нет такого»"),
    (("assign", "10", "--object", T1, "--method", "Нет такой") + L, 3, "нет методики «Нет такой»"),
    (("assign", "65534", "--object", T1) + L, 3, "нет испытания 65534"),
    (("assign", "10", "--object", T1, "--temperature", "150,1") + L, 2, "--temperature 150,1"),
    (("assign", "10", "--object", T1, "--temperature", "тепло") + L, 2, "--temperature тепло"),
    (("assign", "10", "--object", T1, "--operator", "\udcff") + L, 2, "Недопустимые символы"),
    (("assign", "10") + L, 2, "укажите номер испытания и объект"),
    (("assign", "x1", "--object", T1) + L, 2, "не номер испытания"),
]
for options, code, err in lab_cases:
    got = cli(*options)
    what = "zelt-journal %s" % " ".join(options).replace(work, "WORK")
    check(got.returncode == code, "%s: exit %d, not %d (%s)" % (what, got.returncode, code, text(got.stderr)))
    check(err in text(got.stderr), "%s: stderr lacks %r: %s" % (what, err, text(got.stderr)))
    check(got.stdout == b"", "%s: wrote to stdout" % what)
check(not os.path.exists(os.path.join(work, "none.db")), "a missing journal was created by a write")
with sqlite3.connect(lab) as db:
    objects = db.execute("SELECT name, kind, place, voltage_class, norm_min_mean, norm_max_cv FROM objects").fetchall()
    assigned = db.execute("SELECT t.test_number, t.serial, o.name, t.operator, t.temperature FROM tests t"
                          " JOIN objects o ON o.id = t.object_id ORDER BY t.test_number").fetchall()
db.close()
check(objects == [(T1, "трансформатор", "ПС Северная", 1100, 3125, 8)], "objects kept: %r" % objects)
# The second assign of 10 changed only its temperature; 100 of SN-1 was not touched.
check(assigned == [(10, "SN-1", T1, "Иванов", 205), (100, "SN-2", T1, "Петров", None)], "assigned: %r" % assigned)

# A write held up by another writer (the program flushing) is tried again;
# one held up throughout is said and changes nothing.
for held, code, err in ((0.3, 0, "испытание 00010 отнесено"), (None, 1, "Журнал занят другой программой")):
    holder = sqlite3.connect(lab, isolation_level=None)
    holder.execute("BEGIN IMMEDIATE")
    started = subprocess.Popen((args.journal_cli, "assign", "10", "--object", T1, "--operator", "Захаров") + L,
                               env=base_env, cwd=work, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    if held is not None:
        time.sleep(held)
        holder.execute("COMMIT")
    out_bytes, err_bytes = started.communicate(timeout=60)
    if held is None:
        holder.execute("COMMIT")
    holder.close()
    check(started.returncode == code and err in text(err_bytes),
          "assign with the journal held (%s): exit %d, %s" % (held, started.returncode, text(err_bytes)))
with sqlite3.connect(lab) as db:
    operator = db.execute("SELECT operator FROM tests WHERE test_number = 10 AND serial = 'SN-1'").fetchone()[0]
db.close()
check(operator == "Захаров", "the retried assign wrote %r" % operator)

# An object's history: the driver assigns tests 8 and 1234 (first seen on 1
# and 2 May 2024) to Т-1, test 19 to Т-2, each object with the norm 20,00 kV.
samples = os.path.join(work, "lab.tsv")
with open(samples, "w", encoding="utf-8") as f:
    f.write("8\t\t\tТ-1\tМ-1\tИванова\t215\n1234\t\t\tТ-1\t\tПетров\t\n19\t\t\tТ-2\t\t\t\n")
lab_journal = os.path.join(work, "lab.db")
os.makedirs(os.path.join(work, "fill-lab"))
run(args.driver, "--archive", image, "--out", os.path.join(work, "fill-lab"), "--serial", "SN-1",
    "--samples", samples, "--object-norm", "2000", "--journal", lab_journal)
L = ("--journal", lab_journal)
history_cases = [  # (arguments, exit code, the JSON's (number, verdict) pairs or the message)
    (("history", "--object", "Т-1", "--format", "json") + L, 0, [(8, "не соответствует"), (1234, "соответствует")]),
    (("history", "--object", " Т-1 ", "--format", "json", "--from", "02.05.2024") + L, 0, [(1234, "соответствует")]),
    (("history", "--object", "Т-1", "--format", "json", "--to", "01.05.2024") + L, 0, [(8, "не соответствует")]),
    (("history", "--object", "Т-1", "--format", "json", "--from", "03.05.2024") + L, 0, []),
    (("history", "--object", "Т-2", "--format", "json") + L, 0, [(19, "не соответствует")]),
    (("history", "--object", "Т-3") + L, 3, "нет объекта «Т-3»"),
    (("history", "--format", "json") + L, 2, "укажите объект"),
    (("history", "--object", "  ") + L, 2, "--object: укажите название объекта"),
    (("history", "--object", "Т-1", "--format", "pdf") + L, 2, "допустимы csv, json и html"),
    (("history", "--object", "Т-1", "--from", "31.02.2024") + L, 2, "--from 31.02.2024: дата — ДД.ММ.ГГГГ"),
    (("history", "--object", "Т-1", "--to", "2024-05-01") + L, 2, "--to 2024-05-01"),
    (("history", "--object", "Т-1", "--from", "02.05.2024", "--to", "01.05.2024") + L, 2, "период пуст"),
    (("history", "--object", "Т-1", "--journal", os.path.join(work, "none.db")), 1, "нет файла журнала"),
]
for options, code, want in history_cases:
    got = cli(*options)
    what = "zelt-journal %s" % " ".join(options).replace(work, "WORK")
    check(got.returncode == code, "%s: exit %d, not %d (%s)" % (what, got.returncode, code, text(got.stderr)))
    if code != 0:
        check(want in text(got.stderr) and got.stdout == b"", "%s: stderr lacks %r: %s" % (what, want, text(got.stderr)))
        continue
    tests = json.loads(got.stdout)
    check([(t["number"], t["verdict"]) for t in tests] == want, "%s: %r" % (what, tests))
tests = json.loads(cli("history", "--object", "Т-1", "--format", "json", *L).stdout)
check([(t["object"], t["method"], t["operator"], t["temperatureC"], t["valid"], t["meanKv"]) for t in tests] ==
      [("Т-1", "М-1", "Иванова", 21.5, None, 15.04), ("Т-1", None, "Петров", None, None, 21.17)],
      "the history's JSON: %r" % tests)
# CSV: the export's columns, the object's tests only; HTML: the history page, through --out.
lines = cli("history", "--object", "Т-1", *L).stdout.decode("utf-8-sig").split("\r\n")
check(len(lines) == 4 and lines[1].startswith("00008;") and lines[2].startswith("01234;") and
      lines[1].endswith(";Т-1;М-1;Иванова;21,5;не соответствует;"), "the history's CSV: %r" % lines)
page_path = os.path.join(work, "history.html")
got = cli("history", "--object", "Т-1", "--format", "html", "--out", page_path, *L)
check(got.returncode == 0 and got.stdout == b"", "history --out: exit %d %s" % (got.returncode, text(got.stderr)))
with open(page_path, encoding="utf-8") as f:
    page = f.read()
for part in ("История испытаний объекта «Т-1»", "среднее не менее 20,00 кВ", "<td>00008</td>", "<td>01234</td>",
             "соответствует норме: 1; не соответствует: 1; без заключения: 0"):
    check(part in page, "the history page lacks %r" % part)
check("<td>00019</td>" not in page, "the history page holds another object's test")

# The default journal: the program's, and said on standard error.
xdg = os.path.join(work, "xdg")
os.makedirs(os.path.join(xdg, "zelt-12k"))
default = os.path.join(xdg, "zelt-12k", "journal.db")
shutil.copy(journal, default)
want_csv = cli("export", *J).stdout
defaults = [
    (dict(base_env, XDG_DATA_HOME=xdg), 0, "читается журнал «%s» (журнал программы по умолчанию)" % default),
    (dict(base_env, ZELT_JOURNAL=journal), 0, "читается журнал «%s» (из ZELT_JOURNAL)" % journal),
    (dict(base_env, ZELT_JOURNAL="off"), 1, "журнал выключен"),
    (base_env, 1, "нет файла журнала «%s»" % os.path.join(base_env["HOME"], ".local/share/zelt-12k/journal.db")),
]
for env, code, err in defaults:
    got = cli("export", env=env)
    check(got.returncode == code and err in text(got.stderr),
          "default journal (%s): exit %d, %s" % (err, got.returncode, text(got.stderr)))
    if code == 0:
        check(got.stdout == want_csv, "default journal: another export than --journal gives")
settings = os.path.join(work, "settings")
os.makedirs(settings)
with open(os.path.join(settings, "ZELT_USB.ini"), "w", encoding="cp1251") as f:
    f.write("[journal]\nfile=%s\n" % journal)
got = cli("export", cwd=settings)
check(got.returncode == 0 and "из [journal] file= в ZELT_USB.ini" in text(got.stderr) and got.stdout == want_csv,
      "the settings file's journal: %d %s" % (got.returncode, text(got.stderr)))

# --out targets: a new or existing regular file is written (its mode kept),
# anything else refused with the target unchanged and nothing left beside it.
out = os.path.join(work, "out")
os.makedirs(out)


def snapshot(path):
    try:
        st = os.lstat(path)
    except FileNotFoundError:
        return None
    if stat.S_ISLNK(st.st_mode):
        return ("link", os.readlink(path))
    if stat.S_ISREG(st.st_mode):
        with open(path, "rb") as f:
            return ("file", f.read(), stat.S_IMODE(st.st_mode))
    return ("other", st.st_mode, st.st_rdev)


def listing():
    return sorted(os.listdir(out))


with open(os.path.join(out, "existing.csv"), "wb") as f:
    f.write(b"old")
os.chmod(os.path.join(out, "existing.csv"), 0o640)
with open(os.path.join(out, "linked.csv"), "wb") as f:
    f.write(b"behind the link")
os.symlink("linked.csv", os.path.join(out, "link.csv"))
os.symlink("nowhere.csv", os.path.join(out, "dangling.csv"))
os.mkdir(os.path.join(out, "folder.csv"))
os.mkfifo(os.path.join(out, "fifo.csv"))
os.link(journal, os.path.join(out, "journal-by-another-name.db"))
device = os.path.join(out, "null-device")
try:
    os.mknod(device, 0o666 | stat.S_IFCHR, os.makedev(1, 3))  # what /dev/null is
except PermissionError:
    device = None

targets = [  # name (in out/, or a path), written?, reason in the message
    ("new.csv", True, ""),
    ("existing.csv", True, ""),
    ("link.csv", False, "символическая ссылка"),
    ("dangling.csv", False, "символическая ссылка"),
    ("folder.csv", False, "папка"),
    ("fifo.csv", False, "не обычный файл"),
    (journal, False, "файл журнала"),
    (os.path.join(work, ".", "fill-1", "..", "journal.db"), False, "файл журнала"),
    ("journal-by-another-name.db", False, "файл журнала"),
    (journal + "-wal", False, "файл журнала"),
    (os.path.join(out, "no-folder", "x.csv"), False, "нет такой папки"),
]
if device:
    targets.append(("null-device", False, "не обычный файл"))
else:
    print("note: no device node made (not root): the device case is left out")
for name, written, reason in targets:
    target = os.path.join(out, name)
    before, names = snapshot(target), listing()
    journal_before = snapshot(journal)
    got = cli("export", *J, "--out", target)
    what = "--out %s" % name.replace(work, "WORK")
    if written:
        check(got.returncode == 0, "%s: exit %d (%s)" % (what, got.returncode, text(got.stderr)))
        after = snapshot(target)
        check(after is not None and after[0] == "file" and after[1] == want_csv, "%s: not the export" % what)
        if before:
            check(after[2] == before[2], "%s: mode %o, was %o" % (what, after[2], before[2]))
        check(listing() == sorted(set(names) | {name}), "%s: left %r" % (what, listing()))
    else:
        check(got.returncode == 1, "%s: exit %d, not 1" % (what, got.returncode))
        check(("«%s»" % target) in text(got.stderr) and reason in text(got.stderr),
              "%s: message %r lacks the file or %r" % (what, text(got.stderr), reason))
        check(snapshot(target) == before, "%s: the target changed" % what)
        check(listing() == names, "%s: left %r" % (what, listing()))
    check(snapshot(journal) == journal_before, "%s: the journal changed" % what)
check(snapshot(os.path.join(out, "linked.csv"))[1] == b"behind the link", "the file behind the link changed")

# Temporaries of an earlier run killed while writing this target go; one
# being written now (touched a moment ago) and other files stay.
target = os.path.join(out, "again.csv")
stale, fresh, other = target + ".tmp-123456789", target + ".tmp-42", os.path.join(out, "other.csv.tmp-7")
for path in (stale, fresh, other):
    with open(path, "wb") as f:
        f.write(b"partial")
old = time.time() - 600
os.utime(stale, (old, old))
os.utime(other, (old, old))
got = cli("export", *J, "--out", target)
check(got.returncode == 0 and not os.path.exists(stale), "a killed run's temporary is still there")
check(os.path.exists(fresh) and os.path.exists(other), "a temporary of a running write, or another's, was removed")

# A file the user may not write is not replaced, though the folder allows it.
shared = os.path.join(work, "shared")
os.makedirs(shared)
os.chmod(shared, 0o777)
user_journal = os.path.join(shared, "journal.db")
shutil.copy(journal, user_journal)
os.chmod(user_journal, 0o666)
locked = os.path.join(shared, "read-only.csv")
with open(locked, "wb") as f:
    f.write(b"keep")
os.chmod(locked, 0o444)
user = None
if os.geteuid() == 0:
    # As root every file is writable: the case runs as the user nobody, when
    # setpriv can start the tool as nobody (it needs the build tree readable).
    if shutil.which("setpriv") and cli("--help", user="nobody", cwd=shared).returncode == 0:
        user = "nobody"
    else:
        print("SKIP: the read-only --out target: setpriv cannot run the tool as nobody here")
if os.geteuid() != 0 or user:
    got = cli("export", "--journal", user_journal, "--out", locked, user=user, cwd=shared)
    check(got.returncode == 1 and "защищён от записи" in text(got.stderr), "read-only target: exit %d %s"
          % (got.returncode, text(got.stderr)))
    check(snapshot(locked) == ("file", b"keep", 0o444), "the read-only target changed")
    check(sorted(os.listdir(shared)) == ["journal.db", "read-only.csv"] or
          all(n.startswith("journal.db") or n == "read-only.csv" for n in os.listdir(shared)),
          "left beside the read-only target: %r" % os.listdir(shared))

if failures:
    print("\n".join(failures))
    sys.exit(1)
print("ok: %d command lines, %d default-journal cases, %d --out targets" % (len(cases), len(defaults) + 1, len(targets)))
