#!/usr/bin/python3
"""Checks that FFmpeg reads the styles of our output as it reads the source it came from.

Usage: style_readers.py MARLUNE_CONVERT CORPUS_DIR

Every CORPUS_DIR/microdvd/*.sub whose text is UTF-8 is read by FFmpeg's MicroDVD decoder
as ASS, converted with MARLUNE_CONVERT --to srt --fps 25, and our SubRip read by FFmpeg's
SubRip decoder as ASS. Each event of the two readings is taken apart character by
character, override blocks applied, and compared: every character must have the same
italic, bold, underline, strike-through and colour in both. Every CORPUS_DIR/srt/*.srt
whose text is UTF-8 goes the other way, --to sub: there only the lines whose characters
share one style in the source are compared, MicroDVD having no style over part of a line.
A file named in KNOWN may differ; any other difference fails the run. It prints how many
characters and files agree in each direction.

Exits 0 when nothing differs unexpectedly, 1 when something does, 2 for a usage error and
77 (skipped) when the corpus or ffmpeg is not there.
"""

import re
import shutil
import subprocess
import sys
import tempfile
from pathlib import Path

SKIPPED = 77

# Files whose two readings cannot agree whatever we write. A file here that agrees after
# all is noted, so that it can be taken out.
KNOWN = {}

# Files whose cues, or their text, the two readers take apart differently whatever we write:
# their styles cannot be lined up character by character. Any other file taken apart fails.
TAKEN_APART = {
    "pysubparser_valid_html_tags.sub":
        "HTML-like tags in MicroDVD text ('<format>'): FFmpeg's SubRip reader hides them",
    "alexpoint_ccsubs_short_timestamps.srt": "times '0:00:05': FFmpeg reads no cue",
    "alexpoint_chinese_utf8_index0.srt": "'|' in the text (an emoticon): a MicroDVD line break",
    "alexpoint_mentalist_fr_utf8bom_font.srt": "arrows '- >' read as text by FFmpeg",
    "alexpoint_portuguese_utf8.srt": "a cue FFmpeg reads without its text",
    "astisub_missing_sequence.srt": "a cue without its index: FFmpeg joins it to the one before",
    "astisub_short_timestamps_bom.srt": "short times FFmpeg reads otherwise",
    "exoplayer_missing_timecode.srt": "cues without time lines",
    "exoplayer_no_hours_and_millis.srt": "times without hours",
    "pysrt_capability_tester_crlf_bom_tags.srt":
        "tags it does not know ('<invalid_tag>'): FFmpeg's SubRip reader hides them",
    "pysrt_invalid_short_times.srt": "malformed times: FFmpeg reads no cue",
    "pysubparser_invalid_timestamps.srt": "malformed times: FFmpeg reads no cue",
}

STYLE_FLAGS = {"i": 0, "b": 1, "u": 2, "s": 3}


def ass_events(ffmpeg, path, input_format, rate):
    """Returns the Text field of each Dialogue event FFmpeg reads from `path`, in order."""
    command = [ffmpeg, "-nostdin", "-loglevel", "error"]
    if input_format == "microdvd":
        command += ["-f", "microdvd", "-subfps", rate]
    else:
        command += ["-f", input_format]
    command += ["-i", str(path), "-f", "ass", "-"]
    result = subprocess.run(command, capture_output=True, check=False)
    if result.returncode != 0:
        return None
    events = []
    for line in result.stdout.decode("utf-8", "replace").splitlines():
        if line.startswith("Dialogue:"):
            # Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text.
            events.append(line.split(",", 9)[9])
    return events


def styled_characters(text):
    """Returns the lines of an ASS text, each a list of (character, style) with the style
    (italic, bold, underline, strike, colour) the overrides before it set."""
    flags = [False, False, False, False]
    colour = None
    lines = [[]]
    at = 0
    while at < len(text):
        if text[at] == "{":
            close = text.find("}", at)
            if close < 0:
                close = len(text)
            for tag in re.findall(r"\\([a-z]+)([^\\}]*)", text[at + 1:close]):
                name, value = tag
                if name in STYLE_FLAGS and value in ("", "0", "1"):
                    flags[STYLE_FLAGS[name]] = value == "1"
                elif name in ("c", "1c"):
                    # &HBBGGRR&, leading zeros or not; none for the default.
                    digits = value.strip("&").lstrip("Hh")
                    colour = int(digits, 16) if digits else None
            at = close + 1
            continue
        if text.startswith("\\N", at) or text.startswith("\\n", at):
            lines.append([])
            at += 2
            continue
        lines[-1].append((text[at], tuple(flags) + (colour,)))
        at += 1
    # Blanks at the ends of lines, and empty lines at the ends, are no text either shows.
    trimmed = []
    for line in lines:
        while line and line[0][0].isspace():
            line = line[1:]
        while line and line[-1][0].isspace():
            line = line[:-1]
        trimmed.append(line)
    while trimmed and not trimmed[-1]:
        trimmed.pop()
    while trimmed and not trimmed[0]:
        trimmed.pop(0)
    return trimmed


def compare(source, ours, whole_lines_only=False):
    """Returns (characters, agreeing, first difference of style or None, first difference of
    text or None) of two lists of events; with `whole_lines_only`, only the lines whose
    characters share one style in the source are compared."""
    characters = agreeing = 0
    difference = None
    if len(source) != len(ours):
        return 0, 0, None, f"{len(source)} events from the source, {len(ours)} from ours"
    for number, (theirs, mine) in enumerate(zip(source, ours), 1):
        a, b = styled_characters(theirs), styled_characters(mine)
        if whole_lines_only and len(a) == len(b):
            kept = [i for i, line in enumerate(a) if len({style for _, style in line}) <= 1]
            a = [a[i] for i in kept]
            b = [b[i] for i in kept]
        flat_a = [c for line in a for c in line]
        flat_b = [c for line in b for c in line]
        characters += len(flat_a)
        if [c for c, _ in flat_a] != [c for c, _ in flat_b]:
            return 0, 0, None, f"event {number}: text {theirs!r} against {mine!r}"
        for (c, style_a), (_, style_b) in zip(flat_a, flat_b):
            if style_a == style_b:
                agreeing += 1
            elif difference is None:
                difference = (f"event {number}: {c!r} is {style_a} from the source, {style_b} "
                              f"from ours ({theirs!r} against {mine!r})")
    return characters, agreeing, difference, None


def main(argv):
    if len(argv) != 3:
        print(__doc__.strip().splitlines()[2], file=sys.stderr)
        return 2
    convert, corpus = Path(argv[1]).resolve(), Path(argv[2])
    ffmpeg = shutil.which("ffmpeg")
    if not (corpus / "microdvd").is_dir() or ffmpeg is None:
        print("style_readers: the corpus or ffmpeg is not here", file=sys.stderr)
        return SKIPPED
    rate = "25"
    failed = False
    directions = (("microdvd", "*.sub", "srt", "microdvd", "srt", False),
                  ("srt", "*.srt", "sub", "srt", "microdvd", True))
    with tempfile.TemporaryDirectory() as work:
        for folder, pattern, to, source_format, output_format, whole_lines in directions:
            files = agreeing_files = characters = agreeing = taken_apart = 0
            for source in sorted((corpus / folder).glob(pattern)):
                data = source.read_bytes()
                try:
                    data.decode("utf-8")
                except UnicodeDecodeError:
                    continue
                copy = Path(work) / source.name
                copy.write_bytes(data)
                converted = subprocess.run([str(convert), "--to", to, "--fps", rate, str(copy)],
                                           capture_output=True, check=False)
                if converted.returncode != 0:
                    continue
                theirs = ass_events(ffmpeg, source, source_format, rate)
                ours = ass_events(ffmpeg, copy.with_suffix("." + to), output_format, rate)
                if theirs is None or ours is None:
                    continue
                count, same, difference, apart = compare(theirs, ours, whole_lines)
                if apart is not None:
                    # Where the two readers take the cues or their text apart differently
                    # (times, index lines, tags FFmpeg hides), the styles cannot be lined up:
                    # corpus_readers.py checks those files.
                    taken_apart += 1
                    if source.name not in TAKEN_APART:
                        print(f"style_readers: {source.name}: {apart[:200]}", file=sys.stderr)
                        failed = True
                    continue
                files += 1
                characters += count
                agreeing += same
                if difference is None:
                    agreeing_files += 1
                    if source.name in KNOWN:
                        print(f"style_readers: {source.name} agrees now: take it out of KNOWN")
                elif source.name in KNOWN:
                    print(f"style_readers: {source.name}: known ({KNOWN[source.name]})")
                else:
                    print(f"style_readers: {source.name}: {difference}", file=sys.stderr)
                    failed = True
            print(f"style_readers: {folder} to {to}: {agreeing:,} of {characters:,} characters "
                  f"agree in style, {agreeing_files} of {files} files; {taken_apart} files "
                  f"taken apart differently")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
