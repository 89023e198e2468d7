#!/usr/bin/python3
"""Writes the hostile files of tests/data/hostile/: compound files and BIFF streams damaged in the ways
an attacker or a broken writer would, each small. Every fuzz target replays the folder in every test
run (the files are committed; this script documents how each one was made and can rewrite them).

usage: make_hostile.py [OUTDIR]   (default: tests/data/hostile beside this script's checkout)
"""
import os
import struct
import sys

SECTOR = 512
FREESECT, ENDOFCHAIN, FATSECT = 0xFFFFFFFF, 0xFFFFFFFE, 0xFFFFFFFD
NOSTREAM = 0xFFFFFFFF


# ---- BIFF8 records ---------------------------------------------------------------------------

def rec(rtype, body=b""):
    return struct.pack("<HH", rtype, len(body)) + body


def bof(kind, version=0x0600):
    if version == 0x0600:
        return rec(0x0809, struct.pack("<HHHHII", version, kind, 0x0DBB, 0x07CC, 0, 6))
    return rec(0x0809, struct.pack("<HHHH", version, kind, 0x0DBB, 0x07CC))


EOF_REC = rec(0x000A)


def boundsheet(name, position=0):
    raw = name.encode("latin-1")
    return rec(0x0085, struct.pack("<IBB", position, 0, 0) + bytes([len(raw), 0]) + raw)


def number(row, col, value):
    return rec(0x0203, struct.pack("<HHHd", row, col, 15, value))


def formula(row, col, tokens):
    return rec(0x0006, struct.pack("<HHH", row, col, 15) + bytes(8) + struct.pack("<HI", 0, 0)
               + struct.pack("<H", len(tokens)) + tokens)


def workbook(sheet_bodies, extra_globals=b""):
    # BOUNDSHEET records carry the stream position of their sheet's BOF; other readers use it.
    names = ["Sheet%d" % (i + 1) for i in range(len(sheet_bodies))]
    globals_size = len(bof(5)) + sum(len(boundsheet(n)) for n in names) + len(extra_globals) + 4
    sheets = [bof(0x10) + body + EOF_REC for body in sheet_bodies]
    out = bof(5)
    position = globals_size
    for name, sheet in zip(names, sheets):
        out += boundsheet(name, position)
        position += len(sheet)
    return out + extra_globals + EOF_REC + b"".join(sheets)


# ---- Compound files ----------------------------------------------------------------------------

def dir_entry(name, kind, left=NOSTREAM, right=NOSTREAM, child=NOSTREAM, start=ENDOFCHAIN, size=0):
    raw = name.encode("utf-16-le") + b"\0\0" if name else b""
    return (raw.ljust(64, b"\0") + struct.pack("<HBB", len(raw), kind, 1)
            + struct.pack("<III", left, right, child) + bytes(16) + bytes(4) + bytes(16)
            + struct.pack("<IQ", start, size))


def compound(streams, entries=None):
    """A version 3 compound file: sector 0 the FAT, sector 1.. the directory, then every stream in
    regular sectors (streams are padded to 4096 bytes so that no mini stream is needed). Returns
    (bytes, info) where info maps each stream name to its first sector and sector count so that
    callers can damage chains. `entries`, when given, replaces the directory entries after the root
    (the root's child is entry 1)."""
    data_sectors = []
    info = {}
    next_sector = 2
    for name, body in streams:
        body = body.ljust(max(4096, len(body)), b"\0")
        count = (len(body) + SECTOR - 1) // SECTOR
        info[name] = (next_sector, count, len(body))
        data_sectors.append(body.ljust(count * SECTOR, b"\0"))
        next_sector += count
    if entries is None:
        entries = []
        for i, (name, _) in enumerate(streams):
            start, _, size = info[name]
            right = i + 2 if i + 1 < len(streams) else NOSTREAM
            entries.append(dir_entry(name, 2, right=right, start=start, size=size))
    directory = dir_entry("Root Entry", 5, child=1 if entries else NOSTREAM) + b"".join(entries)
    directory = directory.ljust(((len(directory) + SECTOR - 1) // SECTOR) * SECTOR, b"\0")
    dir_sectors = len(directory) // SECTOR
    # Shift the data sectors behind the directory when it needs more than one sector.
    shift = dir_sectors - 1
    info = {k: (s + shift, c, n) for k, (s, c, n) in info.items()}
    total = 1 + dir_sectors + sum(len(d) // SECTOR for d in data_sectors)
    assert total <= SECTOR // 4, "one FAT sector only"
    fat = [FREESECT] * (SECTOR // 4)
    fat[0] = FATSECT
    for s in range(1, 1 + dir_sectors):
        fat[s] = s + 1 if s < dir_sectors else ENDOFCHAIN
    for start, count, _ in info.values():
        for s in range(start, start + count):
            fat[s] = s + 1 if s < start + count - 1 else ENDOFCHAIN
    if entries is not None and streams:
        # Rewrite start sectors in the entries given by the caller only when they used the default.
        pass
    header = (b"\xD0\xCF\x11\xE0\xA1\xB1\x1A\xE1" + bytes(16)
              + struct.pack("<HHHHH", 0x3E, 3, 0xFFFE, 9, 6) + bytes(6)
              + struct.pack("<IIIIIIIII", 0, 1, 1, 0, 4096, ENDOFCHAIN, 0, ENDOFCHAIN, 0))
    difat = [0] + [FREESECT] * 108
    header += struct.pack("<109I", *difat)
    out = bytearray(header + struct.pack("<128I", *fat) + directory + b"".join(data_sectors))
    return out, info


def set_fat(buf, sector, value):
    struct.pack_into("<I", buf, SECTOR + 4 * sector, value)


def set_entry_field(buf, entry, offset, fmt, value):
    struct.pack_into(fmt, buf, 2 * SECTOR + 128 * entry + offset, value)


def simple_book():
    return workbook([number(0, 0, 1.0) + number(1, 0, 2.0) + number(2, 0, 3.0)])


def hostile_files():
    files = {}

    # The Workbook stream's last sector points back at its first: the chain loops.
    buf, info = compound([("Workbook", simple_book())])
    start, count, _ = info["Workbook"]
    set_fat(buf, start + count - 1, start)
    files["ole-fat-chain-loop.xls"] = buf

    # A chain whose first sector points at itself.
    buf, info = compound([("Workbook", simple_book())])
    start, _, _ = info["Workbook"]
    set_fat(buf, start, start)
    files["ole-fat-self-loop.xls"] = buf

    # Two streams share their sectors: the second starts inside the first one's chain.
    buf, info = compound([("Workbook", simple_book()), ("Other", b"x" * 4096)])
    set_entry_field(buf, 2, 0x74, "<I", info["Workbook"][0] + 1)
    files["ole-fat-cross-link.xls"] = buf

    # The FAT entry of a chain points far beyond the end of the file.
    buf, info = compound([("Workbook", simple_book())])
    set_fat(buf, info["Workbook"][0], 0x00FFFFF0)
    files["ole-fat-beyond-file.xls"] = buf

    # Directory: the root's child has a right sibling whose left sibling is the child again.
    book = simple_book()
    entries = [dir_entry("Workbook", 2, right=2, start=2, size=4096),
               dir_entry("Loop", 2, left=1, right=1, start=2, size=4096)]
    buf, _ = compound([("Workbook", book)], entries=entries)
    files["ole-dir-sibling-loop.xls"] = buf

    # Directory: a storage whose child is the root, and a storage that is its own child.
    entries = [dir_entry("Workbook", 2, right=2, start=2, size=4096),
               dir_entry("_VBA_PROJECT_CUR", 1, right=3, child=0),
               dir_entry("Self", 1, child=3)]
    buf, _ = compound([("Workbook", book)], entries=entries)
    files["ole-dir-child-loop.xls"] = buf

    # Directory links to entries far beyond the directory.
    entries = [dir_entry("Workbook", 2, left=0x7FFFFFFF, right=0xFFFFFFF0, start=2, size=4096)]
    buf, _ = compound([("Workbook", book)], entries=entries)
    files["ole-dir-links-out-of-range.xls"] = buf

    # The directory's own chain loops (its sector points to itself).
    buf, _ = compound([("Workbook", book)])
    set_fat(buf, 1, 1)
    files["ole-dir-chain-loop.xls"] = buf

    # Storages nested 400 deep, each the only child of the one before, the last holding Workbook.
    depth = 400
    entries = [dir_entry("_VBA_PROJECT_CUR", 1, right=depth + 1, child=2)]
    for d in range(2, depth + 1):
        entries.append(dir_entry("S%d" % d, 1, child=d + 1 if d < depth else NOSTREAM))
    entries.append(dir_entry("Workbook", 2, start=2, size=4096))
    # Data sectors move behind the bigger directory; fix the start sector after building.
    buf, info = compound([("Workbook", book)], entries=entries)
    set_entry_field(buf, depth + 1, 0x74, "<I", info["Workbook"][0])
    files["ole-dir-deep-storages.xls"] = buf

    # The Workbook stream announces 4 GiB - 1 bytes (and garbage in the high half of the size).
    buf, _ = compound([("Workbook", book)])
    set_entry_field(buf, 1, 0x78, "<Q", 0x7FFFFFFFFFFFFFFF)
    files["ole-stream-size-huge.xls"] = buf
    buf, _ = compound([("Workbook", book)])
    set_entry_field(buf, 1, 0x78, "<Q", 0xFFFFFFFF)
    files["ole-stream-size-4g.xls"] = buf

    # Header counts far beyond the file: FAT sectors, DIFAT sectors (chain at sector 0, which is
    # the FAT: a loop), mini FAT sectors, directory sectors.
    buf, _ = compound([("Workbook", book)])
    struct.pack_into("<I", buf, 0x2C, 0xFFFFFFFF)
    struct.pack_into("<I", buf, 0x44, 0)
    struct.pack_into("<I", buf, 0x48, 0xFFFFFFFF)
    struct.pack_into("<I", buf, 0x3C, 1)
    struct.pack_into("<I", buf, 0x40, 0x7FFFFFFF)
    struct.pack_into("<I", buf, 0x28, 0xFFFFFFFF)
    files["ole-header-counts-huge.xls"] = buf

    # Every one of the 109 header DIFAT slots names the same FAT sector.
    buf, _ = compound([("Workbook", book)])
    struct.pack_into("<I", buf, 0x2C, 109)
    for i in range(109):
        struct.pack_into("<I", buf, 0x4C + 4 * i, 0)
    files["ole-difat-repeats.xls"] = buf

    # Sector shift 31 (a 2 GiB sector) and a mini sector shift of 31.
    buf, _ = compound([("Workbook", book)])
    struct.pack_into("<HH", buf, 0x1E, 31, 31)
    files["ole-sector-shift-huge.xls"] = buf

    # A small stream in the mini stream whose mini FAT chain loops; the mini stream itself is
    # announced far larger than its chain.
    small = workbook([number(0, 0, 7.0)])
    assert len(small) < 4096
    buf, info = compound([("Ministream", bytes(512)), ("MiniFAT", bytes(512))],
                         entries=[dir_entry("Workbook", 2, start=0, size=len(small))])
    ms_start = info["Ministream"][0]
    mf_start = info["MiniFAT"][0]
    buf[SECTOR * (1 + ms_start):SECTOR * (1 + ms_start) + len(small)] = small
    struct.pack_into("<I", buf, 0x3C, mf_start)
    struct.pack_into("<I", buf, 0x40, 1)
    minifat = [1, 2, 0] + [FREESECT] * 125  # mini sectors 0 -> 1 -> 2 -> 0
    struct.pack_into("<128I", buf, SECTOR * (1 + mf_start), *minifat)
    set_entry_field(buf, 0, 0x74, "<I", ms_start)
    set_entry_field(buf, 0, 0x78, "<Q", 0xFFFFFFF0)
    files["ole-minifat-loop.xls"] = buf

    # A sound file cut in the middle of its directory, and one cut right after the header.
    buf, _ = compound([("Workbook", book)])
    files["ole-truncated-directory.xls"] = buf[: 2 * SECTOR + 100]
    files["ole-truncated-header.xls"] = buf[:300]

    # ---- BIFF content inside a sound container ----

    # An SST announcing 2^32-1 strings (total and unique) with two present, and LABELSST records
    # pointing at the announced end.
    sst = rec(0x00FC, struct.pack("<II", 0xFFFFFFFF, 0xFFFFFFFF)
              + struct.pack("<HB", 1, 0) + b"a" + struct.pack("<HB", 0xFFFF, 1) + b"b\0")
    labels = b"".join(rec(0x00FD, struct.pack("<HHHI", r, 0, 15, idx))
                      for r, idx in enumerate([0, 1, 2, 0x7FFFFFFF, 0xFFFFFFFE, 0xFFFFFFFF]))
    buf, _ = compound([("Workbook", workbook([labels], sst))])
    files["biff-sst-count-huge.xls"] = buf

    # MERGEDCELLS: the whole sheet merged 1000 times over, three records, around a few cells.
    whole = struct.pack("<HHHH", 0, 0xFFFF, 0, 0xFF)
    merged = rec(0x00E5, struct.pack("<H", 1000) + whole * 1000)
    merged_lie = rec(0x00E5, struct.pack("<H", 0xFFFF) + whole * 10)  # count beyond the record
    body = number(0, 0, 1.0) + merged + merged + merged_lie + number(5, 5, 2.0)
    buf, _ = compound([("Workbook", workbook([body]))])
    files["biff-mergedcells-whole-sheet.xls"] = buf

    # A formula of 8000 nested unary minus operators over one constant, and one of 2700 nested
    # additions (1+(1+(1+...))).
    deep_neg = b"\x1E\x01\x00" + b"\x13" * 8000
    deep_add = b"\x1E\x01\x00" * 2700 + b"\x03" * 2699
    body = formula(0, 0, deep_neg) + formula(1, 0, deep_add) + formula(2, 0, b"\x44\x00\x00\x00\x00")
    buf, _ = compound([("Workbook", workbook([body]))])
    files["biff-formula-deep.xls"] = buf

    # A formula that refers to itself and two that refer to each other.
    body = (formula(0, 0, b"\x44\x00\x00\x00\xC0") + formula(1, 0, b"\x44\x02\x00\x00\xC0")
            + formula(2, 0, b"\x44\x01\x00\x00\xC0"))
    buf, _ = compound([("Workbook", workbook([body]))])
    files["biff-formula-cycles.xls"] = buf

    # 255 worksheets; sheet 1 sums a 3-D reference over all 255 whole sheets, three times, and
    # every sheet holds a few cells.
    sheets = 255
    extern = rec(0x0017, struct.pack("<H", 1) + struct.pack("<HHH", 0, 0, sheets - 1))
    supbook = rec(0x01AE, struct.pack("<HH", sheets, 0x0401))
    area3d = b"\x3B" + struct.pack("<HHHHH", 0, 0, 0xFFFF, 0, 0xFF)  # ixti 0, rows 0..65535, cols 0..255
    sum3d = area3d + b"\x22\x01\x04\x00"
    bodies = []
    for i in range(sheets):
        cells = number(0, 1, float(i)) + number(100, 7, 0.5)
        if i == 0:
            cells += formula(0, 0, sum3d) + formula(1, 0, area3d) + formula(2, 0, sum3d + sum3d + b"\x03")
        bodies.append(cells)
    buf = bytearray(workbook(bodies, supbook + extern))
    files["biff-3d-sum-255-sheets.biff"] = buf  # a bare stream: too big for one FAT sector

    # 256 worksheet BOF records after globals that named only two sheets; WINDOW1 activating tab
    # 65535.
    window1 = rec(0x003D, struct.pack("<HHHHHHHHH", 0, 0, 100, 100, 0, 0xFFFF, 0xFFFF, 1, 600))
    stream = bof(5) + boundsheet("A") + boundsheet("B") + window1 + EOF_REC
    for i in range(256):
        stream += bof(0x10) + number(0, 0, float(i)) + EOF_REC
    files["biff-extra-sheet-bofs.biff"] = stream

    # A record announcing more bytes than remain, after a substream that never ends.
    files["biff-truncated-record.biff"] = bof(5) + boundsheet("A") + EOF_REC + bof(0x10) + \
        number(0, 0, 1.0) + struct.pack("<HH", 0x0203, 0xFFFF) + b"\x01\x02"

    # A BIFF5 book with a 3-D reference through a positive external link and sheet 0xFFFF.
    b5 = bof(5, 0x0500) + rec(0x0085, struct.pack("<IBB", 0, 0, 0) + b"\x01A") + EOF_REC
    t5 = b"\x3A" + struct.pack("<h", -1) + bytes(8) + struct.pack("<HH", 0, 0xFFFF) + b"\x00\x00\x00"
    f5 = rec(0x0006, struct.pack("<HHH", 0, 0, 15) + bytes(8) + struct.pack("<HI", 0, 0)
             + struct.pack("<H", len(t5)) + t5)
    b5 += bof(0x10, 0x0500) + f5 + EOF_REC
    files["biff5-3d-bad-sheet.biff"] = b5

    # ---- Settings files ----
    key = b"Form1\\oxPersist1"
    def entry(name, kind, data, size=None):
        head = name.ljust(24, b"\0")[:24] + key.ljust(64, b"\0")[:64]
        return b"||++" + head + bytes([kind]) + struct.pack("<I", len(data) if size is None else size) \
            + b"||->" + data
    header = b"03" + bytes(14)
    files["settings-data-size-4g.oxp"] = header + entry(b"Edit1_Text", 1, b"10.0.0.1\0") + \
        entry(b"SpinEdit1_Value", 1, b"5\0", size=0xFFFFFFFF) + header
    files["settings-unterminated-fields.oxp"] = header + b"||++" + b"N" * 24 + b"K" * 64 + b"\x01" + \
        struct.pack("<I", 3) + b"||->abc" + header
    files["settings-truncated-entry.oxp"] = header + entry(b"Edit1_Text", 1, b"10.0.0.1\0")[:60]
    return files


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    outdir = sys.argv[1] if len(sys.argv) > 1 else os.path.join(here, "..", "tests", "data", "hostile")
    os.makedirs(outdir, exist_ok=True)
    for name, data in sorted(hostile_files().items()):
        with open(os.path.join(outdir, name), "wb") as f:
            f.write(bytes(data))
        print("%-40s %8d bytes" % (name, len(data)))


if __name__ == "__main__":
    main()
