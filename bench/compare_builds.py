#!/usr/bin/env python3
"""Runs two builds of picvert on the same random inputs and reports every difference.

    python3 bench/compare_builds.py OLD_PICVERT NEW_PICVERT [SEED [CASES]]

A change made for speed must not change one byte of what a run does.  Each case
writes random inputs into one scratch folder (pictures in plain and compressed
storage, PCX files with every kind of row length, damaged and cut-off files,
link lists, glyph strips, linked files to look into and split), runs one operation with the old build, keeps its
status, its standard output and every file the folder then holds, does the same
with the new build in the same folder, and compares.  The cases that differ are
printed and kept in the scratch folder's "differs" folder.  The exit status is 1
when any case differed.
"""
import os
import random
import shutil
import struct
import subprocess
import sys
import tempfile
from collections import Counter

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "fuzz"))
import make_corpus as mc  # noqa: E402  (the format rules of the seed corpus)


def rand_row(rng, n):
    out = bytearray()
    while len(out) < n:
        k = rng.choice([1, 1, 2, 3, 8, 30, 70])
        b = rng.choice([0, 0xFF, rng.randrange(256), 0xC3])
        out += bytes([b]) * k
    return bytes(out[:n])


def rand_pcx(rng):
    w = rng.choice([0, 1, 7, 8, 15, 16, 17, 31, 33, 64, 100, rng.randrange(300), rng.randrange(5000)])
    h = rng.choice([0, 1, 2, 5, rng.randrange(80)])
    if w * h > 400000:
        h = 3
    rb = (w + 7) // 8
    bplin = rng.choice([rb, rb + (rb & 1), mc.row_bytes(w), max(rb - 1, 0), rb + 3, 0, 1])
    data = mc.pcx(w, h, bplin, [rand_row(rng, bplin) for _ in range(h)])
    if rng.random() < 0.15:
        data = data[:rng.randrange(len(data) + 1)]
    if rng.random() < 0.1:   # raw codes, counts of 0 included
        data = data[:128] + bytes(rng.randrange(256) for _ in range(rng.randrange(2000)))
    return data


def rand_rows(rng):
    w = rng.choice([0, 1, 16, 17, 100, rng.randrange(300), rng.randrange(9000)])
    h = rng.choice([0, 1, 3, rng.randrange(60)])
    if w * h > 400000:
        h = 2
    bw = mc.row_bytes(w)
    return w, [rand_row(rng, bw) for _ in range(h)]


def pcx_runs_past_bplin(rng):
    """A PCX whose BPLIN x 8 falls short of its width, and whose rows end in a
    run that goes past BPLIN: what is kept of that run shows."""
    w = rng.choice([9, 16, 17, 24, 40, rng.randrange(2, 200)])
    h = rng.choice([1, 2, 3, rng.randrange(1, 20)])
    rb = (w + 7) // 8
    bplin = rng.randrange(0, rb)
    header = mc.pcx(w, h, bplin, [])
    codes = bytearray()
    for _ in range(h):
        left = bplin
        while left > 1:
            n = rng.randrange(1, left)
            codes += bytes([0xC0 | n, rng.randrange(256)])
            left -= n
        # The last run: up to 62 bytes more than the row has room for.
        codes += bytes([0xC0 | rng.randrange(max(left, 1), 64), rng.choice([0xFF, 0xAA, rng.randrange(256)])])
    return header + bytes(codes)


def rand_linked(rng):
    """A linked picture file of pictures in both storages, and now and then
    the C header -L writes beside it (or a damaged one)."""
    pics = []
    for _ in range(rng.randrange(0, 6)):
        w, rows = rand_rows(rng)
        if rng.randrange(3) == 0 and rows:
            data = mc.pix(w, rows)
        else:
            data = b"".join(rows)
        pics.append((w, len(rows), data))
    n = len(pics)
    head = b"PIC\xdc" + rng.choice([b"00", b"00", b"01"]) + struct.pack("<H", n)
    offset = 12 * (n - 1)
    descs = b""
    for w, h, data in pics:
        descs += struct.pack("<HhhHI", mc.crc16(data), w, h, len(data), offset & 0xFFFFFFFF)
        offset += len(data) - 12
    out = head + descs + b"".join(p[2] for p in pics)
    if rng.random() < 0.1:
        out = out[:rng.randrange(len(out) + 1)]
    return out, [(w, h) for w, h, _ in pics]


def link_header(stem, names, sizes):
    lines = ["/* $CONVERT$ */"]
    for k, (name, (w, h)) in enumerate(zip(names, sizes)):
        for extra, v in (("", k), ("_WIDTH", w), ("_HEIGHT", h)):
            lines.append("#define %s_%s%s %3d" % (stem.upper(), name.upper(), extra, v))
    lines.append("/* $END_CONVERT$ */")
    return ("\r\n".join(lines) + "\r\n").encode()


def rand_look_file(rng):
    kind = rng.randrange(7)
    if kind == 0:
        return "a.pcx", rand_pcx(rng)
    if kind == 1:
        return "b.pcx", pcx_runs_past_bplin(rng)
    if kind == 2:
        w, rows = rand_rows(rng)
        return "c.pic", mc.picture(w, len(rows), b"".join(rows))
    if kind == 3:
        w, rows = rand_rows(rng)
        return "d.PIX", mc.pix(w, rows) if rows else mc.picture(w, 0, b"")
    if kind == 4:
        return "e.pic", rand_linked(rng)[0]
    if kind == 5:
        data = rand_linked(rng)[0]
        return "f.pic", data[:rng.randrange(len(data) + 1)]
    return "g.bin", bytes(rng.randrange(256) for _ in range(rng.randrange(40)))


def rand_long_case(rng):
    """The long options: --info and --show of several files, --split of a
    linked file with or without its header, into its own folder or another."""
    kind = rng.randrange(4)
    if kind < 2:
        files = dict(rand_look_file(rng) for _ in range(rng.randrange(1, 4)))
        names = sorted(files)
        if rng.random() < 0.1:
            names.append("missing.pic")
        if kind == 0:
            return files, ["--info"] + names
        style = [o for o in ("--invert", "--ascii") if rng.randrange(2)]
        return files, ["--show"] + style + names
    if kind == 2:
        # The case --show draws as -P makes it, given alone.
        return {"b.pcx": pcx_runs_past_bplin(rng)}, ["--show"] + rng.choice([[], ["--ascii"]]) + ["b.pcx"]
    data, sizes = rand_linked(rng)
    stem = rng.choice(["icons", "Set", "pics"])
    files = {stem + ".pic": data}
    names = ["p%d" % k for k in range(len(sizes))]
    if rng.randrange(2):
        files[stem + ".ph"] = link_header(stem, names, sizes)
        if rng.random() < 0.2:
            files[stem + ".ph"] = files[stem + ".ph"][:-3]
    if rng.random() < 0.1 and names:
        files["p0.pic"] = b"taken"
    args = ["--split", stem + ".pic"]
    if rng.randrange(2):
        args.append("out")
    return files, args


def rand_case(rng):
    """The files of one case and the command line after the program's name."""
    kind = rng.randrange(8)
    if kind >= 6:
        return rand_long_case(rng)
    if kind == 0:
        op = rng.choice([["-P"], ["-P", "-M2"], ["-P", "-I"], ["-P", "-X%d" % rng.randrange(200)],
                         ["-P", "-Y%d" % rng.randrange(50), "-X0"], ["-P", "-OOUT.PIX"],
                         ["-P", "-M2", "-I", "-X%d" % rng.randrange(400)]])
        return {"IN.PCX": rand_pcx(rng)}, op + ["IN"]
    if kind == 1:
        op = rng.choice([["-A"], ["-C"], ["-F"], ["-F", "-I"], ["-C", "-I"]])
        return {"IN.PCX": rand_pcx(rng)}, op + ["IN"]
    if kind == 2:
        w, rows = rand_rows(rng)
        op = rng.choice([["-W"], ["-W", "-I"], ["-I"], ["-I", "-T"], ["-W", "-U"]])
        return {"IN.PIC": mc.picture(w, len(rows), b"".join(rows))}, op + ["IN"]
    if kind == 3:
        w, rows = rand_rows(rng)
        op = rng.choice([["-W"], ["-I"], ["-W", "-I"]])
        return {"IN.PIX": mc.pix(w, rows) if rows else mc.picture(w, 0, b"")}, op + ["IN.PIX"]
    if kind == 4:
        # Some of the listed pictures damaged (cut anywhere, linked, a bad
        # signature), some named in lower case.
        files, names = {}, []
        for i in range(rng.randrange(6)):
            w, rows = rand_rows(rng)
            data = mc.picture(w, len(rows), b"".join(rows))
            damage = rng.randrange(12)
            if damage == 0:
                data = data[:rng.randrange(len(data) + 1)]
            elif damage == 1:
                data = data[:6] + b"\x02\x00" + data[8:]
            elif damage == 2:
                data = b"X" + data[1:]
            name = "P%d.PIC" % i
            files[name.lower() if rng.randrange(2) else name] = data
            names.append("P%d" % i)
        files["IN.PLK"] = "\r\n".join(names + rng.choice([[], [""], ["P0"], ["NOPE"]])).encode()
        return files, ["-L", "IN"]
    # A glyph strip: blank rows, the strip, blank rows.
    w = rng.randrange(1, 400)
    rb = (w + 7) // 8
    rows = [bytes(rb)] * rng.randrange(3)
    for _ in range(rng.randrange(1, 20)):
        rows.append(bytes(rng.choice([0, 0, rng.randrange(256)]) for _ in range(rb)))
    rows += [bytes(rb)] * rng.randrange(3)
    op = rng.choice([["-F"], ["-F", "-I"], ["-C"], ["-A"]])
    return {"IN.PCX": mc.pcx(w, len(rows), rb, rows)}, op + ["IN"]


def run(program, files, args, folder):
    shutil.rmtree(folder, ignore_errors=True)
    os.makedirs(folder)
    for name, data in files.items():
        with open(os.path.join(folder, name), "wb") as f:
            f.write(data)
    if args[-1] == "out":
        os.makedirs(os.path.join(folder, "out"))
    p = subprocess.run([program] + args, cwd=folder, capture_output=True, timeout=60)
    left = {}
    for root, _, names in os.walk(folder):
        for name in sorted(names):
            path = os.path.join(root, name)
            with open(path, "rb") as f:
                left[os.path.relpath(path, folder)] = f.read()
    return p.returncode, p.stdout, p.stderr, left


def main():
    if len(sys.argv) < 3:
        print(__doc__.strip())
        return 2
    old, new = (os.path.abspath(p) for p in sys.argv[1:3])
    seed = int(sys.argv[3]) if len(sys.argv) > 3 else 1
    cases = int(sys.argv[4]) if len(sys.argv) > 4 else 500
    rng = random.Random(seed)
    scratch = tempfile.mkdtemp(prefix="picvert-compare-")
    folder = os.path.join(scratch, "run")   # the same path for both builds
    statuses = Counter()
    differ = 0
    for i in range(cases):
        files, args = rand_case(rng)
        a = run(old, files, args, folder)
        b = run(new, files, args, folder)
        statuses[(args[0], a[0])] += 1
        if a != b:
            differ += 1
            print("case %d: %s: status %d / %d" % (i, " ".join(args), a[0], b[0]))
            kept = os.path.join(scratch, "differs", str(i))
            os.makedirs(kept)
            for name, data in files.items():
                with open(os.path.join(kept, name), "wb") as f:
                    f.write(data)
    shutil.rmtree(folder, ignore_errors=True)
    print("statuses by operation:", ", ".join("%s %d: %d" % (op, st, n) for (op, st), n in sorted(statuses.items())))
    print("%d cases, %d differ%s" % (cases, differ, " (inputs in %s/differs)" % scratch if differ else ""))
    if not differ:
        shutil.rmtree(scratch, ignore_errors=True)
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
