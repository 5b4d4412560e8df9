#!/usr/bin/python3
"""Checks that a UTF-32 input converts as its UTF-8 form does, as other programs read it.

Usage: utf32_readers.py MARLUNE_CONVERT CORPUS_DIR [RATE]

Every real file of CORPUS_DIR/srt and CORPUS_DIR/microdvd, and a few made here (letters
outside the Basic Multilingual Plane, a surrogate value, a trailing partial unit), is
written as UTF-32 in both byte orders, with its byte-order mark, and as UTF-8 with its
mark. Each form is converted with MARLUNE_CONVERT at RATE frames per second (25 unless
given), and:

- the UTF-32 forms give the very bytes, messages and exit status of the UTF-8 form;
- SubRip to MicroDVD: FFmpeg's MicroDVD reader reads the .sub of a UTF-32 form as
  python3-srt reads the UTF-8 text of the source (start and end within one frame, the same
  lines of text once markup is set aside);
- MicroDVD to SubRip: python3-srt and FFmpeg's SubRip reader read the .srt of a UTF-32 form
  as FFmpeg's MicroDVD reader reads the UTF-8 form of the source.

A file the converter refuses in UTF-8 must be refused the same way in UTF-32; a file named
in KNOWN (here or in corpus_readers.py) may differ between the readers, not between forms.

Exits 0 when nothing differs unexpectedly, 1 when something does, 2 for a usage error and
77 (skipped) when the corpus, ffmpeg or the srt module is not there.

Run it with Debian's /usr/bin/python3: the srt module comes from the python3-srt package.
"""

import codecs
import os
import re
import subprocess
import sys
import tempfile
from pathlib import Path

import corpus_readers as readers
from corpus_readers import first_difference, require_readers, srt, text_lines

# MicroDVD files that FFmpeg's MicroDVD reader reads otherwise than the converter, whatever
# the encoding: the UTF-32 forms must still give the UTF-8 form's bytes.
KNOWN = {
    "alexpoint_negative_frames_french.sub":
        "frames before zero ('{-2045}{-1795}'): the converter starts and ends such a line at "
        "0, FFmpeg keeps its length",
    "gaupol_microdvd_negative_frames.sub":
        "frames before zero ('{-164}{-68}'): the converter starts and ends such a line at 0, "
        "FFmpeg keeps its length",
}

# The forms a text is written in: UTF-8 first, since the others are held to it.
FORMS = [
    ("utf-8", codecs.BOM_UTF8, "utf-8"),
    ("utf-32-le", codecs.BOM_UTF32_LE, "utf-32-le"),
    ("utf-32-be", codecs.BOM_UTF32_BE, "utf-32-be"),
]

REPLACEMENT = "\ufffd"

# A rate declared on the first line, as both the converter and FFmpeg take it.
DECLARED_RATE = re.compile(r"\{[01]\}\{[01]\}[ \t]*([0-9]+(?:\.[0-9]+)?)")

# Texts made here, each with what a reader must see: what is no character in UTF-32 reads
# as U+FFFD. The raw units are spliced in where the text holds the marker.
MARKER = "\x01"
MADE = [
    # (name, text with MARKER where a bad unit goes, the unit's value or None for a
    #  trailing partial unit, which ends the file inside a line of text)
    ("letters.srt",
     "1\n00:00:01,000 --> 00:00:02,500\nZażółć gęślą jaźń\n日本語の字幕\n\n"
     "2\n00:00:03,000 --> 00:00:04,000\nПривет, мир 🎬 𝄞\n", None),
    ("surrogate.srt",
     "1\n00:00:01,000 --> 00:00:02,000\nbefore \x01 after\n\n"
     "2\n00:00:02,500 --> 00:00:03,000\nnext\n", 0xD800),
    ("past_unicode.srt",
     "1\n00:00:01,000 --> 00:00:02,000\nvalue \x01 past U+10FFFF\n", 0x110000),
    ("partial_unit.srt",
     "1\n00:00:01,000 --> 00:00:02,000\nlast cue \x01", None),
    ("letters.sub",
     "{1}{1}25\n{25}{50}Zażółć gęślą jaźń|日本語の字幕\n{75}{100}Привет 🎬 𝄞\n", None),
    ("surrogate.sub",
     "{25}{50}before \x01 after\n{60}{75}next\n", 0xDFFF),
    ("partial_unit.sub",
     "{25}{50}last line \x01", None),
]


def encode(text, form, unit):
    """The bytes of TEXT in FORM, with UNIT's raw bytes where TEXT holds MARKER.

    In UTF-8 the marker becomes U+FFFD, as the converter reads the bad unit. A UNIT of None
    at the end of the text is a partial unit: two bytes of a four-byte one.
    """
    name, mark, codec = form
    before, marker, after = text.partition(MARKER)
    if not marker:
        return mark + text.encode(codec)
    if name == "utf-8":
        return mark + (before + REPLACEMENT + after).encode(codec)
    order = "little" if name.endswith("le") else "big"
    raw = b"\x41\x00" if unit is None else unit.to_bytes(4, order)
    return mark + before.encode(codec) + raw + after.encode(codec)


def convert(binary, path, target, rate):
    """Converts PATH; a RATE of None leaves the rate to the file."""
    chosen = ["--fps", rate] if rate else []
    run = subprocess.run([binary, *chosen, "--to", target, str(path)],
                         capture_output=True, text=True, errors="replace")
    output = path.with_suffix("." + target)
    written = output.read_bytes() if output.exists() else None
    # The message names the file, which differs between forms only by its folder.
    return run.returncode, run.stderr.replace(str(path.parent), "DIR"), written


def ffmpeg_read(ffmpeg, path, input_format, rate, charset=None):
    """The subtitles FFmpeg reads from PATH, as python3-srt reads FFmpeg's SubRip of them.

    A RATE of None leaves a MicroDVD file's rate to FFmpeg; CHARSET names the encoding of a
    file that is not UTF-8.
    """
    command = [ffmpeg, "-nostdin", "-loglevel", "error", "-f", input_format]
    if input_format == "microdvd" and rate:
        command += ["-subfps", rate]
    if charset:
        command += ["-sub_charenc", charset]
    command += ["-i", str(path), "-f", "srt", "-"]
    read = subprocess.run(command, capture_output=True)
    if read.returncode != 0:
        raise RuntimeError(f"ffmpeg failed ({read.returncode}): "
                           f"{read.stderr.decode(errors='replace').strip()}")
    return list(srt.parse(read.stdout.decode("utf-8")))


def srt_read(data):
    text = data.decode("utf-8-sig").replace("\r\n", "\n").replace("\r", "\n")
    return list(srt.parse(text))


def source_text(path, named):
    """The text of a corpus file, decoded as corpus_readers decodes it."""
    text, _ = readers.decode_source(path.read_bytes(), named)
    return text


def declared_rate(text):
    """The rate the first line of a MicroDVD text declares ({1}{1}25, {0}{0}25.0), or None."""
    declared = DECLARED_RATE.match(text.lstrip("\ufeff"))
    return declared.group(1) if declared else None


def check(name, text, unit, binary, ffmpeg, rate, work):
    """Converts one text in every form.

    Returns None when all agree, else why not: ("forms", WHY) when a UTF-32 form converts
    otherwise than the UTF-8 one, ("readers", WHY) when a reader reads the output otherwise
    than the source.
    """
    target = "sub" if name.endswith(".srt") else "srt"
    # FFmpeg's MicroDVD reader takes a declared rate over the one it is given, the converter
    # the other way round: where the file declares one, both are left to it.
    declared = declared_rate(text) if target == "srt" else None
    if declared:
        rate = None
    results = {}
    for form in FORMS:
        folder = work / form[0]
        folder.mkdir()
        path = folder / name
        path.write_bytes(encode(text, form, unit))
        results[form[0]] = (path, convert(binary, path, target, rate))

    _, utf8 = results["utf-8"]
    for form, (path, result) in results.items():
        if result != utf8:
            return ("forms",
                    f"{form} gives exit {result[0]}, {result[1].strip()!r}, "
                    f"{len(result[2] or b'')} bytes; UTF-8 gives exit {utf8[0]}, "
                    f"{utf8[1].strip()!r}, {len(utf8[2] or b'')} bytes")
    if utf8[0] != 0:
        return None  # refused alike in every form, as it should be

    frame = 1 / float(declared or rate)
    try:
        if target == "sub":
            plain = text.replace(MARKER, REPLACEMENT).replace("\r\n", "\n").replace("\r", "\n")
            blank_cue = name in readers.UNREADABLE_BLANK_CUE
            expected = [s for s in srt.parse(plain, ignore_errors=blank_cue) if s.content.strip()]
            expected.sort(key=lambda s: s.start)
        else:
            expected = ffmpeg_read(ffmpeg, results["utf-8"][0], "microdvd", rate)
        for form, (path, _) in results.items():
            if form == "utf-8":
                continue
            output = path.with_suffix("." + target)
            if target == "sub":
                seen = {"FFmpeg's MicroDVD reader": ffmpeg_read(ffmpeg, output, "microdvd", rate)}
            else:
                seen = {"python3-srt": srt_read(output.read_bytes()),
                        "FFmpeg's SubRip reader": ffmpeg_read(ffmpeg, output, "srt", rate)}
            for reader, actual in seen.items():
                if target == "srt":
                    # The rate line is converted as a subtitle of its own, and a line with
                    # no text as an empty one; FFmpeg's MicroDVD reader takes neither.
                    # (Readers that order by start time may put it after a line at frame 0.)
                    rate_line = next((i for i, s in enumerate(actual)
                                      if text_lines(s.content) == [declared]), None)
                    if declared and rate_line is not None:
                        del actual[rate_line]
                    actual = [s for s in actual if text_lines(s.content)]
                difference = first_difference(expected, actual, frame)
                if difference is not None:
                    return ("readers", f"{form}, as {reader} reads it: {difference}")
    except (RuntimeError, UnicodeDecodeError, srt.SRTParseError) as error:
        return ("readers", f"cannot be read: {str(error).splitlines()[0]}")
    return None


def main(argv):
    if len(argv) not in (3, 4):
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    binary, corpus = argv[1], Path(os.environ.get("MARLUNE_CORPUS") or argv[2])
    rate = argv[3] if len(argv) == 4 else "25"
    ffmpeg = require_readers()

    texts = [(name, text, unit) for name, text, unit in MADE]
    if (corpus / "srt").is_dir():
        named = readers.encodings(corpus)
        for folder in ("srt", "microdvd"):
            for path in sorted((corpus / folder).iterdir()):
                texts.append((path.name, source_text(path, named.get(path.name)), None))
    else:
        print(f"note: no subtitle corpus at {corpus}; only the texts made here are checked")

    agree, known, failures = 0, [], []
    with tempfile.TemporaryDirectory(prefix="marlune-utf32-") as folder:
        for number, (name, text, unit) in enumerate(texts):
            work = Path(folder) / str(number)
            work.mkdir()
            outcome = check(name, text, unit, binary, ffmpeg, rate, work)
            if outcome is None:
                agree += 1
                continue
            kind, difference = outcome
            if kind == "readers" and (name in KNOWN or name in readers.KNOWN):
                known.append(name)
                print(f"known {name}: {difference.splitlines()[0]}")
            else:
                failures.append(name)
                print(f"FAIL {name}: {difference}")

    print(f"{len(texts)} texts in UTF-32 LE and BE, {agree} agree, "
          f"{len(known)} known reader differences" + (f" ({', '.join(known)})" if known else ""))
    if failures:
        print(f"{len(failures)} unexpected: {', '.join(failures)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
