# Helpers of the tests that run the cluster scripts of docs/guide/clusters.md
# as they stand there (sourced).
#   VANDREL: the built program; SOURCE: the checkout.

note() { echo "[$(date +%T)] $*"; }

fail() {
  echo "FAILED: $*" >&2
  exit 1
}

# Puts the blocks NAME... of docs/guide/clusters.md into folder DIR.
readme_blocks() {
  local dir="$1"
  shift
  python3 "$SOURCE/tests/cluster/readme_blocks.py" "$SOURCE/docs/guide/clusters.md" "$dir" "$@"
}

# The run options of the `vandrel plan ... --shards N` line of a script.
plan_options() {
  sed -n 's/^vandrel plan \(.*\) --shards [0-9]* > plan.json$/\1/p' "$1"
}

# Runs `vandrel OPTIONS` on this machine alone into DIR, with its manifest
# and summary.
reference_run() {
  local dir="$1"
  shift
  # shellcheck disable=SC2068
  "$VANDREL" $@ -q -o "$dir" --manifest "$dir/manifest.json" --summary "$dir/summary.csv"
}

# Every edge list of REF is in RUN with the same bytes and RUN has no
# other; the manifest and summary are the same bytes.
same_run() {
  local ref="$1" run="$2" f
  local want got
  want="$(cd "$ref" && ls | grep '^matrix\[' | sort)"
  got="$(cd "$run" && ls | grep '^matrix\[' | sort)"
  [ "$want" = "$got" ] || fail "$run does not hold the same edge-list files as $ref"
  [ -n "$want" ] || fail "$ref holds no edge-list file"
  while IFS= read -r f; do
    cmp -s "$ref/$f" "$run/$f" || fail "$run/$f differs from $ref/$f"
  done <<<"$want"
  cmp "$ref/manifest.json" "$run/manifest.json" || fail "$run/manifest.json differs from $ref/manifest.json"
  cmp "$ref/summary.csv" "$run/summary.csv" || fail "$run/summary.csv differs from $ref/summary.csv"
  note "$run: $(wc -l <<<"$want") files, the manifest and the summary are those of $ref"
}
