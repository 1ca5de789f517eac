#!/usr/bin/env python3
"""Prints the target, working folder, arguments and icon of a Windows
shortcut (.lnk, the Shell Link binary format) as JSON, so that a test can
check a shortcut an installer made.

    lnk_fields.py FILE.lnk

Exit code 1, with a message, when the file is no shell link or is cut short.
"""
import json
import struct
import sys

HAS_ID_LIST, HAS_LINK_INFO, HAS_NAME, HAS_RELATIVE_PATH = 0x1, 0x2, 0x4, 0x8
HAS_WORKING_DIR, HAS_ARGUMENTS, HAS_ICON_LOCATION, IS_UNICODE = 0x10, 0x20, 0x40, 0x80
HEADER_SIZE = 0x4C
VOLUME_ID_AND_LOCAL_BASE_PATH = 0x1


class Truncated(Exception):
    pass


def unpack(fmt, data, at):
    size = struct.calcsize(fmt)
    if at < 0 or at + size > len(data):
        raise Truncated(f"needs {size} bytes at offset {at}, the file has {len(data)}")
    return struct.unpack_from(fmt, data, at)


def c_string(data, at, wide):
    """A NUL-terminated string at `at`: UTF-16 when wide, else the ANSI code page (here Latin-1)."""
    if wide:
        end = at
        while True:
            (unit,) = unpack("<H", data, end)
            if unit == 0:
                return data[at:end].decode("utf-16-le", errors="replace")
            end += 2
    end = data.find(b"\0", at)
    if end < 0:
        raise Truncated(f"unterminated string at offset {at}")
    return data[at:end].decode("latin-1")


def parse(data):
    (header_size,) = unpack("<I", data, 0)
    if header_size != HEADER_SIZE or data[4:20] != bytes.fromhex("0114020000000000c000000000000046"):
        raise ValueError("not a shell link (header size or class ID)")
    (flags,) = unpack("<I", data, 0x14)
    (icon_index,) = unpack("<i", data, 0x38)
    at = HEADER_SIZE
    fields = {"target": None, "icon_index": icon_index}
    if flags & HAS_ID_LIST:
        (size,) = unpack("<H", data, at)
        at += 2 + size
    if flags & HAS_LINK_INFO:
        (info_size, info_header_size, info_flags) = unpack("<III", data, at)
        (local_offset,) = unpack("<I", data, at + 16)
        if info_flags & VOLUME_ID_AND_LOCAL_BASE_PATH:
            if info_header_size >= 0x24:
                (unicode_offset,) = unpack("<I", data, at + 28)
                fields["target"] = c_string(data, at + unicode_offset, True)
            else:
                fields["target"] = c_string(data, at + local_offset, False)
        at += info_size
    wide = bool(flags & IS_UNICODE)
    for flag, name in ((HAS_NAME, "name"), (HAS_RELATIVE_PATH, "relative_path"),
                       (HAS_WORKING_DIR, "working_dir"), (HAS_ARGUMENTS, "arguments"),
                       (HAS_ICON_LOCATION, "icon_location")):
        if not flags & flag:
            fields[name] = None
            continue
        (count,) = unpack("<H", data, at)
        at += 2
        size = count * (2 if wide else 1)
        if at + size > len(data):
            raise Truncated(f"{name}: {size} bytes at offset {at}, the file has {len(data)}")
        raw = data[at:at + size]
        # Some writers count the terminating NUL too.
        fields[name] = raw.decode("utf-16-le" if wide else "latin-1", errors="replace").rstrip("\0")
        at += size
    return fields


def main():
    if len(sys.argv) != 2:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    try:
        with open(sys.argv[1], "rb") as f:
            data = f.read()
        print(json.dumps(parse(data), ensure_ascii=False))
    except (OSError, ValueError, Truncated) as e:
        print(f"lnk_fields.py: {sys.argv[1]}: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
