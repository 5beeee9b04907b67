#!/usr/bin/env python3
"""Writes the seed corpus of every fuzz target into fuzz/corpus/<target>/.

Each seed is a valid input of its kind, made by the format rules: small
picture files in plain and compressed storage, PCX files, link lists, flag
lines, file specifications and formats.  The first byte (or bytes) of a seed
choose the command line or the mode, as each target's source says.  Run it
again after changing a seed; the files are written anew.
"""
import os
import shutil
import struct

HERE = os.path.dirname(os.path.abspath(__file__))
CORPUS = os.path.join(HERE, "corpus")


def crc16(data):
    value = 0
    for b in data:
        value ^= b << 8
        for _ in range(8):
            value = ((value << 1) ^ 0x1021) if value & 0x8000 else value << 1
            value &= 0xFFFF
    return value


def row_bytes(width):
    return 2 * ((width + 15) // 16)


def picture(width, height, data, version=b"00"):
    """A single-bitmap picture file holding DATA as stored."""
    return (b"PIC\xdc" + version + struct.pack("<H", 1) +
            struct.pack("<HhhHI", crc16(data), width, height, len(data), 0) + data)


def pattern(n, seed=11):
    return bytes((i * 37 + seed) & 0xFF for i in range(n))


def encode_pix_row(row):
    """Compressed storage of one row: zero-word runs as 0 and their count."""
    out = b""
    words = struct.unpack("<%dH" % (len(row) // 2), row)
    i = 0
    while i < len(words):
        if words[i]:
            out += struct.pack("<H", words[i])
            i += 1
            continue
        k = 0
        while i < len(words) and words[i] == 0:
            k += 1
            i += 1
        out += struct.pack("<HH", 0, k)
    return out


def pix(width, rows):
    return picture(width, len(rows), b"".join(encode_pix_row(r) for r in rows))


def pcx_rle_row(row):
    out = b""
    i = 0
    while i < len(row):
        n = 1
        while i + n < len(row) and row[i + n] == row[i] and n < 63:
            n += 1
        if n > 1 or row[i] >= 0xC0:
            out += bytes([0xC0 + n, row[i]])
        else:
            out += bytes([row[i]])
        i += n
    return out


def pcx(width, height, bplin, rows, hard=3):
    """A monochrome PCX file: 128-byte header, then the encoded rows."""
    header = struct.pack("<BBBBhhhhhh", 10, hard, 1, 1, 0, 0, width - 1, height - 1, 720, 348)
    header += bytes(48) + bytes([0, 1]) + struct.pack("<h", bplin) + bytes(60)
    assert len(header) == 128
    return header + b"".join(pcx_rle_row(r) for r in rows)


def blank_rows(bplin, n, byte=0):
    return [bytes([byte]) * bplin for _ in range(n)]


def write(target, name, data):
    folder = os.path.join(CORPUS, target)
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)


def picture_seeds():
    # Selector: 0 -W, 1 -W -I, 2 -W -M2, 3 -I, 4 -I -M2, 5 -I -T, 6 -W -U,
    # 7 -I -U.
    rows_100x50 = pattern(14 * 50)
    pix_rows = [bytes(6) + b"\x34\x12", b"\x01\x00" + bytes(6)]
    seeds = {
        "w_16x1": (0, picture(16, 1, b"\x0f\x00")),
        "w_20x2": (0, picture(20, 2, pattern(8))),
        "w_64x1_zeros": (0, picture(64, 1, bytes(8))),
        "w_0x0": (0, picture(0, 0, b"")),
        "w_versions": (0, picture(17, 3, pattern(12, 5), version=b"12")),
        "wi_100x3": (1, picture(100, 3, pattern(42))),
        "wm2_zero_rows": (2, pix(32, [bytes(4), bytes(4)])),
        "wm2_mixed": (2, pix(64, pix_rows)),
        "i_16x1": (3, picture(16, 1, b"\x0f\x00")),
        "i_100x50": (3, picture(100, 50, rows_100x50)),
        "i_0x0": (3, picture(0, 0, b"")),
        "im2_mixed": (4, pix(64, pix_rows)),
        "im2_alternating": (4, pix(96, [b"\x00\x00\x01\x00\x00\x00\x02\x00\x00\x00\x03\x00"])),
        "it_20x2": (5, picture(20, 2, pattern(8))),
        "wu_20x2": (6, picture(20, 2, pattern(8))),
        "iu_100x3": (7, picture(100, 3, pattern(42))),
    }
    for name, (sel, data) in seeds.items():
        write("fuzz_picture", name, bytes([sel]) + data)


def pcx_seeds():
    # Selector: 0 -P, 1 -P -M2, 2 -P -X -Y, 3 -P -M2 -X -Y, 4 -P -I,
    # 5 -A, 6 -F, 7 -C, 8 -F -I, 9 -P -U -T.  The -X/-Y lines carry two
    # 16-bit sizes.
    def xy(x, y):
        return struct.pack("<HH", x, y)

    p100 = pcx(100, 5, 14, [pattern(14, s) for s in range(5)])
    p20 = pcx(20, 2, 4, [b"\xf0\x0f\xa5\x00", b"\x01\x80\xff\x00"])
    zero32 = pcx(32, 2, 4, blank_rows(4, 2))
    # A strip of two glyphs, 4 pixels wide: rows of ink between blank rows.
    strip = pcx(4, 5, 2, [b"\x00\x00", b"\xd0\x00", b"\xd0\x00", b"\xd0\x00", b"\x00\x00"])
    wide_strip = pcx(40, 4, 6, [bytes(6), b"\xc3\x18\x81\x00\x42\x00", b"\x81\x24\x42\x00\x24\x00", bytes(6)])
    inv_strip = pcx(16, 3, 2, [b"\xff\xff", b"\x0f\xf0", b"\xff\xff"])
    seeds = {
        "p_100x5": (0, b"", p100),
        "p_20x2": (0, b"", p20),
        "p_hard5": (0, b"", pcx(16, 1, 2, [b"\x00\x00"], hard=5)),
        "p_odd_bplin": (0, b"", pcx(100, 2, 13, [pattern(13), pattern(13, 3)])),
        "pm2_zero": (1, b"", zero32),
        "pm2_100x5": (1, b"", p100),
        "pxy_clip": (2, xy(8, 3), p100),
        "pxy_extend": (2, xy(200, 8), p20),
        "pm2xy": (3, xy(40, 3), p20),
        "pi_20x2": (4, b"", p20),
        "a_arrow": (5, b"", p20),
        "a_extra": (5, b"", pcx(8, 2, 4, [b"\x01\x02\x03\x04", b"\x80\x40\x20\x10"])),
        "a_144": (5, b"", pcx(144, 2, 18, [pattern(18), pattern(18, 7)])),
        "a_height0": (5, b"", pcx(16, 0, 2, [])),
        "f_strip": (6, b"", strip),
        "f_wide": (6, b"", wide_strip),
        "c_dot": (7, b"", pcx(3, 2, 2, [b"\xa0\x00", b"\x40\x00"])),
        "c_12": (7, b"", pcx(12, 3, 2, [b"\xff\xf0", b"\x81\x10", b"\xff\xf0"])),
        "fi_strip": (8, b"", inv_strip),
        "put_100x5": (9, b"", p100),
    }
    for name, (sel, extra, data) in seeds.items():
        write("fuzz_pcx", name, bytes([sel]) + extra + data)


def list_seeds():
    # The pictures are the fixtures of fuzz_list.cpp.
    seeds = {
        "two": b"A\r\nB\r\n",
        "blanks_and_words": b"  A  extra words\r\n\r\n\t \r\nB.PIC\r\n",
        "same_twice": b"A\r\nA\r\nZERO\r\n",
        "big": b"BIG\r\nA\r\nC.PIX\r\n",
        "subdirectory": b"SUB\\D\r\nA\r\n",
        "no_line_end": b"A\r\nB",
        "lf_only": b"a\nb\nzero\n",
        "empty": b"",
        "eof_mark": b"A\r\n\x1a",
        "linked": b"A\r\nLINKED\r\n",
        "short": b"A\r\nSHORT\r\n",
        "stub": b"STUB\r\n",
        "bad": b"BAD\r\n",
        "line_80": b"A" + b" " * 79 + b"\r\n",
    }
    for name, data in seeds.items():
        write("fuzz_list", name, data)


def getflg_seeds():
    # Selector bits 0-1: 0 the program's flags (bit 2: folded first),
    # 2 a specification from the input, 3 the number readers.
    seeds = {
        "prog_w": (0, b" -W LOGO"),
        "prog_folded": (4, b" -p -x100 -y50 logo"),
        "prog_o": (0, b" -I -OOUT LOGO"),
        "prog_m2": (0, b" -M2 -W -S LOGO"),
        "prog_numbers": (0, b" -X0x1F -Y010 -P A"),
        "prog_negative": (0, b" -P -X-3 A"),
        "prog_empty_o": (0, b" -O OUT LOGO"),
        "prog_tab": (0, b"\t-L\tLIST"),
        "spec_all": (2, b"A!,B#,C$,D*\0 -A -B12 -C0x10 -Dx -Dy plain"),
        "spec_long": (2, b"Q$,R#\0 -Q4294967295 -R65535"),
        "spec_wrong": (6, b"A!,B#\0 -A -B1"),
        "spec_short": (10, b"A!,B*\0 -A -Bz"),
        "num_dec": (3, b"\x08" + b"12345"),
        "num_hex": (3, bytes([14]) + b"1aF"),
        "num_signed": (3, b"\x08" + b"-32768"),
        "num_max": (3, b"\x08" + b"65535"),
        "num_base36": (3, bytes([34]) + b"ZZ9"),
    }
    for name, (sel, data) in seeds.items():
        write("fuzz_getflg", name, bytes([sel]) + data)


def fparse_seeds():
    # Selector bits 0-1 the current directory, bit 2 OUT is the typed name's
    # buffer, bit 3 no record, bit 4 no related specification.
    seeds = {
        "foo_pcx": (0, b"foo\0.pcx"),
        "typed_ext": (0, b"foo.pic\0.pcx"),
        "final_dot": (0, b"foo.\0.pcx"),
        "ext_only": (0, b".pcx\0A:\\PICS\\LOGO.PIC"),
        "drive": (16, b"A:LOGO"),
        "relative": (16, b"SUB\\X"),
        "wild_name": (16, b"*.PIC"),
        "wild_ext": (16, b"LOGO.P?C"),
        "wild_both": (16, b"*.*"),
        "system": (16, b"loc::x"),
        "other_system": (16, b"NET::X"),
        "empty": (0, b"\0"),
        "same_buffer": (4, b"pics\\logo\0.pic"),
        "root": (1, b"logo\0.pcx"),
        "deep": (2, b"logo\0.pcx"),
        "high_bytes": (3, b"caf\x82\0.pcx"),
        "full_related": (8, b"ARROW\0LOC::C:\\WORK\\ICONS.PIC"),
    }
    for name, (sel, data) in seeds.items():
        write("fuzz_fparse", name, bytes([sel]) + data)


def format_seeds():
    # Byte 0: destination size (top bit: 1,024); byte 1: arguments (0 to 12).
    # The arguments: -5, "abc", 0x1A2B3C4D, 42, null, -2^31, 'A', a long
    # string, -1, 4, "", 0xFFFFFFFF.
    seeds = {
        "d": (80, 1, b"%d"),
        "s": (80, 2, b"x %d %s y"),
        "widths": (80, 4, b"%3d|%-.8s|%=-6s|%8s"),
        "hex_bin": (80, 12, b"%02x %08b %o %u %c"),
        "long": (80, 3, b"%d %s %lx %D"),
        "star": (80, 12, b"%d%s%D%d%s%D%c%s%*d"),
        "percent": (20, 0, b"%% %5% %q %f %.2f"),
        "header_line": (80, 4, b"#define %s_%s%s %3d"),
        "asm": (128, 1, b"\n    db      0%02xh,0%02xh"),
        "cut": (3, 2, b"%d %s"),
        "big": (0x80, 12, b"%-*20s%+*5d%=x9s"),
        "upper": (80, 12, b"%D %U %X %O %B %C %S"),
    }
    for name, (size, count, fmt) in seeds.items():
        write("fuzz_format", name, bytes([size, count]) + fmt)


def linked(bitmaps):
    """A linked picture file laid out as -L lays it out: (width, height, data) each."""
    n = len(bitmaps)
    out = b"PIC\xdc00" + struct.pack("<H", n)
    for k, (w, h, data) in enumerate(bitmaps):
        before = sum(len(d) for _, _, d in bitmaps[:k])
        out += struct.pack("<HhhHI", crc16(data), w, h, len(data), 12 * (n - 1 - k) + before)
    return out + b"".join(d for _, _, d in bitmaps)


def header_text(head, names, sizes):
    lines = ["/* $CONVERT$ */"]
    for k, (name, (w, h)) in enumerate(zip(names, sizes)):
        lines += ["#define %s_%s %3d" % (head, name, k), "#define %s_%s_WIDTH %3d" % (head, name, w),
                  "#define %s_%s_HEIGHT %3d" % (head, name, h)]
    lines.append("/* $END_CONVERT$ */")
    return "".join(line + "\r\n" for line in lines).encode()


def look_seeds():
    # fuzz_describe: name and style byte, then the file; fuzz_agree: the file.
    two = [(16, 2, pattern(4)), (40, 3, pix(40, [bytes(6), pattern(6), bytes(6)]))]
    files = {
        "plain": (0x00, picture(16, 2, pattern(4))),
        "pix": (0x19, picture(40, 3, pix(40, [bytes(6), pattern(6), bytes(6)]))),
        "pcx": (0x2A, pcx(20, 3, 3, [pattern(3, k) for k in range(3)])),
        "pcx_bplin0": (0x0E, pcx(4000, 3, 0, [])),
        "linked": (0x14, linked(two)),
        "text": (0x03, b"no image at all"),
    }
    for name, (style, data) in files.items():
        write("fuzz_describe", name, bytes([style]) + data)
    for name in ("plain", "pcx"):
        write("fuzz_agree", name, files[name][1])
    write("fuzz_agree", "pcx_short_bplin", pcx(16, 2, 1, [b"\xff", b"\x81"]))
    # fuzz_split: header length (0xFFFF: none), header, file.
    header = header_text("IN", ["ARROW", "BOX"], [(16, 2), (40, 3)])
    write("fuzz_split", "with_header", struct.pack("<H", len(header)) + header + linked(two))
    write("fuzz_split", "no_header", b"\xff\xff" + linked(two))
    write("fuzz_split", "shared", b"\xff\xff" + linked(two)[:8 + 12] + linked(two)[8:20] + pattern(4))
    # fuzz_header: count, head length, head, text.
    write("fuzz_header", "two", bytes([2, 2]) + b"IN" + header)
    write("fuzz_header", "lf_only", bytes([2, 2]) + b"IN" + header.replace(b"\r\n", b"\n"))
    write("fuzz_header", "none", bytes([0, 1]) + b"X" + header_text("X", [], []))


def main():
    for target in ("fuzz_picture", "fuzz_pcx", "fuzz_list", "fuzz_getflg", "fuzz_fparse", "fuzz_format",
                   "fuzz_describe", "fuzz_agree", "fuzz_split", "fuzz_header"):
        shutil.rmtree(os.path.join(CORPUS, target), ignore_errors=True)
    picture_seeds()
    pcx_seeds()
    list_seeds()
    getflg_seeds()
    fparse_seeds()
    format_seeds()
    look_seeds()


if __name__ == "__main__":
    main()
