# Helpers shared by the benchmark scripts in bench/; sourced, not run. Timing: wall time from
# bash's EPOCHREALTIME around the command, peak memory from /usr/bin/time -v, each case run in
# turn with the others, the median time kept.
#
# The sourcing script sets bench_name (for messages) before sourcing this file, and bench_out
# (its output folder) and bench_tmp (a scratch folder) before building or measuring.
# Environment:
#   BUILD_DIR=...   Release build folder (default build-release at the top of the tree)
# shellcheck shell=bash
# shellcheck disable=SC2154 # bench_name, bench_out and bench_tmp come from the sourcing script

bench_root=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
bench_build_dir=${BUILD_DIR:-$bench_root/build-release}
declare -gA times=() peaks=() user_times=() system_times=()

bench_fail() {
    echo "bench/$bench_name: $1" >&2
    exit 1
}

bench_fail_usage() {
    echo "bench/$bench_name: $1" >&2
    exit 2
}

# Fails unless each NAME=VALUE argument has a positive whole number as its value.
bench_require_counts() {
    local setting
    for setting in "$@"; do
        [[ ${setting#*=} =~ ^[1-9][0-9]*$ ]] ||
            bench_fail_usage "${setting%%=*} must be a positive number, not '${setting#*=}'"
    done
}

# Prints the title line, the date, the machine and the source revision.
bench_header() {
    local cpu_model revision
    cpu_model=$(awk -F': *' '/^model name/ { print $2; exit }' /proc/cpuinfo)
    revision=$(git -C "$bench_root" describe --always --dirty 2>/dev/null || echo unknown)
    echo "$1, $(date '+%Y-%m-%d %H:%M:%S %Z')"
    echo "Machine:  $(uname -srm), $(nproc) processors, ${cpu_model:-unknown CPU}"
    echo "Source:   $revision, built in $bench_build_dir"
    # Anything else running shows here; the figures are only as quiet as the machine.
    echo "Load:     $(cut -d' ' -f1-3 /proc/loadavg) (1, 5, 15 minute averages before starting)"
}

# Configures and builds the Release tree with the project's preset, only the given targets,
# and copies the programs into $bench_out/bin/, where the timed runs take them from.
# Someone else may be building the same tree at the same moment: two ninja runs in one folder
# can trip over each other, so a failed build is tried again, and the copies keep a relink
# during the runs from pulling a program away from under them ("Text file busy").
bench_build() {
    local log=$bench_out/build.log attempt
    for attempt in 1 2 3; do
        if { cmake --preset release -B "$bench_build_dir" &&
            cmake --build "$bench_build_dir" --target "$@" && bench_copy_programs "$@"; } \
            >"$log" 2>&1; then
            return 0
        fi
        ((attempt < 3)) && sleep 10
    done
    cat "$log" >&2
    bench_fail "the Release build failed"
}

bench_copy_programs() {
    local target
    mkdir -p "$bench_out/bin" || return
    for target in "$@"; do
        cp -- "$bench_build_dir/$target" "$bench_out/bin/$target.new" &&
            mv -- "$bench_out/bin/$target.new" "$bench_out/bin/$target" || return
    done
}

# Fails unless /usr/bin/time, which reports the peak memory, is there.
bench_require_time() {
    [[ -x /usr/bin/time ]] || bench_fail_usage "/usr/bin/time is missing; install the Debian package time"
}

# bench_measure KEY OUTPUTS COMMAND...
# Removes what the command writes (OUTPUTS is a glob, or '' for nothing), then runs it once under
# /usr/bin/time -v and appends its wall seconds to times[KEY], its peak resident kilobytes to
# peaks[KEY], and its processor seconds in the program and in the kernel to user_times[KEY] and
# system_times[KEY]. Needs bench_tmp, a scratch folder.
bench_measure() {
    local key=$1 outputs=$2
    shift 2
    # shellcheck disable=SC2086 # the glob is meant to expand
    [[ -z $outputs ]] || rm -f -- $outputs
    # Earlier writes are flushed now, not in the middle of the next run.
    sync
    local start end
    start=$EPOCHREALTIME
    if ! /usr/bin/time -v -o "$bench_tmp/report" "$@" >"$bench_tmp/stdout" 2>"$bench_tmp/stderr"; then
        cat "$bench_tmp/stderr" "$bench_tmp/report" >&2
        bench_fail "failed: $*"
    fi
    end=$EPOCHREALTIME
    # time -v gives the wall time in hundredths only, too coarse for small files, so the clock
    # is read here; starting /usr/bin/time is in every figure alike.
    times[$key]+="$(bench_seconds_between "$start" "$end") "
    peaks[$key]+="$(awk -F': *' '/Maximum resident set size/ { print $2 }' "$bench_tmp/report") "
    user_times[$key]+="$(awk -F': *' '/User time \(seconds\)/ { print $2 }' "$bench_tmp/report") "
    system_times[$key]+="$(awk -F': *' '/System time \(seconds\)/ { print $2 }' "$bench_tmp/report") "
}

bench_seconds_between() { awk -v s="$1" -v e="$2" 'BEGIN { printf "%.6f", e - s }'; }

# Total size in bytes of the named files.
bench_size_of() { stat -c %s -- "$@" | awk '{ total += $1 } END { printf "%.0f\n", total }'; }

# Megabytes of 1,000,000 bytes, one decimal.
bench_mb() { awk -v b="$1" 'BEGIN { printf "%.1f", b / 1e6 }'; }

# The median of the numbers in a space-separated list, or the largest of them.
bench_median() {
    tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 }
        END { printf "%.4f", NR % 2 ? v[(NR + 1) / 2] : (v[NR / 2] + v[NR / 2 + 1]) / 2 }'
}
bench_largest() { tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -g | tail -n 1; }

bench_ratio() { awk -v a="$1" -v b="$2" 'BEGIN { printf "%.2f", a / b }'; }
bench_at_most() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a <= b) }'; }
bench_at_least() { awk -v a="$1" -v b="$2" 'BEGIN { exit !(a >= b) }'; }

# Median seconds of a case, and its largest peak in bytes.
bench_time() { bench_median "${times[$1]}"; }
bench_peak_bytes() { echo $(($(bench_largest "${peaks[$1]}") * 1024)); }

# How many times a case has been measured.
bench_runs_of() { wc -w <<<"${times[$1]}" | tr -d ' '; }

# bench_round_ratios KEY BASE_KEY
# Prints, space-separated, the time of KEY in each round divided by the time of BASE_KEY in the
# same round. bench_measure appends in run order, so when every case runs once a round the n-th
# time of each is from round n; fails unless both have as many times. The two of one round ran
# close together, so a spell when the machine is busier slows both and leaves their ratio be.
bench_round_ratios() {
    awk -v key="$1" -v a="${times[$1]}" -v base="$2" -v b="${times[$2]}" 'BEGIN {
        n = split(a, x, " ")
        if (n != split(b, y, " ") || n == 0) {
            printf "%s and %s were not measured as many times\n", key, base > "/dev/stderr"
            exit 1
        }
        for (i = 1; i <= n; ++i)
            printf "%s%.6f", (i > 1 ? " " : ""), x[i] / y[i]
        print ""
    }' || bench_fail "no ratio of $1 to $2 per round"
}

# The median, the smallest and the largest of a space-separated list of ratios, to two decimals;
# the last two joined with '-', as in "3.12-3.64".
bench_ratio_median() { awk -v m="$(bench_median "$1")" 'BEGIN { printf "%.2f", m }'; }
bench_ratio_spread() {
    tr ' ' '\n' <<<"$1" | sed '/^$/d' | sort -g | awk '{ v[NR] = $1 }
        END { printf "%.2f-%.2f", v[1], v[NR] }'
}

bench_failures=0
bench_targets=0
# bench_check NAME FIGURES COMMAND...
# Prints PASS when COMMAND succeeds, FAIL otherwise, and counts the failures.
bench_check() {
    local word=PASS name=$1 figures=$2
    shift 2
    bench_targets=$((bench_targets + 1))
    if ! "$@"; then
        word=FAIL
        bench_failures=$((bench_failures + 1))
    fi
    printf '  %s  %-36s %s\n' "$word" "$name" "$figures"
}

# bench_verdict VALUE LIMIT NAME FIGURES
# Prints PASS when VALUE is at most LIMIT, FAIL otherwise, and counts the failures.
bench_verdict() { bench_check "$3" "$4" bench_at_most "$1" "$2"; }

# Prints how many targets were met and exits 1 when any failed.
bench_finish() {
    echo
    if ((bench_failures > 0)); then
        echo "$bench_failures of $bench_targets targets failed."
        exit 1
    fi
    echo "All $bench_targets targets met."
}
