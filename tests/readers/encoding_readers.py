#!/usr/bin/python3
"""Checks that a windows-1250 file converted with --encoding auto reads as its source's text.

Usage: encoding_readers.py MARLUNE_CONVERT CORPUS_DIR [RATE]

Every file of CORPUS_DIR/srt and CORPUS_DIR/microdvd that SOURCES.tsv says is windows-1250
alone is converted with MARLUNE_CONVERT --encoding auto at RATE frames per second (25 unless
given, or the rate the file declares). The converter must say it read the text as
windows-1250, and other programs must read its UTF-8 output as the source decoded from
windows-1250:

- SubRip to MicroDVD: FFmpeg's MicroDVD reader reads the .sub as python3-srt reads the
  source's text;
- MicroDVD to SubRip: python3-srt and FFmpeg's SubRip reader read the .srt as FFmpeg's
  MicroDVD reader reads the source, told its encoding (-sub_charenc CP1250).

Start and end agree within one frame, and the lines of text once markup is set aside.

Exits 0 when every file agrees, 1 when one does not, 2 for a usage error and 77 (skipped)
when the corpus, ffmpeg, the srt module or a windows-1250 file is not there.

Run it with Debian's /usr/bin/python3: the srt module comes from the python3-srt package.
"""

import csv
import os
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from corpus_readers import first_difference, require_readers, skip, srt, text_lines
from utf32_readers import declared_rate, ffmpeg_read, srt_read

ENCODING = "windows-1250"


def windows_1250_files(corpus):
    """The corpus files that SOURCES.tsv names windows-1250 and nothing else."""
    files = []
    with (corpus / "SOURCES.tsv").open(encoding="utf-8", newline="") as rows:
        for row in csv.DictReader(rows, delimiter="\t"):
            folder = row["local_name"].split("/")[0]
            if row.get("encoding", "").strip() == ENCODING and folder in ("srt", "microdvd"):
                files.append(corpus / row["local_name"])
    return files


def check(source, convert, ffmpeg, rate, work):
    """Converts and reads one file; returns None when the readers agree, else why not."""
    text = source.read_bytes().decode("cp1250")
    target = "sub" if source.suffix == ".srt" else "srt"
    declared = declared_rate(text) if target == "srt" else None
    copy = work / source.name
    shutil.copyfile(source, copy)
    chosen = [] if declared else ["--fps", rate]
    run = subprocess.run([convert, *chosen, "--encoding", "auto", "--to", target, str(copy)],
                         capture_output=True, text=True, errors="replace")
    said = f"marlune-convert: {copy}: text read as {ENCODING}\n"
    if run.returncode != 0 or run.stderr != said:
        return f"conversion gave exit {run.returncode} and {run.stderr.strip()!r}, not {said!r}"
    output = copy.with_suffix("." + target)
    if not output.read_bytes().startswith(b"\xef\xbb\xbf"):
        return "the output does not start with the UTF-8 byte-order mark"
    frame = 1 / float(declared or rate)
    try:
        if target == "sub":
            plain = text.replace("\r\n", "\n").replace("\r", "\n")
            expected = sorted((s for s in srt.parse(plain) if s.content.strip()),
                              key=lambda s: s.start)
            seen = {"FFmpeg's MicroDVD reader": ffmpeg_read(ffmpeg, output, "microdvd", rate)}
        else:
            expected = ffmpeg_read(ffmpeg, source, "microdvd", None if declared else rate,
                                   charset="CP1250")
            seen = {"python3-srt": srt_read(output.read_bytes()),
                    "FFmpeg's SubRip reader": ffmpeg_read(ffmpeg, output, "srt", rate)}
    except (RuntimeError, UnicodeDecodeError, srt.SRTParseError) as error:
        return f"cannot be read: {str(error).splitlines()[0]}"
    for reader, actual in seen.items():
        if target == "srt":
            # The rate line is a subtitle of its own, and a line without text an empty one;
            # FFmpeg's MicroDVD reader takes neither.
            if declared:
                actual = [s for s in actual if text_lines(s.content) != [declared]]
            actual = [s for s in actual if text_lines(s.content)]
        difference = first_difference(expected, actual, frame)
        if difference is not None:
            return f"as {reader} reads it: {difference}"
    return None


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    convert, corpus = argv[1], Path(os.environ.get("MARLUNE_CORPUS") or argv[2])
    rate = argv[3] if len(argv) == 4 else "25"
    if not (corpus / "SOURCES.tsv").is_file():
        skip(f"no subtitle corpus at {corpus}")
    ffmpeg = require_readers()
    files = windows_1250_files(corpus)
    if not files:
        skip(f"no {ENCODING} file in {corpus}")

    failures = []
    with tempfile.TemporaryDirectory(prefix="marlune-encoding-") as folder:
        for number, source in enumerate(files):
            work = Path(folder) / str(number)
            work.mkdir()
            difference = check(source, convert, ffmpeg, rate, work)
            if difference is not None:
                failures.append(source.name)
                print(f"FAIL {source.name}: {difference}")
            else:
                print(f"agrees {source.name}")
    print(f"{len(files)} {ENCODING} files converted with --encoding auto, "
          f"{len(files) - len(failures)} read as their source")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
