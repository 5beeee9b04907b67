#!/usr/bin/env python3
"""Runs two builds of picvert on the same random inputs and reports every difference.

    python3 bench/compare_builds.py OLD_PICVERT NEW_PICVERT [SEED [CASES]]

A change made for speed must not change one byte of what a run does.  Each case
writes random inputs into one scratch folder (pictures in plain and compressed
storage, PCX files with every kind of row length, damaged and cut-off files,
link lists, glyph strips), runs one operation with the old build, keeps its
status, its standard output and every file the folder then holds, does the same
with the new build in the same folder, and compares.  The cases that differ are
printed and kept in the scratch folder's "differs" folder.  The exit status is 1
when any case differed.
"""
import os
import random
import shutil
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


def rand_case(rng):
    """The files of one case and the command line after the program's name."""
    kind = rng.randrange(6)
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
    p = subprocess.run([program] + args, cwd=folder, capture_output=True, timeout=60)
    left = {}
    for name in sorted(os.listdir(folder)):
        with open(os.path.join(folder, name), "rb") as f:
            left[name] = f.read()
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
