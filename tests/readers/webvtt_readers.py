#!/usr/bin/python3
"""Checks that real readers read our SubRip of WebVTT, and our WebVTT, as the cues meant.

Usage: webvtt_readers.py MARLUNE_CONVERT CORPUS_DIR

The corpus holds no WebVTT: the files are made here, and CORPUS_DIR is only taken as the
other reader checks take it.

From WebVTT: each of a few small WebVTT files made here (identifiers and cue settings, NOTE,
STYLE and REGION blocks, times without hours, character references, tags, line ends of
every kind, cues of several lines) is converted with MARLUNE_CONVERT --to srt. The cues
written out here beside each file must be what FFmpeg's WebVTT reader reads of the file,
and what FFmpeg's SubRip reader and the python3-srt module read of our .srt: the same start
and end to the millisecond, and the same lines of text once markup is set aside.

To WebVTT: a SubRip file made here (italics, '&', '<', cues of several lines, one at the
top) is converted with MARLUNE_CONVERT --to vtt, and our .vtt loaded as the track of a
video in headless Chromium, from a page served on 127.0.0.1. Its cues must start and end
to the millisecond where the SubRip ones do, show their text without tags and with the
character references read, and stand on the first line for the top one. A WebVTT file
written here by hand of the same cues is loaded beside it, and must read the same: a check
of the page and of the way it is read. When MARLUNE_CONVERT does not write WebVTT yet,
only that file is read; when Chromium cannot be started, this part is left out with a note.

A file named in KNOWN may differ for the reader it names; any other difference fails the
run. It prints how many cues agree with each reader.

Exits 0 when nothing differs unexpectedly, 1 when something does, 2 for a usage error and
77 (skipped) when ffmpeg or the srt module is not there.

Run it with Debian's /usr/bin/python3: the srt module comes from the python3-srt package.
"""

import functools
import html
import http.server
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile
import threading
from datetime import timedelta
from pathlib import Path

from corpus_readers import skip, text_lines
from polish_readers import ffmpeg_cues

try:
    import srt
except ImportError:
    srt = None

FFMPEG_WEBVTT = "FFmpeg's WebVTT reader, of the source"
FFMPEG_SUBRIP = "FFmpeg's SubRip reader, of our .srt"
PYTHON_SRT = "python3-srt, of our .srt"
READERS = (FFMPEG_WEBVTT, FFMPEG_SUBRIP, PYTHON_SRT)

# Files one reader cannot read as the format has it, whatever we write: (reader, why). A
# file here that agrees after all is noted, so that it can be taken out.
KNOWN = {
    "style_region.vtt":
        (FFMPEG_WEBVTT, "FFmpeg 5 stops reading at the first STYLE block, which holds no "
                        "time line; later ones take every block whose first line starts "
                        "with STYLE or REGION for a style sheet or a region, the cues named "
                        "'STYLEx' and 'REGIONAL' too"),
}

# Files made here: (name, line end, text, cues), each cue (start, end, lines), times in
# milliseconds and the lines as they are shown, markup set aside. The text is written with
# '\n' at the ends of its lines, which are then the file's own.
MADE = [
    ("identifiers.vtt", "\n",
     "WEBVTT - Made here\n"
     "Kind: captions\n"
     "Language: en\n"
     "\n"
     "1\n"
     "00:00:01.000 --> 00:00:02.500 align:start line:0\n"
     "A numbered cue, placed at the top\n"
     "\n"
     "intro - the opening scene\n"
     "00:00:03.000 --> 00:00:04.000 position:10%,line-left align:middle size:50% line:-1 "
     "vertical:rl region:fred\n"
     "Named, every setting after the end\n"
     "\n"
     "00:00:04.000\t-->\t00:00:05.125\tline:90%\n"
     "Tabs around the arrow, touching the one before\n",
     [
         (1000, 2500, ["A numbered cue, placed at the top"]),
         (3000, 4000, ["Named, every setting after the end"]),
         (4000, 5125, ["Tabs around the arrow, touching the one before"]),
     ]),
    ("notes.vtt", "\n",
     "WEBVTT\n"
     "\n"
     "NOTE A note before the first cue,\n"
     "over two lines\n"
     "\n"
     "00:00:01.000 --> 00:00:02.000\n"
     "First\n"
     "\n"
     "NOTE\n"
     "A note with its text below\n"
     "\n"
     "NOTE\tafter a tab\n"
     "\n"
     "2\n"
     "00:00:03.000 --> 00:00:04.000\n"
     "Second, with a NOTE in its text\n"
     "\n"
     "NOTE at the end\n",
     [
         (1000, 2000, ["First"]),
         (3000, 4000, ["Second, with a NOTE in its text"]),
     ]),
    # Style sheets and regions come before the first cue; two cues after them have names
    # that start as those blocks do.
    ("style_region.vtt", "\n",
     "WEBVTT\n"
     "\n"
     "STYLE\n"
     "::cue {\n"
     "  color: yellow;\n"
     "}\n"
     "\n"
     "REGION\n"
     "id:fred width:40% lines:3 regionanchor:0%,100% viewportanchor:10%,90% scroll:up\n"
     "\n"
     "NOTE between the two\n"
     "\n"
     "STYLE\n"
     "::cue(b) { color: peachpuff; }\n"
     "\n"
     "00:00:00.500 --> 00:00:01.500 region:fred\n"
     "After the style sheets\n"
     "\n"
     "00:00:02.000 --> 00:00:03.000\n"
     "and the region\n"
     "\n"
     "STYLEx\n"
     "00:00:04.000 --> 00:00:05.000\n"
     "Named like a block, but not one\n"
     "\n"
     "REGIONAL\n"
     "00:00:06.000 --> 00:00:07.000\n"
     "Nor this one\n",
     [
         (500, 1500, ["After the style sheets"]),
         (2000, 3000, ["and the region"]),
         (4000, 5000, ["Named like a block, but not one"]),
         (6000, 7000, ["Nor this one"]),
     ]),
    ("short_times.vtt", "\n",
     "WEBVTT\n"
     "\n"
     "00:01.000 --> 00:02.500\n"
     "Minutes and seconds\n"
     "\n"
     "00:59.999 --> 01:00:00.000\n"
     "To the hour, written in full\n"
     "\n"
     "01:00:00.001 --> 01:00:03.010\n"
     "One thousandth past\n"
     "\n"
     "100:00:00.000 --> 123:04:05.678\n"
     "Hours of three digits\n",
     [
         (1000, 2500, ["Minutes and seconds"]),
         (59999, 3600000, ["To the hour, written in full"]),
         (3600001, 3603010, ["One thousandth past"]),
         (360000000, 443045678, ["Hours of three digits"]),
     ]),
    # A time line such as files in the wild have and parsers take: one digit of hours, no
    # blanks around the arrow.
    ("lenient.vtt", "\n",
     "WEBVTT\n"
     "\n"
     "0:00:01.000 --> 0:00:02.000\n"
     "One digit of hours\n"
     "\n"
     "00:00:03.000-->00:00:04.000\n"
     "No blanks around the arrow\n",
     [
         (1000, 2000, ["One digit of hours"]),
         (3000, 4000, ["No blanks around the arrow"]),
     ]),
    ("references.vtt", "\n",
     "WEBVTT\n"
     "\n"
     "00:00:01.000 --> 00:00:02.000\n"
     "Fish &amp; chips, 1 &lt; 2, 3 &gt; 2\n"
     "&lt;3 and &amp;amp; as letters\n"
     "\n"
     "00:00:03.000 --> 00:00:04.000\n"
     "no&nbsp;break, &lrm;left&rlm; marks\n"
     "&#65;&#x42;&#x1F600; &#38; numbers\n",
     [
         (1000, 2000, ["Fish & chips, 1 < 2, 3 > 2", "<3 and &amp; as letters"]),
         (3000, 4000, ["no\u00a0break, \u200eleft\u200f marks", "AB\U0001F600 & numbers"]),
     ]),
    ("tags.vtt", "\n",
     "WEBVTT\n"
     "\n"
     "00:00:01.000 --> 00:00:02.000\n"
     "<i>Italic</i>, <b>bold</b> and <u>underlined</u>\n"
     "<b><i>both</i></b>, <i.loud>with a class</i>\n"
     "\n"
     "00:00:03.000 --> 00:00:04.000\n"
     "<v Bob>A voice</v>, <v.loud Alice Smith>a long one\n"
     "<c.yellow.bg_blue>a class</c> and <lang en-GB>a language</lang>\n"
     "\n"
     "00:00:05.000 --> 00:00:07.000\n"
     "<ruby>漢<rt>kan</rt></ruby> and <00:00:05.500>karaoke <00:06.000>times\n"
     "<u>left open\n",
     [
         (1000, 2000, ["Italic, bold and underlined", "both, with a class"]),
         (3000, 4000, ["A voice, a long one", "a class and a language"]),
         (5000, 7000, ["漢kan and karaoke times", "left open"]),
     ]),
    ("several_lines.vtt", "\n",
     "WEBVTT\n"
     "\n"
     "00:00:01.000 --> 00:00:02.000\n"
     "Three lines\n"
     "of one\n"
     "cue\n"
     "\n"
     "00:00:02.000 --> 00:00:03.000\n"
     "   Leading blanks\n"
     "\n"
     "00:00:04.000 --> 00:00:05.000\n"
     "\n"
     "00:00:06.000 --> 00:00:07.000\n"
     "After a cue with no text\n"
     "\n"
     "\n"
     "\n"
     "00:00:08.000 --> 00:00:09.000\n"
     "After three blank lines\n",
     [
         (1000, 2000, ["Three lines", "of one", "cue"]),
         (2000, 3000, ["Leading blanks"]),
         (6000, 7000, ["After a cue with no text"]),
         (8000, 9000, ["After three blank lines"]),
     ]),
    ("cr_only.vtt", "\r",
     "WEBVTT\n"
     "\n"
     "NOTE from an old Mac\n"
     "\n"
     "1\n"
     "00:00:01.000 --> 00:00:02.000\n"
     "Lines ending\n"
     "in a lone CR\n"
     "\n"
     "00:00:03.000 --> 00:00:04.000\n"
     "The last\n",
     [
         (1000, 2000, ["Lines ending", "in a lone CR"]),
         (3000, 4000, ["The last"]),
     ]),
    ("crlf_mark.vtt", "\r\n",
     "\ufeffWEBVTT\tA tab, then text\n"
     "X-TIMESTAMP-MAP=MPEGTS:900000,LOCAL:00:00:00.000\n"
     "\n"
     "00:00:01.000 --> 00:00:02.000\n"
     "CR LF, after a byte-order mark\n"
     "and a header line\n"
     "\n"
     "00:00:03.000 --> 00:00:04.000 align:end\n"
     "The last\n",
     [
         (1000, 2000, ["CR LF, after a byte-order mark", "and a header line"]),
         (3000, 4000, ["The last"]),
     ]),
]

# What FFmpeg's WebVTT reader makes of the character references, set aside on both sides
# when its reading is compared: it leaves numeric ones as they are written, drops the
# direction marks and writes the no-break space as ASS does, "\h".
NUMERIC_REFERENCE = re.compile(r"&#(?:([0-9]+)|[xX]([0-9A-Fa-f]+));")
DIRECTION_MARKS = re.compile("[\u200e\u200f]")


def as_ffmpeg_reads_webvtt(lines):
    text = "\n".join(lines).replace("\\h", "\u00a0")
    text = NUMERIC_REFERENCE.sub(
        lambda m: chr(int(m.group(1)) if m.group(1) else int(m.group(2), 16)), text)
    return text_lines(DIRECTION_MARKS.sub("", text))


# The SubRip file converted to WebVTT: (start, end, SubRip text, the same cue written in
# WebVTT by hand, the text a browser shows, at the top), times in milliseconds.
TO_WEBVTT = [
    (0, 500, "At zero, crème brûlée", "At zero, crème brûlée", "At zero, crème brûlée",
     False),
    (1000, 2500, "<i>In italics</i> and not", "<i>In italics</i> and not",
     "In italics and not", False),
    (3000, 4250, "Fish & chips\n1 < 2, 3 > 2 and a < at the end <",
     "Fish &amp; chips\n1 &lt; 2, 3 &gt; 2 and a &lt; at the end &lt;",
     "Fish & chips\n1 < 2, 3 > 2 and a < at the end <", False),
    (5001, 6999, "{\\an8}At the top\n<b>bold</b> below", "At the top\n<b>bold</b> below",
     "At the top\nbold below", True),
    (7000, 8000, "Three lines\n<u>underlined</u>\n<font color=\"#ff0000\">red</font> words",
     "Three lines\n<u>underlined</u>\nred words", "Three lines\nunderlined\nred words", False),
    (8000, 9500, "&amp; as letters, <<i>>", "&amp;amp; as letters, &lt;<i>&gt;</i>",
     "&amp; as letters, <>", False),
    (3723004, 3725678, "<i>An hour\nin</i>", "<i>An hour\nin</i>", "An hour\nin", False),
]

# The page that loads each .vtt it is given as the track of a video, and writes what it
# reads of each into the page once every one has loaded, or failed to, for --dump-dom to
# print: {name: {"status", "cues": [{"start", "end", "text", "line"}]}}.
PAGE = """<!DOCTYPE html>
<html><head><meta charset="utf-8"><title>WebVTT as read</title></head><body>
<video></video>
<script>
const names = %s;
const video = document.querySelector("video");
const read = {};
function done() {
  const out = document.createElement("pre");
  out.id = "cues";
  out.textContent = JSON.stringify(read);
  document.body.appendChild(out);
}
function settled(name, element, status) {
  if (read[name]) return;
  const cues = Array.from(element.track.cues || [], cue => ({
    start: cue.startTime, end: cue.endTime, text: cue.getCueAsHTML().textContent,
    line: cue.line}));
  read[name] = {status: status, cues: cues};
  if (Object.keys(read).length === names.length) done();
}
for (const name of names) {
  const element = document.createElement("track");
  element.kind = "subtitles";
  element.src = name;
  element.addEventListener("load", () => settled(name, element, "load"));
  element.addEventListener("error", () => settled(name, element, "error"));
  video.appendChild(element);
  element.track.mode = "hidden";
}
setTimeout(() => {
  for (const name of names) if (!read[name]) read[name] = {status: "not loaded", cues: []};
  done();
}, 4000);
</script></body></html>
"""

BROWSER_RESULT = re.compile(r'<pre id="cues">(.*?)</pre>', re.DOTALL)


def cue_count(count):
    return f"{count} cue" + ("" if count == 1 else "s")


def show(cue):
    if cue is None:
        return "(none)"
    start, end, lines = cue[:3]
    return f"{start / 1000:.3f} --> {end / 1000:.3f} {lines!r}" + "".join(
        f" {extra}" for extra in cue[3:])


def compare(expected, actual, whence):
    """Returns (cues agreeing, first difference or None) of the cues EXPECTED, WHENCE they
    come from, and those read back; a cue is a tuple, compared whole."""
    agreeing = 0
    difference = None
    for i in range(max(len(expected), len(actual))):
        want = expected[i] if i < len(expected) else None
        got = actual[i] if i < len(actual) else None
        if want is not None and want == got:
            agreeing += 1
        elif difference is None:
            difference = (f"cue {i + 1}: {len(expected)} cues {whence}, "
                          f"{len(actual)} read back\n"
                          f"    {'expected:':<10} {show(want)}\n"
                          f"    {'read back:':<10} {show(got)}")
    return agreeing, difference


MILLISECOND = timedelta(milliseconds=1)


def python_srt_cues(path):
    """The cues python3-srt reads from PATH as (start, end, lines), markup set aside."""
    text = path.read_bytes().decode("utf-8-sig").replace("\r\n", "\n")
    cues = []
    for subtitle in srt.parse(text):
        lines = text_lines(subtitle.content)
        if lines:
            cues.append((subtitle.start // MILLISECOND, subtitle.end // MILLISECOND, lines))
    return cues


def from_webvtt(convert, ffmpeg, work, name, line_end, text, expected):
    """Converts one file made here to SubRip and reads it; returns {reader: (agreeing,
    difference or None)}, or a description of why nothing could be read."""
    source = work / name
    source.write_bytes(text.replace("\n", line_end).encode("utf-8"))
    # The format ends a line at a lone CR as at LF, FFmpeg's WebVTT reader not: it is given
    # the same lines ending in LF.
    for_ffmpeg = source
    if line_end == "\r":
        for_ffmpeg = work / ("lf_" + name)
        for_ffmpeg.write_bytes(text.encode("utf-8"))
    run = subprocess.run([convert, "--to", "srt", str(source)],
                         capture_output=True, text=True, errors="replace")
    if run.returncode != 0:
        return f"conversion failed ({run.returncode}): {run.stderr.strip()}"
    ours = source.with_suffix(".srt")
    results = {}
    try:
        theirs = [(start, end, as_ffmpeg_reads_webvtt(lines)) for start, end, lines
                  in ffmpeg_cues(ffmpeg, for_ffmpeg, "webvtt", None)]
        fair = [(start, end, as_ffmpeg_reads_webvtt(lines)) for start, end, lines in expected]
        results[FFMPEG_WEBVTT] = compare(fair, theirs, "written here")
        readings = {FFMPEG_SUBRIP: ffmpeg_cues(ffmpeg, ours, "srt", None),
                    PYTHON_SRT: python_srt_cues(ours)}
    except (RuntimeError, UnicodeDecodeError, srt.SRTParseError) as error:
        return f"cannot be read: {str(error).splitlines()[0]}"
    for reader, cues in readings.items():
        results[reader] = compare([(s, e, text_lines("\n".join(lines)))
                                   for s, e, lines in expected], cues, "written here")
    return results


def check_from_webvtt(convert, ffmpeg, folder):
    """The WebVTT files made here, to SubRip; returns the names of those that failed."""
    counts = {reader: [0, 0] for reader in READERS}
    known, failures = [], []
    for number, (name, line_end, text, expected) in enumerate(MADE):
        work = Path(folder) / f"from_webvtt_{number}"
        work.mkdir()
        results = from_webvtt(convert, ffmpeg, work, name, line_end, text, expected)
        if isinstance(results, str):
            failures.append(name)
            print(f"FAIL {name}: {results}")
            continue
        known_reader, why = KNOWN.get(name, (None, None))
        for reader, (agreeing, difference) in results.items():
            counts[reader][0] += len(expected)
            counts[reader][1] += agreeing
            if difference is None:
                if reader == known_reader:
                    print(f"note: {name} now agrees with {reader}; it can leave KNOWN")
            elif reader == known_reader:
                known.append(name)
                print(f"known {name}, {reader}: {why}")
            else:
                if name not in failures:
                    failures.append(name)
                print(f"FAIL {name}, {reader}: {difference}")
    for reader in READERS:
        cues, agreeing = counts[reader]
        print(f"WebVTT to SubRip: {agreeing} of {cue_count(cues)} written here agree with "
              f"{reader}, {len(MADE)} files")
    if known:
        print(f"{len(known)} known differences ({', '.join(known)})")
    return failures


def millis_text(ms):
    return f"{ms // 3600000:02}:{ms // 60000 % 60:02}:{ms // 1000 % 60:02}.{ms % 1000:03}"


def subrip_source():
    return "".join(f"{number}\n{millis_text(start).replace('.', ',')} --> "
                   f"{millis_text(end).replace('.', ',')}\n{text}\n\n"
                   for number, (start, end, text, _, _, _) in enumerate(TO_WEBVTT, 1))


def webvtt_by_hand():
    return "WEBVTT\n\n" + "".join(
        f"{millis_text(start)} --> {millis_text(end)}{' line:0' if top else ''}\n{text}\n\n"
        for start, end, _, text, _, top in TO_WEBVTT)


def writes_webvtt(convert):
    run = subprocess.run([convert, "--help"], capture_output=True, text=True, errors="replace")
    return re.search(r"--to\b[^\n]*\bvtt\b", run.stdout) is not None


def find_chromium():
    return (os.environ.get("MARLUNE_CHROMIUM") or shutil.which("chromium")
            or shutil.which("chromium-browser"))


class QuietHandler(http.server.SimpleHTTPRequestHandler):
    extensions_map = {**http.server.SimpleHTTPRequestHandler.extensions_map,
                      ".vtt": "text/vtt"}

    def log_message(self, *args):
        pass


def browser_reading(chromium, folder, names):
    """Loads the .vtt files NAMES of FOLDER in headless Chromium; returns what the page read
    of each, or None when Chromium could not be started, with what it said."""
    (folder / "index.html").write_text(PAGE % json.dumps(names), encoding="utf-8")
    server = http.server.ThreadingHTTPServer(
        ("127.0.0.1", 0), functools.partial(QuietHandler, directory=str(folder)))
    thread = threading.Thread(target=server.serve_forever, daemon=True)
    thread.start()
    command = [chromium, "--headless=new", "--disable-gpu", "--no-first-run",
               "--disable-background-networking", "--disable-component-update",
               "--disable-sync", "--disable-quic", f"--user-data-dir={folder / 'profile'}",
               "--virtual-time-budget=5000", "--dump-dom",
               f"http://127.0.0.1:{server.server_address[1]}/index.html"]
    # Chromium will not start as root with its sandbox; the users of the tests are not root.
    if hasattr(os, "geteuid") and os.geteuid() == 0:
        command.insert(1, "--no-sandbox")
    try:
        run = subprocess.run(command, capture_output=True, timeout=30)
    except (OSError, subprocess.TimeoutExpired) as error:
        return None, str(error)
    finally:
        server.shutdown()
        server.server_close()
    page = run.stdout.decode("utf-8", "replace")
    found = BROWSER_RESULT.search(page)
    if found is None:
        said = run.stderr.decode("utf-8", "replace").strip().splitlines()
        return None, f"exit status {run.returncode}" + (f": {said[-1]}" if said else "")
    return json.loads(html.unescape(found.group(1))), None


def check_to_webvtt(convert, folder):
    """Our WebVTT of the SubRip made here, and the one written by hand, in Chromium; returns
    the names of those that failed."""
    chromium = find_chromium()
    if chromium is None:
        print("note: chromium is not installed; our WebVTT is not read by a browser")
        return []
    work = Path(folder) / "to_webvtt"
    work.mkdir()
    names = ["by_hand.vtt"]
    (work / "by_hand.vtt").write_text(webvtt_by_hand(), encoding="utf-8")
    failures = []
    if writes_webvtt(convert):
        source = work / "ours.srt"
        source.write_text(subrip_source(), encoding="utf-8")
        run = subprocess.run([convert, "--to", "vtt", str(source)],
                             capture_output=True, text=True, errors="replace")
        if run.returncode == 0:
            names.append("ours.vtt")
        else:
            failures.append("ours.srt")
            print(f"FAIL ours.srt: conversion failed ({run.returncode}): {run.stderr.strip()}")
    else:
        print("note: marlune-convert does not write WebVTT yet; the browser reads only the "
              "file written by hand")
    read, why = browser_reading(chromium, work, names)
    if read is None:
        print(f"note: chromium cannot be started ({why}); no WebVTT is read by a browser")
        return failures

    # Chromium gives times as seconds in a double: rounded, they are the milliseconds.
    expected = [(start, end, shown.split("\n"), "line:0" if top else "line:auto")
                for start, end, _, _, shown, top in TO_WEBVTT]
    whence = {"by_hand.vtt": "the WebVTT written by hand", "ours.vtt": "our WebVTT"}
    for name in names:
        reading = read.get(name, {"status": "not read", "cues": []})
        if reading["status"] != "load":
            failures.append(name)
            print(f"FAIL {name}: the browser's track did not load ({reading['status']})")
            continue
        cues = [(round(cue["start"] * 1000), round(cue["end"] * 1000), cue["text"].split("\n"),
                 f"line:{cue['line']}") for cue in reading["cues"]]
        agreeing, difference = compare(expected, cues, "in the SubRip source")
        print(f"To WebVTT: {agreeing} of {cue_count(len(expected))} of {whence[name]} "
              f"agree with Chromium's reading")
        if difference is not None:
            failures.append(name)
            print(f"FAIL {name}: {difference}")
    return failures


def main(argv):
    if len(argv) != 3:
        print(__doc__.split("\n\n")[1], file=sys.stderr)
        return 2
    convert = argv[1]
    ffmpeg = shutil.which("ffmpeg")
    if ffmpeg is None:
        skip("ffmpeg is not installed")
    if srt is None:
        skip(f"the srt module is not installed for {sys.executable} (apt install python3-srt)")

    with tempfile.TemporaryDirectory(prefix="marlune-webvtt-") as folder:
        failures = check_from_webvtt(convert, ffmpeg, folder)
        failures += check_to_webvtt(convert, folder)
    if failures:
        print(f"{len(failures)} unexpected: {', '.join(failures)}")
    return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
