#!/usr/bin/env bash
# vandrel.exe used as a Windows user uses it, under wine: from cmd.exe,
# with output folders given as drive-letter paths with backslashes, and
# answers typed at the prompts ending in CR LF. Each check compares with the
# build machine's vandrel used the POSIX way (LF answers, forward slashes):
# the transcript and every file must be the same bytes, the files' line ends
# single line feeds.
#
#   windows_usage.sh REFERENCE -- WINE_RUNNER VANDREL_EXE
#
# Exits non-zero, naming the checks, if any of them fails.
set -uo pipefail

reference=$(realpath "$1")
runner=$(realpath "$3")
exe=$(realpath "$4")
work=$(mktemp -d "${TMPDIR:-/tmp}/vandrel-windows.XXXXXX")
trap 'rm -rf "$work"' EXIT

# Wine's drive Z: is the root of the Unix file system.
windows_path() { printf 'Z:%s' "${1//\//\\}"; }
exe_w=$(windows_path "$exe")

failed=()
check() {
  local name=$1
  shift
  if "$@"; then
    echo "ok     $name"
  else
    echo "FAILED $name"
    failed+=("$name")
  fi
}

# Files without a carriage return anywhere.
lf_only() { ! grep -rlq $'\r' "$@"; }

# 1. The dialogue from cmd.exe: answers in a CR LF file redirected into
#    vandrel.exe, the transcript redirected out, the output folder a
#    drive-letter path with backslashes that does not exist yet.
mkdir -p "$work/cmd" "$work/posix"
printf '30\r\n20\r\n100\r\n' >"$work/cmd/answers.txt"
(cd "$work/cmd" && "$runner" cmd.exe /c "$exe_w --seed 23 -n 3 -o $(windows_path "$work/cmd")\\out\\deeper < answers.txt > transcript.txt 2> errors.txt")
echo "$?" >"$work/cmd/status"
(cd "$work/posix" && printf '30\n20\n100\n' | "$reference" --seed 23 -n 3 -o out/deeper >transcript.txt 2>errors.txt)
echo "$?" >"$work/posix/status"
same_run() {
  cmp "$work/cmd/transcript.txt" "$work/posix/transcript.txt" && cmp "$work/cmd/errors.txt" "$work/posix/errors.txt" &&
    cmp "$work/cmd/status" "$work/posix/status" && diff -r "$work/cmd/out" "$work/posix/out" >/dev/null &&
    [ "$(ls "$work/cmd/out/deeper" | wc -l)" -eq 3 ]
}
check "cmd.exe: CR LF answers and a Z:\\ folder give the POSIX run's transcript and files" same_run
check "cmd.exe: the files and the transcript have LF line ends only" lf_only "$work/cmd/out" "$work/cmd/transcript.txt"

# 2. CR LF answers through a pipe, one of them refused: the same message
#    and exit status as with LF answers (the CR is no part of the word).
crlf_refused() {
  local a b
  a=$(cd "$work" && printf '30\r\nx7\r\n' | "$runner" "$exe" --seed 23 -n 2 -o refused-w 2>&1 >/dev/null; echo "status $?")
  b=$(cd "$work" && printf '30\nx7\n' | "$reference" --seed 23 -n 2 -o refused-p 2>&1 >/dev/null; echo "status $?")
  [ "$a" = "$b" ] && [[ "$a" == *'found "x7"'* ]]
}
check "a refused CR LF answer gives the LF answer's message" crlf_refused

# 3. All three answers on one CR LF line, a relative backslash folder.
one_line() {
  mkdir -p "$work/line-w" "$work/line-p"
  (cd "$work/line-w" && printf '12 9 40\r\n' | "$runner" "$exe" --seed 5 -n 2 -o 'res\ults' >out.txt 2>err.txt)
  (cd "$work/line-p" && printf '12 9 40\n' | "$reference" --seed 5 -n 2 -o res/ults >out.txt 2>err.txt)
  diff -r "$work/line-w" "$work/line-p" >/dev/null
}
check "three answers on one CR LF line, folder res\\ults" one_line

# 4. Options with a drive-letter manifest, summary and picture folder; the
#    manifest replays from its Windows path.
options_run() {
  local w=$work/opts-w p=$work/opts-p
  mkdir -p "$w" "$p"
  (cd "$w" && "$runner" "$exe" -P 40 -A 25 -L 300 --seed 8 -n 3 -q -o "$(windows_path "$w")\\net" \
    --manifest "$(windows_path "$w")\\net\\run.json" --summary "$(windows_path "$w")\\net\\summary.csv" \
    --picture "$(windows_path "$w")\\pics" >out.txt 2>err.txt &&
    "$runner" "$exe" --replay "$(windows_path "$w")\\net\\run.json" -o again -q >>out.txt 2>>err.txt)
  (cd "$p" && "$reference" -P 40 -A 25 -L 300 --seed 8 -n 3 -q -o net --manifest net/run.json \
    --summary net/summary.csv --picture pics >out.txt 2>err.txt &&
    "$reference" --replay net/run.json -o again -q >>out.txt 2>>err.txt)
  diff -r "$w" "$p" >/dev/null && lf_only "$w/net"
}
check "drive-letter --manifest, --summary, --picture and --replay give the POSIX run's files" options_run

# 5. A message naming a file that vandrel joined to the folder shows it
#    with the Windows separator, as Windows users write paths.
separator() {
  mkdir -p "$work/sep/o/matrix[1].txt"
  local message
  message=$(cd "$work/sep" && "$runner" "$exe" -P 5 -A 3 -L 20 --seed 1 -n 2 -o o -q 2>&1)
  [ "$message" = 'vandrel: will not replace "o\matrix[1].txt", which is a folder; outputs only go to names that are absent or regular files' ]
}
check "messages join folder and file with a backslash" separator

if [ "${#failed[@]}" -gt 0 ]; then
  echo "${#failed[@]} Windows usage checks failed: ${failed[*]}"
  exit 1
fi
echo "all Windows usage checks passed"
