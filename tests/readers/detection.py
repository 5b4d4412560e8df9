#!/usr/bin/python3
"""Measures how often --encoding auto tells the encoding of the corpus's 8-bit files.

Usage: detection.py MARLUNE_CONVERT CORPUS_DIR

Every file of CORPUS_DIR/srt, CORPUS_DIR/microdvd and CORPUS_DIR/subviewer1 that has no
byte-order mark, and whose `encoding` column in SOURCES.tsv names an encoding other than
ASCII, UTF-8 or UTF-16, is converted from a copy with MARLUNE_CONVERT --encoding auto, and
the encoding it says it read ("text read as NAME") is held against the column.

The fair test is the text, not the name: a detected encoding is right when it decodes the
file's bytes to exactly the text the true encoding does (both decoded with Python's codecs,
or iconv for a name Python does not know). So windows-1252, ISO-8859-1 and ISO-8859-15 are
one where the file has none of the bytes they read otherwise (80 to 9F, and the eight
ISO-8859-15 changed), and windows-1250 is ISO-8859-2 for a file whose only letter past ASCII
is 'ó'. Where the column names two encodings ("windows-1250/ISO-8859-2", "Shift-JIS
(cp932)") or is a guess (words around the names, "8-bit Polish (windows-1250 or
ISO-8859-2; only 0xF3)"), either one counts, and the table says so.

Prints a table (file, true encoding, detected, right or miss), the count right out of the
total, and each miss with what it was taken for. Exits 0 when at least 9 in 10 are right,
1 when fewer are, 2 for a usage error and 77 (skipped) when the corpus is not there.
"""

import codecs
import csv
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

SKIPPED = 77

FOLDERS = ("srt", "microdvd", "subviewer1")

# Files in these are read as their bytes say, not detected.
UNICODE = {"ascii", "utf-8", "utf-16", "utf-16-le", "utf-16-be", "utf-32", "utf-32-le",
           "utf-32-be"}
BYTE_ORDER_MARKS = (codecs.BOM_UTF8, codecs.BOM_UTF32_LE, codecs.BOM_UTF32_BE,
                    codecs.BOM_UTF16_LE, codecs.BOM_UTF16_BE)

# The converter's word for the encoding it chose.
READ_AS = re.compile(r": text read as (\S+)$", re.MULTILINE)

# What separates the names in the column: "A/B", "A (B)", "A or B; note".
SEPARATORS = re.compile(r"/|\(|\)|;|,|\bor\b")

# Where one in ten or more is missed, detection has got worse.
NEEDED = 0.9


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(SKIPPED)


def codec_of(name):
    """Python's codec for the encoding NAME, or None. iconv's names are tried as Python
    spells them too ("MAC-CENTRALEUROPE" is Python's "maccentraleurope")."""
    for spelling in (name, name.replace("-", "").replace("_", "")):
        try:
            info = codecs.lookup(spelling)
        except LookupError:
            continue
        if info._is_text_encoding:
            return info.name
    return None


class Truth:
    """The encoding column of one file: the encodings it allows, and how sure it is."""

    def __init__(self, label):
        self.label = label
        pieces = [p.strip() for p in SEPARATORS.split(label) if p.strip()]
        self.codecs = []
        for piece in pieces:
            codec = codec_of(piece)
            if codec is not None and codec not in self.codecs:
                self.codecs.append(codec)
        # Words beside the names ("8-bit Polish", "only 0xF3") make the column a guess.
        self.guess = any(codec_of(p) is None for p in pieces)

    def unicode(self):
        return any(codec in UNICODE for codec in self.codecs)

    def caveat(self):
        if self.guess:
            return "the truth was a guess"
        if len(self.codecs) > 1:
            return "the truth names two encodings"
        return ""


def decoded(data, name):
    """The text of DATA in the encoding NAME, with U+FFFD for what it cannot read, or None
    when neither Python nor iconv knows the name."""
    codec = codec_of(name)
    if codec is not None:
        return data.decode(codec, errors="replace")
    run = subprocess.run(["iconv", "-c", "-f", name, "-t", "UTF-8"], input=data,
                         capture_output=True)
    return run.stdout.decode("utf-8") if run.returncode in (0, 1) and run.stdout else None


def truths(corpus):
    """The 8-bit files of the corpus, each with its Truth, in folder and name order."""
    files = []
    with (corpus / "SOURCES.tsv").open(encoding="utf-8", newline="") as rows:
        for row in csv.DictReader(rows, delimiter="\t"):
            path = corpus / row["local_name"]
            if path.parent.name not in FOLDERS or not path.is_file():
                continue
            truth = Truth(row.get("encoding") or "")
            if truth.unicode() or row.get("bom", "-") != "-":
                continue
            if path.read_bytes().startswith(BYTE_ORDER_MARKS):
                continue
            if not truth.codecs:
                print(f"note: {row['local_name']}: no encoding in {truth.label!r}; left out")
                continue
            files.append((path, truth))
    files.sort(key=lambda entry: (FOLDERS.index(entry[0].parent.name), entry[0].name))
    return files


def detect(convert, source, work):
    """Converts a copy of SOURCE with --encoding auto; returns the encoding it says it read,
    "UTF-8" when it read the text as UTF-8 without a word, or None and why it failed."""
    copy = work / source.name
    shutil.copyfile(source, copy)
    run = subprocess.run([convert, "--encoding", "auto", str(copy)], capture_output=True,
                         text=True, errors="replace")
    said = READ_AS.search(run.stderr)
    if said:
        return said.group(1), None
    if run.returncode == 0:
        return "UTF-8", None
    return None, run.stderr.strip().rsplit(": ", 1)[-1]


def main(argv):
    if len(argv) != 3:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    # MARLUNE_CORPUS names another corpus when the tests run, as for the other corpus tests.
    convert, corpus = argv[1], Path(os.environ.get("MARLUNE_CORPUS") or argv[2])
    if not (corpus / "SOURCES.tsv").is_file():
        skip(f"no subtitle corpus at {corpus}")

    files = truths(corpus)
    if not files:
        skip(f"no 8-bit files in the corpus at {corpus}")
    rows, misses = [], []
    with tempfile.TemporaryDirectory(prefix="marlune-detection-") as folder:
        for number, (source, truth) in enumerate(files):
            work = Path(folder) / str(number)
            work.mkdir()
            detected, failure = detect(convert, source, work)
            data = source.read_bytes()
            texts = {decoded(data, codec) for codec in truth.codecs}
            right = detected is not None and decoded(data, detected) in texts
            name = f"{source.parent.name}/{source.name}"
            rows.append((name, truth.label, detected or f"({failure})",
                         "right" if right else "miss", truth.caveat()))
            if not right:
                misses.append((name, detected or f"nothing: {failure}", truth.label))

    headings = ("file", "true encoding", "detected", "")
    widths = [max(len(row[i]) for row in rows + [headings]) for i in range(3)]
    print("  ".join(h.ljust(w) for h, w in zip(headings, widths)).rstrip())
    for row in rows:
        line = "  ".join(cell.ljust(width) for cell, width in zip(row, widths)) + "  " + row[3]
        print(line + (f" ({row[4]})" if row[4] else ""))

    right = len(rows) - len(misses)
    print(f"\n{right} of {len(rows)} right")
    for name, taken, label in misses:
        print(f"miss {name}: taken for {taken}, is {label}")
    if right < NEEDED * len(rows):
        print(f"fewer than {NEEDED:.0%} right")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
