#!/usr/bin/python3
"""Seeds for the fuzz targets, written into a scratch corpus folder (never into the repository).

usage: fuzz_seeds.py TARGET OUTDIR FILE...

  ole, open  the files themselves (compound files)
  records    the "Workbook"/"Book" stream of each compound file (bare BIFF record stream)
  formula    the token arrays of the FORMULA records of those streams, in the formula target's input
             layout: one byte (bit 0 set: BIFF8 token layouts), two relocation deltas (0 here), then
             the record body from the 16-bit token-array length on
  settings   settings files given, plus a generated valid one with the three entries and a raw one
Needs Debian's python3-olefile (run with /usr/bin/python3).
"""
import hashlib
import os
import struct
import sys

import olefile


def write_seed(outdir, data):
    name = hashlib.sha1(data).hexdigest()
    path = os.path.join(outdir, name)
    if not os.path.exists(path):
        with open(path, "wb") as f:
            f.write(data)


def biff_stream(path):
    try:
        ole = olefile.OleFileIO(path)
    except Exception:
        return None
    try:
        for entry in ole.listdir(streams=True, storages=False):
            if len(entry) == 1 and entry[0].lower() in ("workbook", "book"):
                return ole.openstream(entry).read()
    except Exception:
        return None
    finally:
        ole.close()
    return None


def records(stream):
    pos = 0
    while pos + 4 <= len(stream):
        rtype, size = struct.unpack_from("<HH", stream, pos)
        body = stream[pos + 4 : pos + 4 + size]
        yield rtype, body
        pos += 4 + size


def formula_seeds(stream, limit=200):
    version = 0
    count = 0
    for rtype, body in records(stream):
        if rtype == 0x0809 and len(body) >= 4 and struct.unpack_from("<H", body, 2)[0] == 5:
            version = struct.unpack_from("<H", body, 0)[0]
        if rtype == 0x0006 and len(body) > 22 and count < limit:
            yield bytes([1 if version >= 0x0600 else 0, 0, 0]) + body[20:]
            count += 1


def settings_entry(name, key, kind, data):
    head = name.encode("latin-1")[:23].ljust(24, b"\0") + key.encode("latin-1")[:63].ljust(64, b"\0")
    return b"||++" + head + bytes([kind]) + struct.pack("<I", len(data)) + b"||->" + data


def settings_seed():
    header = b"03" + bytes(14)
    key = "Form1\\oxPersist1"
    body = settings_entry("JvFilenameEdit1_FileName", key, 1, b"/tmp/messages.xls\0")
    body += settings_entry("SpinEdit1_Value", key, 1, b"20\0")
    body += settings_entry("Edit1_Text", key, 1, b"192.168.0.20\0")
    body += settings_entry("Blob", "Other\\\\Key\\", 2, bytes(range(16)))
    return header + body + header


def main():
    target, outdir, files = sys.argv[1], sys.argv[2], sys.argv[3:]
    os.makedirs(outdir, exist_ok=True)
    if target == "settings":
        write_seed(outdir, settings_seed())
    for path in files:
        with open(path, "rb") as f:
            data = f.read()
        if target in ("ole", "open"):
            write_seed(outdir, data)
        elif target == "settings":
            write_seed(outdir, data)
        else:
            stream = biff_stream(path)
            if stream is None:
                continue
            if target == "records":
                write_seed(outdir, stream)
            elif target == "formula":
                for seed in formula_seeds(stream):
                    write_seed(outdir, seed)


if __name__ == "__main__":
    main()
