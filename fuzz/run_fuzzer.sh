#!/usr/bin/env bash
# Runs one fuzz harness: first every kept regression case, then a bounded run from a copy of its seed
# corpus. A finding fails the run and is kept in regressions/<target>/ so that every later run
# replays it. Usage: run_fuzzer.sh FUZZER TARGET FUZZ_DIR WORK_DIR SECONDS [MAX_LEN]
set -euo pipefail
fuzzer="$1" target="$2" fuzz_dir="$3" work="$4" seconds="$5" max_len="${6:-1024}"
regressions="$fuzz_dir/regressions/$target"

rm -rf "$work"
mkdir -p "$work/corpus" "$work/findings" "$regressions"
cp "$fuzz_dir/corpus/$target/"* "$work/corpus/"

options=(-rss_limit_mb=2048 -timeout=10 "-max_len=$max_len" -print_final_stats=1
         "-artifact_prefix=$work/findings/")
if [ -f "$fuzz_dir/dict/$target.dict" ]; then options+=("-dict=$fuzz_dir/dict/$target.dict"); fi

keep_findings() {
    local kept=0
    for finding in "$work/findings/"*; do
        [ -e "$finding" ] || continue
        cp "$finding" "$regressions/"
        echo "fuzz: kept $(basename "$finding") in $regressions" >&2
        kept=1
    done
    return "$kept"
}

cases=()
for file in "$regressions"/*; do
    [ -f "$file" ] && [ "$(basename "$file")" != README ] && cases+=("$file")
done
if ((${#cases[@]})); then
    echo "fuzz: replaying ${#cases[@]} regression case(s)"
    if ! "$fuzzer" "${options[@]}" "${cases[@]}"; then keep_findings || true; exit 1; fi
fi

# The run's chatter goes to a log; the summary (its last coverage line and final stats) is printed,
# and the whole log where the run failed.
status=0
"$fuzzer" "${options[@]}" "-max_total_time=$seconds" "$work/corpus" >"$work/fuzz.log" 2>&1 ||
    status=$?
grep -E '(INITED|DONE) |^stat::' "$work/fuzz.log" || true
if ! keep_findings || ((status != 0)); then
    cat "$work/fuzz.log"
    exit 1
fi
