#!/usr/bin/python3
"""Checks that FFmpeg reads our SubRip as it reads the MPL2, SubViewer 2 or TMPlayer source.

Usage: polish_readers.py MARLUNE_CONVERT CORPUS_DIR

Every file of CORPUS_DIR/other that holds MPL2 ("[start][end]" lines) or SubViewer 2 (an
[INFORMATION] header and "hh:mm:ss.cc,hh:mm:ss.cc" time lines), and a few small files made
here in those formats and in TMPlayer, is converted with MARLUNE_CONVERT --to srt. FFmpeg
reads the source with its MPL2, SubViewer or VPlayer reader and our .srt with its SubRip
reader, and the two readings are compared cue by cue: the same start and end to the
millisecond, and the same lines of text once markup is set aside. A TMPlayer subtitle lasts
until the next one for FFmpeg's VPlayer reader, and no longer than the time to read it for
us: there starts and text alone are compared.

What FFmpeg does not read at all, the numbered lines of TMPlayer ("hh:mm:ss,1=") and the
MPL2 subtitles without an end ("[start][]"), is checked against cues written out here: our
.srt as FFmpeg's SubRip reader reads it must hold them, ends and all.

A file named in KNOWN may differ; any other difference fails the run. It prints how many
cues and files agree for each format.

Exits 0 when nothing differs unexpectedly, 1 when something does, 2 for a usage error and
77 (skipped) when the corpus or ffmpeg is not there.
"""

import codecs
import os
import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

from corpus_readers import encodings, skip, text_lines

# Files where the two readings cannot agree whatever we write. A file here that agrees
# after all is noted, so that it can be taken out.
KNOWN = {
    "pysubparser_subviewer2.txt":
        "the text '[Sound effect] Subtitle' starts with '[': FFmpeg's SubViewer reader takes "
        "the line for a header line and reads no subtitle at 00:01:05.00",
}

FORMATS = ("MPL2", "SubViewer 2", "TMPlayer")

# The reader FFmpeg is told to use for each format; it tells none of them by content.
FFMPEG_FORMATS = {"MPL2": "mpl2", "SubViewer 2": "subviewer", "TMPlayer": "vplayer"}

# How the corpus files are told apart, from their lines: MPL2 from its first one, SubViewer
# 2 from its header and a time line (a VobSub .sub is binary and has neither).
MPL2_LINE = re.compile(r"\[[0-9]+\]\[[0-9]*\]")
SUBVIEWER_TIME_LINE = re.compile(
    r"^[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{2,3},[0-9]{2}:[0-9]{2}:[0-9]{2}\.[0-9]{2,3}[ \t]*$",
    re.MULTILINE)

SUBVIEWER_HEADER = ("[INFORMATION]\n[TITLE]Made here\n[AUTHOR]\n[SOURCE]\n[PRG]\n[FILEPATH]\n"
                    "[DELAY]0\n[CD TRACK]0\n[COMMENT]\n[END INFORMATION]\n[SUBTITLE]\n"
                    "[COLF]&HFFFFFF,[STYLE]bd,[SIZE]18,[FONT]Arial\n")

# Files made here, read by FFmpeg as well as by us: (format, name, text). The extensions
# say nothing; the converter goes by the lines. A time without text is no subtitle to us,
# and FFmpeg's empty events are left out of its readings.
MADE = [
    ("MPL2", "breaks.txt",
     "[10][25]First line|second line\n"
     "[30][52]One|two|three\n"
     "[52][60]Starting as the one before ends\n"),
    ("MPL2", "markers.mpl",
     "[0][15]/In italics|plain again\n"
     "[20][35]\\In bold|_underlined\n"
     "[40][61]/_Both at once|/italic again\n"
     "[70][80]{y:b}\\A code, then a backslash that is text\n"),
    # FFmpeg keeps MicroDVD codes as text, which markup set aside takes out. A "/" after
    # codes is italic to us, as to FFmpeg's MicroDVD reader, but text to its MPL2 reader,
    # which reads no codes: no line here has one.
    ("MPL2", "codes.sub",
     "[5][20]{y:i}Codes at the start|{c:$0000FF}a red line\n"
     "[25][40]{y:b}{y:u}Two codes| |after a blank line\n"
     "[45][50]\n"
     "[60][75] A blank first\n"
     "[359990][360005]Ten hours in\n"),
    ("SubViewer 2", "hundredths.sub",
     SUBVIEWER_HEADER +
     "00:00:01.50,00:00:03.25\n"
     "One line\n\n"
     "00:00:04.00,00:00:06.99\n"
     "First line[br]second line\n\n"
     "00:00:07.10,00:00:07.90\n"
     "<i>Tagged</i>[br]and not\n"
     "A line of its own\n\n"
     "00:00:08.00,00:00:09.00\n\n"
     "01:59:59.99,02:00:01.00\n"
     "Two hours in\n\n"),
    # FFmpeg reads three digits as thousandths, as we do.
    ("SubViewer 2", "thousandths.txt",
     SUBVIEWER_HEADER +
     "00:00:01.005,00:00:03.050\n"
     "Five thousandths[br]in\n\n"
     "00:00:04.999,00:00:05.001\n"
     "Two thousandths long\n\n"
     "00:00:06.50,00:00:07.125\n"
     "Hundredths to thousandths\n"),
    ("TMPlayer", "tmplayer.txt",
     "00:00:01:First|second line\n"
     "0:00:04=The short form\n"
     "00:00:07:{y:i}A code at the start|plain\n"
     "00:00:30:\n"
     "00:01:00:After a gap\n"
     "1:02:03=An hour in\n"),
]

# Files FFmpeg cannot read, with the cues our .srt must hold: (format, name, text, cues),
# each cue (start, end, lines), times in milliseconds. A subtitle without an end lasts until
# the next one starts, but no longer than 1 s and its characters at 15 a second, markers and
# codes not counted, rounded up to the millisecond, and 7 s at most.
BY_HAND = [
    ("TMPlayer", "numbered.txt",
     "00:00:05,1=First line\n"
     "00:00:05,2=second line\n"
     "00:00:09,1=Alone\n"
     "00:00:10,1={y:i}Cut short\n"
     "00:00:10,2=by the next\n"
     "00:00:11,1=A subtitle long enough to be shown for the longest time, seven seconds and "
     "not a moment more\n"
     "00:00:30,1=Last\n",
     [
         # 21 characters: 1 s + 1.4 s, before the next at 9 s.
         (5000, 7400, ["First line", "second line"]),
         # 5 characters would give 1.334 s: the next comes first.
         (9000, 10000, ["Alone"]),
         (10000, 11000, ["Cut short", "by the next"]),
         # 92 characters would give 7.134 s.
         (11000, 18000, ["A subtitle long enough to be shown for the longest time, seven "
                         "seconds and not a moment more"]),
         # 4 characters: 1 s + 0.267 s.
         (30000, 31267, ["Last"]),
     ]),
    ("MPL2", "open_ends.txt",
     "[10][]Open end|two lines\n"
     "[20][]/Short\n"
     "[100][120]Closed\n"
     "[130][]Cut by an empty one\n"
     "[140][]\n"
     "[600][]Last\n",
     [
         # 17 characters would give 2.134 s: the next comes first.
         (1000, 2000, ["Open end", "two lines"]),
         # 5 characters, the marker not among them: 1 s + 0.334 s.
         (2000, 3334, ["Short"]),
         (10000, 12000, ["Closed"]),
         # An empty subtitle is none, but it starts all the same.
         (13000, 14000, ["Cut by an empty one"]),
         (60000, 61267, ["Last"]),
     ]),
]

SRT_TIMES = re.compile(r"([0-9]+):([0-9]{2}):([0-9]{2}),([0-9]{3}) --> "
                       r"([0-9]+):([0-9]{2}):([0-9]{2}),([0-9]{3})")

# FFmpeg's plain-text readers (VPlayer among them) escape braces as ASS would have them, and
# its SubRip writer keeps the escapes: "\{y:i\}".
ESCAPED_BRACE = re.compile(r"\\([{}])")


def millis(hours, minutes, seconds, thousandths):
    return ((int(hours) * 60 + int(minutes)) * 60 + int(seconds)) * 1000 + int(thousandths)


def ffmpeg_cues(ffmpeg, path, input_format, charset):
    """The cues FFmpeg reads from PATH as (start, end, lines), times in milliseconds, from
    the SubRip it writes of them; those without text are left out. CHARSET names the
    encoding of a file that is not UTF-8."""
    command = [ffmpeg, "-nostdin", "-loglevel", "error", "-f", input_format]
    if charset:
        command += ["-sub_charenc", charset]
    command += ["-i", str(path), "-f", "srt", "-"]
    read = subprocess.run(command, capture_output=True)
    if read.returncode != 0:
        raise RuntimeError(f"ffmpeg -f {input_format} failed ({read.returncode}): "
                           f"{read.stderr.decode(errors='replace').strip()}")
    lines = read.stdout.decode("utf-8").splitlines()
    cues = []
    for number, line in enumerate(lines):
        times = SRT_TIMES.fullmatch(line)
        # FFmpeg numbers what it writes, and a text with a blank line in it ('||' in MPL2)
        # goes out with that blank line: a cue starts at an index line and a time line.
        if times and number > 0 and lines[number - 1].isdigit():
            if cues:
                cues[-1][2].pop()
            cues.append((millis(*times.groups()[:4]), millis(*times.groups()[4:]), []))
        elif cues:
            cues[-1][2].append(line)
    # Markup is set aside as corpus_readers.py sets it aside: our tags (<i>, <font>) on one
    # side, on the other what FFmpeg made of the markers ({\i1}, written <i>) and the MicroDVD
    # codes it keeps as text.
    read_cues = []
    for start, end, text in cues:
        shown = text_lines(ESCAPED_BRACE.sub(r"\1", "\n".join(text)))
        if shown:
            read_cues.append((start, end, shown))
    return read_cues


def files(count):
    return f"{count} file" + ("" if count == 1 else "s")


def show(cue):
    if cue is None:
        return "(none)"
    start, end, lines = cue
    return f"{start / 1000:.3f} --> {end / 1000:.3f} {lines!r}"


def compare(expected, actual, ends, whence):
    """Returns (cues agreeing, first difference or None) of the cues EXPECTED, WHENCE they
    come from, and those read back; without `ends` only starts and text are compared."""
    agreeing = 0
    difference = None
    for i in range(max(len(expected), len(actual))):
        want = expected[i] if i < len(expected) else None
        got = actual[i] if i < len(actual) else None
        same = (want is not None and got is not None and want[0] == got[0]
                and want[2] == got[2] and (not ends or want[1] == got[1]))
        if same:
            agreeing += 1
        elif difference is None:
            difference = (f"cue {i + 1}: {len(expected)} cues {whence}, "
                          f"{len(actual)} read back\n"
                          f"    {'expected:':<10} {show(want)}\n"
                          f"    {'read back:':<10} {show(got)}")
    return agreeing, difference


def corpus_format(data):
    """The format of a corpus file by its lines: "MPL2", "SubViewer 2" or None."""
    # Only ASCII is looked at, whatever the encoding.
    text = data.removeprefix(codecs.BOM_UTF8).decode("latin-1")
    lines = [line.strip() for line in text.splitlines() if line.strip()]
    if lines and MPL2_LINE.match(lines[0]):
        return "MPL2"
    if "[INFORMATION]" in lines and SUBVIEWER_TIME_LINE.search(text):
        return "SubViewer 2"
    return None


def check(convert, ffmpeg, source, form, expected, charset):
    """Converts SOURCE and reads our .srt; returns (cues, agreeing, difference or None).

    EXPECTED holds the cues written out here; without them FFmpeg reads the source as FORM.
    """
    run = subprocess.run([convert, "--to", "srt", str(source)],
                         capture_output=True, text=True, errors="replace")
    if run.returncode != 0:
        return 0, 0, f"conversion failed ({run.returncode}): {run.stderr.strip()}"
    # FFmpeg reads no end for TMPlayer: its subtitles last until the next one there.
    ends = expected is not None or form != "TMPlayer"
    whence = "in the source" if expected is None else "written here"
    try:
        if expected is None:
            expected = ffmpeg_cues(ffmpeg, source, FFMPEG_FORMATS[form], charset)
        actual = ffmpeg_cues(ffmpeg, source.with_suffix(".srt"), "srt", charset)
    except (RuntimeError, UnicodeDecodeError) as error:
        return 0, 0, f"cannot be read: {str(error).splitlines()[0]}"
    agreeing, difference = compare(expected, actual, ends, whence)
    return len(expected), agreeing, difference


def main(argv):
    if len(argv) != 3:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    # MARLUNE_CORPUS names another corpus when the tests run, as for the other corpus tests.
    convert, corpus = argv[1], Path(os.environ.get("MARLUNE_CORPUS") or argv[2])
    if not (corpus / "other").is_dir():
        skip(f"no subtitle corpus at {corpus}")
    ffmpeg = shutil.which("ffmpeg")
    if ffmpeg is None:
        skip("ffmpeg is not installed")

    # (format, name, text or corpus file, cues written out here or None, charset)
    checks = [(form, name, text, None, None) for form, name, text in MADE]
    checks += [(form, name, text, cues, None) for form, name, text, cues in BY_HAND]
    named = encodings(corpus)
    found = set()
    for path in sorted((corpus / "other").iterdir()):
        form = corpus_format(path.read_bytes())
        if form is not None:
            codec = named.get(path.name)
            charset = None if codec in (None, "ascii", "utf-8") else codec.upper()
            checks.append((form, path.name, path, None, charset))
            found.add(form)
    for form in sorted({"MPL2", "SubViewer 2"} - found):
        print(f"note: no {form} file in {corpus / 'other'}; only the files made here are read")

    counts = {form: [0, 0, 0, 0, 0, 0] for form in FORMATS}
    known, failures = [], []
    with tempfile.TemporaryDirectory(prefix="marlune-polish-") as folder:
        for number, (form, name, text, expected, charset) in enumerate(checks):
            work = Path(folder) / str(number)
            work.mkdir()
            source = work / name
            if isinstance(text, Path):
                shutil.copyfile(text, source)
            else:
                source.write_text(text, encoding="utf-8")
            cues, agreeing, difference = check(convert, ffmpeg, source, form, expected,
                                               charset)
            # Cues, agreeing and files against FFmpeg, then against the cues written here.
            offset = 0 if expected is None else 3
            counts[form][offset] += cues
            counts[form][offset + 1] += agreeing
            counts[form][offset + 2] += 1
            if difference is None:
                if name in KNOWN:
                    print(f"note: {name} now agrees; it can leave KNOWN")
            elif name in KNOWN:
                known.append(name)
                print(f"known {name}: {difference.splitlines()[0]}")
            else:
                failures.append(name)
                print(f"FAIL {form} {name}: {difference}")

    for form in FORMATS:
        cues, agreeing, read, hand_cues, hand_agreeing, written = counts[form]
        line = f"{form}: {agreeing} of {cues} cues agree with FFmpeg's reading, {files(read)}"
        if written:
            line += f"; {hand_agreeing} of {hand_cues} with those written here, {files(written)}"
        print(line)
    print(f"{len(checks)} files compared, {len(known)} known differences"
          + (f" ({', '.join(known)})" if known else ""))
    if failures:
        print(f"{len(failures)} unexpected: {', '.join(failures)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
