#!/usr/bin/env bash
# Completes marlune-convert command lines as bash does when Tab is pressed at their end, and
# compares what the completion offers with the table below: first with the completion file
# sourced alone, then with bash-completion loaded before it, as a Debian login shell has it.
# Each round runs in a bash of its own, in a folder of subtitles, films and other files.
#
# Usage: completion_test.bash COMPLETION FILM_FINDER_H
# FILM_FINDER_H is film/FilmFinder.h, whose film extensions --video must offer, each of them.
# Exits 77 (skipped) after the first round when bash-completion is not installed.
set -euo pipefail

bash_completion=/usr/share/bash-completion/bash_completion

# One row a case: name | what is typed after "marlune-convert " | is or has | words.
# "is": the replies are exactly the words, in any order. "has": the words are among the
# replies, and every reply starts with the word being completed. @films stands for one file
# films/clip.EXT for each extension of FilmFinder.h, its first letter in upper case.
cases=(
    'options after two dashes|--|is|-- --encoding --fps --help --keep-codes --open --to --verbose --version --video'
    'options after one dash|-|is|-- --encoding --fps --help --keep-codes --open --to --verbose --version --video -h -v'
    'options begun|--v|is|--verbose --version --video'
    'to after a blank|--to |is|srt sub vtt'
    'to after an equals sign|--to=|is|srt sub vtt'
    'to begun after an equals sign|--to=s|is|srt sub'
    'to begun|--to su|is|sub'
    'fps after a blank|--fps |is|23.976 24 25 29.97 30'
    'fps begun|--fps 2|is|23.976 24 25 29.97'
    'fps begun after an equals sign|--fps=29|is|29.97'
    'encoding windows|--encoding win|has|windows-1250 windows-1251 windows-1252'
    'encoding auto|--encoding a|has|auto'
    'encoding after an equals sign|--encoding=windows-125|has|windows-1250 windows-1258'
    'encoding in upper case|--encoding WINDOWS-125|has|WINDOWS-1250'
    'encoding in mixed case, lower last|--encoding Utf-16l|has|Utf-16le'
    'encoding in mixed case, upper last|--encoding uTF-16L|has|uTF-16LE'
    'encoding without letters|--encoding 885|has|8859_1'
    'video films and folders only|--video |is|dir film.MKV films trailer.mp4'
    'video begun|--video f|is|film.MKV films'
    'video after an equals sign|--video=t|is|trailer.mp4'
    'video every film extension|--video films/|is|@films'
    'subtitles and folders only|a.srt |is|-x.srt B.SUB a.srt c.txt d.Sub dir films notes.txt'
    'subtitles begun|a|is|a.srt'
    'subtitles after a value-less option|--open a|is|a.srt'
    'subtitles after a value|--to sub |is|-x.srt B.SUB a.srt c.txt d.Sub dir films notes.txt'
    'subtitles in a folder|films/|is|films/clip.mkv.txt films/clip.srt'
    'nothing for a value-less option given one|--open=|is|'
    'past two dashes a dash begins a file|-- -|is|-x.srt'
    'past two dashes options are files|-- --to |is|-x.srt B.SUB a.srt c.txt d.Sub dir films notes.txt'
)

# Prints the film extensions of FilmFinder.h, without their dot, one a line.
film_extensions() {
    sed -n '/kFilmExtensions\[\] = {/,/};/p' "$1" | grep -o '"\.[a-z0-9]*"' | tr -d '".'
}

# Sets COMP_WORDS, COMP_CWORD, COMP_LINE and COMP_POINT as bash does for marlune-convert
# followed by LINE, with the cursor at the end: words end at blanks, and a run of the
# characters of COMP_WORDBREAKS (the equals sign among them) is a word of its own. Sets word
# to what readline completes: the text after the last blank or break character.
set_command_line() {
    local breaks=${COMP_WORDBREAKS//[[:space:]\"\']/} char kind last=blank i
    COMP_LINE="marlune-convert $1"
    COMP_POINT=${#COMP_LINE}
    COMP_WORDS=()
    word=
    for ((i = 0; i < ${#COMP_LINE}; i++)); do
        char=${COMP_LINE:i:1}
        if [[ $char == [[:space:]] ]]; then
            kind=blank
        elif [[ $breaks == *"$char"* ]]; then
            kind=wordbreak
        else
            kind=text
        fi
        if [[ $kind != blank && $kind == "$last" ]]; then
            COMP_WORDS[-1]+=$char
        elif [[ $kind != blank ]]; then
            COMP_WORDS+=("$char")
        fi
        if [[ $kind == text ]]; then
            word+=$char
        else
            word=
        fi
        last=$kind
    done
    [[ $last == blank ]] && COMP_WORDS+=('')
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
}

# Prints its arguments sorted, on one line.
sorted() {
    [[ $# -eq 0 ]] || printf '%s\n' "$@" | LC_ALL=C sort | paste -sd ' '
}

# Runs the table in the current folder with the completion marlune-convert is registered
# with; ROUND names the round in messages.
run_cases() {
    local round=$1 row name line check expected function passed=0 failed=0 reply
    local -a registration wanted
    read -ra registration <<<"$(complete -p marlune-convert)"
    function=${registration[-2]}
    if [[ ${registration[-3]} != -F ]] || ! declare -F "$function" >/dev/null; then
        echo "$round: marlune-convert is not completed by a function: ${registration[*]}" >&2
        return 1
    fi
    for row in "${cases[@]}"; do
        IFS='|' read -r name line check expected <<<"$row"
        read -ra wanted <<<"${expected//@films/$films}"
        set_command_line "$line"
        COMPREPLY=()
        COMP_TYPE=9 COMP_KEY=9 "$function" marlune-convert "$word" \
            "${COMP_WORDS[COMP_CWORD - 1]}" || true
        local problem=
        if [[ $check == is ]]; then
            [[ $(sorted "${COMPREPLY[@]}") == "$(sorted "${wanted[@]}")" ]] ||
                problem="offered exactly: $(sorted "${wanted[@]}")"
        else
            for reply in "${wanted[@]}"; do
                [[ " ${COMPREPLY[*]} " == *" $reply "* ]] || problem="offered $reply among others"
            done
            [[ ${#COMPREPLY[@]} -gt 0 ]] || problem="offered something"
            for reply in "${COMPREPLY[@]}"; do
                [[ $reply == "$word"* ]] || problem="offered only words starting with '$word'"
            done
        fi
        if [[ -n $problem ]]; then
            echo "$round: $name: 'marlune-convert $line' should have $problem;" \
                "offered: $(sorted "${COMPREPLY[@]}")" >&2
            failed=$((failed + 1))
        else
            passed=$((passed + 1))
        fi
    done
    echo "$round: $passed passed, $failed failed"
    [[ $failed -eq 0 ]]
}

if [[ ${1-} == --round ]]; then
    round=$2
    completion=$3
    films=$4
    cd "$5"
    if [[ $round == bash-completion ]]; then
        # shellcheck source=/dev/null
        source "$bash_completion"
    fi
    # shellcheck source=packaging/marlune-convert.bash-completion
    source "$completion"
    run_cases "$round"
    exit
fi

completion=$(realpath "$1")
film_finder=$2
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

mapfile -t extensions < <(film_extensions "$film_finder")
if [[ ${#extensions[@]} -lt 10 ]]; then
    echo "found only ${#extensions[@]} film extensions in $film_finder" >&2
    exit 1
fi
mkdir "$work/dir" "$work/films"
(cd "$work" && touch a.srt B.SUB d.Sub -- -x.srt c.txt notes.txt film.MKV trailer.mp4)
films=
for extension in "${extensions[@]}"; do
    touch "$work/films/clip.${extension^}"
    films+=" films/clip.${extension^}"
done
touch "$work/films/clip.srt" "$work/films/clip.mp3" "$work/films/clip.mkv.txt"

# A fresh bash each round: nothing of bash-completion may be left for the plain one.
bash --norc --noprofile "$0" --round plain "$completion" "$films" "$work"
if [[ ! -f $bash_completion ]]; then
    echo "skipped with bash-completion: $bash_completion is not installed" \
        "(scripts/install-deps installs it)"
    exit 77
fi
bash --norc --noprofile "$0" --round bash-completion "$completion" "$films" "$work"
