#!/usr/bin/python3
"""Checks that other programs read our MicroDVD output as they read the SubRip it came from.

Usage: corpus_readers.py MARLUNE_CONVERT CORPUS_DIR [RATE]

For every CORPUS_DIR/srt/*.srt, a copy is converted with MARLUNE_CONVERT --to sub at RATE
frames per second (25 unless given). The .sub it writes is read back by FFmpeg's MicroDVD
reader, the source by the python3-srt module, and the two are compared subtitle by
subtitle: start and end within one frame, and the same lines of text once markup is set
aside. A file named in KNOWN may differ; any other difference fails the run.

Exits 0 when nothing differs unexpectedly, 1 when something does, 2 for a usage error and
77 (skipped) when the corpus, ffmpeg or the srt module is not there.

Run it with Debian's /usr/bin/python3: the srt module comes from the python3-srt package.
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

try:
    import srt
except ImportError:
    srt = None

SKIPPED = 77

# Files where the two readers cannot agree whatever we write: the source is malformed, or
# holds what MicroDVD has no way to say. A file here that agrees after all is noted, so
# that it can be taken out.
KNOWN = {
    "alexpoint_chinese_utf8_index0.srt":
        "text holds '|' (an emoticon, '┗|｀O′|┛'): MicroDVD reads it as a line break",
    "alexpoint_first_cue_no_index_8bit.srt":
        "machine-translated index lines ('40th', '41st') follow the text with no blank line: "
        "python3-srt reads the next cue as text",
    "alexpoint_mentalist_fr_utf8bom_font.srt":
        "from cue 156 on the arrow is '- >': python3-srt takes it, FFmpeg's SubRip reader "
        "and we do not",
    "exoplayer_missing_timecode.srt":
        "cue 2 has no time line, cue 4 no start time, cue 5 no end time",
    "exoplayer_negative_timestamps.srt":
        "times before zero ('-0:00:04,567'): python3-srt stops, FFmpeg shifts the file",
    "exoplayer_no_hours_and_millis.srt":
        "no hours ('00:01,234'): python3-srt reads minutes:seconds,millis as h:m:s",
    "gaupol_subrip_extended_coords_negative_times.srt":
        "times before zero ('-00:00:06,843'): python3-srt stops, FFmpeg shifts the file",
    "pysubparser_invalid_timestamps.srt":
        "'00:00:01000 --> 0000:02,000': neither time is well formed",
}

# Files with a cue python3-srt cannot read but that has no text, so the converter leaves it
# out anyway: python3-srt skips it (ignore_errors) and the rest of the file is compared.
UNREADABLE_BLANK_CUE = {
    "csub_malformed_negative_hours.srt": "the first cue starts at '-10:27:02,460' and is empty",
}

# A byte-order mark names the encoding outright; the converter writes such files as UTF-8.
BYTE_ORDER_MARKS = [
    (codecs.BOM_UTF8, "utf-8"),
    (codecs.BOM_UTF16_LE, "utf-16-le"),
    (codecs.BOM_UTF16_BE, "utf-16-be"),
]

# Markup both readers leave in the text, set aside before the lines are compared:
# HTML-like tags (<i>, </font>, <font color="...">; a '<' followed by a blank, as in
# "2 < 3", is text), ASS override codes ({\an8}), and MicroDVD control codes ({y:i},
# {c:$0000ff}), which FFmpeg turns into tags and a SubRip file may carry as text.
MARKUP = re.compile(r"</?[A-Za-z][^<>]*>|\{\\[^{}]*\}|\{[A-Za-z]:[^{}]*\}")

# FFmpeg reads MicroDVD text as ASS, where "\N" and "\n" break the line; files made for
# players that do the same carry them in SubRip text. Both sides break there.
ASS_BREAK = re.compile(r"\\[Nn]")

# Times are compared to the frame; FFmpeg writes whole milliseconds.
EPSILON = 0.0015


def skip(reason):
    print(f"skipped: {reason}")
    sys.exit(SKIPPED)


def require_readers():
    """Returns FFmpeg's path; skips the check when FFmpeg or the srt module is missing."""
    ffmpeg = shutil.which("ffmpeg")
    if ffmpeg is None:
        skip("ffmpeg is not installed")
    if srt is None:
        skip(f"the srt module is not installed for {sys.executable} (apt install python3-srt)")
    return ffmpeg


def encodings(corpus):
    """Returns the encoding named for each SubRip file in SOURCES.tsv, by file name.

    The column is written by hand: "windows-1252", "windows-1250/ISO-8859-2" (either),
    "Shift-JIS (cp932)" (the one in brackets), "ascii", "utf-16", "binary".
    """
    named = {}
    table = corpus / "SOURCES.tsv"
    if not table.is_file():
        return named
    with table.open(encoding="utf-8", newline="") as rows:
        for row in csv.DictReader(rows, delimiter="\t"):
            label = row.get("encoding") or ""
            bracketed = re.search(r"\(([^)]+)\)", label)
            label = (bracketed.group(1) if bracketed else label).split("/")[0].strip()
            try:
                named[Path(row["local_name"]).name] = codecs.lookup(label).name
            except LookupError:
                pass
    return named


def decode_source(data, named):
    """Returns the text of a source file, and the encoding its .sub keeps (None for UTF-8)."""
    for mark, codec in BYTE_ORDER_MARKS:
        if data.startswith(mark):
            return data[len(mark):].decode(codec), None
    codec = named or "utf-8"
    try:
        text = data.decode(codec)
    except UnicodeDecodeError:
        # A file said to be ASCII or UTF-8 now and then carries a stray 8-bit byte.
        codec = "iso8859-1"
        text = data.decode(codec)
    return text, (None if codec in ("ascii", "utf-8") else codec)


def text_lines(content):
    """The lines of a subtitle as compared: markup set aside, trimmed, blank ones gone."""
    lines = ASS_BREAK.sub("\n", content).split("\n")
    lines = (MARKUP.sub("", line).strip() for line in lines)
    return [line for line in lines if line]


def show(subtitle):
    if subtitle is None:
        return "(none)"
    return (f"{subtitle.start.total_seconds():.3f} --> {subtitle.end.total_seconds():.3f} "
            f"{text_lines(subtitle.content)!r}")


def first_difference(expected, actual, frame):
    """Returns a description of the first subtitle that differs, or None when all agree."""
    for i in range(max(len(expected), len(actual))):
        want = expected[i] if i < len(expected) else None
        got = actual[i] if i < len(actual) else None
        if (want is None or got is None
                or abs((want.start - got.start).total_seconds()) > frame + EPSILON
                or abs((want.end - got.end).total_seconds()) > frame + EPSILON
                or text_lines(want.content) != text_lines(got.content)):
            return (f"subtitle {i + 1} of {len(expected)} in the source, "
                    f"{len(actual)} read back\n"
                    f"    source:    {show(want)}\n"
                    f"    read back: {show(got)}")
    return None


def check(source, convert, ffmpeg, rate, named, work):
    """Converts and reads one file; returns None when both readers agree, else why not."""
    data = source.read_bytes()
    text, sub_encoding = decode_source(data, named)
    # Lines end in CR LF, LF or, in files from old Macs, a lone CR; the converter takes all
    # three, python3-srt only the first two.
    text = text.replace("\r\n", "\n").replace("\r", "\n")
    try:
        expected = list(srt.parse(text, ignore_errors=source.name in UNREADABLE_BLANK_CUE))
    except srt.SRTParseError as error:
        return f"python3-srt cannot read the source: {str(error).splitlines()[0]}"
    # The converter leaves out subtitles with no text. FFmpeg, like a player, takes the
    # rest in order of start time, and a file now and then has a cue out of place (a
    # correction added at the end, overlapping speakers): sort the same way, ties kept in
    # file order as FFmpeg keeps them.
    expected = sorted((s for s in expected if s.content.strip()), key=lambda s: s.start)

    copy = work / source.name
    shutil.copyfile(source, copy)
    run = subprocess.run([convert, "--fps", rate, "--to", "sub", str(copy)],
                         capture_output=True, text=True, errors="replace")
    if run.returncode != 0:
        return f"conversion failed ({run.returncode}): {run.stderr.strip()}"

    command = [ffmpeg, "-nostdin", "-loglevel", "error", "-f", "microdvd", "-subfps", rate]
    if sub_encoding:
        command += ["-sub_charenc", sub_encoding.upper()]
    command += ["-i", str(copy.with_suffix(".sub")), "-f", "srt", "-"]
    read = subprocess.run(command, capture_output=True)
    if read.returncode != 0:
        return f"ffmpeg failed ({read.returncode}): {read.stderr.decode(errors='replace').strip()}"
    try:
        actual = list(srt.parse(read.stdout.decode("utf-8")))
    except (UnicodeDecodeError, srt.SRTParseError) as error:
        return f"ffmpeg's SubRip cannot be read: {str(error).splitlines()[0]}"
    # FFmpeg numbers the subtitles it writes 1, 2, 3... A break in the count means
    # python3-srt took a line of text for a time line: a time line we missed went out as
    # text, and reading it back would split it off again and hide the difference.
    numbers = [s.index for s in actual]
    if numbers != list(range(1, len(actual) + 1)):
        split = next(i for i, n in enumerate(numbers) if n != i + 1)
        return (f"subtitle {max(split, 1)} read back holds a time line in its text: "
                f"{show(actual[max(split - 1, 0)])} / {show(actual[split])}")
    return first_difference(expected, actual, 1 / float(rate))


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    # MARLUNE_CORPUS names another corpus when the tests run, as for the other corpus tests.
    convert, corpus = argv[1], Path(os.environ.get("MARLUNE_CORPUS") or argv[2])
    rate = argv[3] if len(argv) == 4 else "25"
    if not (corpus / "srt").is_dir():
        skip(f"no subtitle corpus at {corpus}")
    ffmpeg = require_readers()

    named = encodings(corpus)
    files = sorted((corpus / "srt").glob("*.srt"))
    agree, known, failures = 0, [], []
    with tempfile.TemporaryDirectory(prefix="marlune-readers-") as folder:
        for number, source in enumerate(files):
            work = Path(folder) / str(number)
            work.mkdir()
            difference = check(source, convert, ffmpeg, rate, named.get(source.name), work)
            if difference is None:
                agree += 1
                if source.name in KNOWN:
                    print(f"note: {source.name} now agrees; it can leave KNOWN")
            elif source.name in KNOWN:
                known.append(source.name)
                print(f"known {source.name}: {difference.splitlines()[0]}")
            else:
                failures.append(source.name)
                print(f"FAIL {source.name}: {difference}")

    print(f"{len(files)} files compared, {agree} agree, {len(known)} known differences"
          + (f" ({', '.join(known)})" if known else ""))
    if failures:
        print(f"{len(failures)} unexpected: {', '.join(failures)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
