#!/usr/bin/env bash
# The R package in r/: installed from the checkout into a temporary
# library, its testthat suite run against the built program (the networks,
# draws and measures must be the program's), then R CMD check --as-cran of
# the tarball that R CMD build makes, which must pass without an error, a
# warning or a note.
set -euo pipefail
cd "$(dirname "$0")/../.."
repo=$PWD
export CMAKE_BUILD_PARALLEL_LEVEL=${CMAKE_BUILD_PARALLEL_LEVEL:-4}
export MAKEFLAGS="-j$CMAKE_BUILD_PARALLEL_LEVEL"

cmake --preset default >/dev/null
cmake --build build/default --target vandrel
export VANDREL_BINARY="$repo/build/default/app/vandrel"
export VANDREL_REQUIRE_CLI=1

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
mkdir "$work/library"

# CMake alone describes the libraries: r/configure runs it and names no C++ file.
if grep -nE '[[:alnum:]_]\.(cpp|hpp|h)\b' r/configure; then
  echo "r/configure names C++ files: the libraries' CMake files list them"
  exit 1
fi

echo "== R CMD INSTALL r"
R CMD INSTALL --preclean -l "$work/library" r >"$work/install.log" 2>&1 || { cat "$work/install.log"; exit 1; }

echo "== testthat"
R_LIBS="$work/library" Rscript -e '
  library(testthat)
  results <- as.data.frame(test_dir("r/tests/testthat", package = "vandrel", load_package = "installed",
                                    stop_on_failure = FALSE))
  failed <- sum(results$failed) + sum(results$error)
  cat(sprintf("r: %d passed, %d failed, %d skipped\n", sum(results$passed), failed, sum(results$skipped)))
  if (failed > 0 || sum(results$skipped) > 0) quit(status = 1)
'

echo "== the documentation's example (docs/r.md)"
awk '/^```r$/ { code = 1; next } code && /^```$/ { exit } code' docs/r.md >"$work/readme.R"
[ -s "$work/readme.R" ] || { echo "no R example found in docs/r.md"; exit 1; }
(cd "$work" && R_LIBS="$work/library" Rscript readme.R >readme.out 2>&1) || { cat "$work/readme.out"; exit 1; }
grep -q 'oecosimu object' "$work/readme.out"

echo "== the README's example"
awk '/^```r$/ { code = 1; next } code && /^```$/ { exit } code' README.md >"$work/readme-short.R"
[ -s "$work/readme-short.R" ] || { echo "no R example found in README.md"; exit 1; }
(cd "$work" && R_LIBS="$work/library" Rscript readme-short.R >readme-short.out 2>&1) ||
  { cat "$work/readme-short.out"; exit 1; }
# measures() and vegan's nestednodf print the same NODF.
[ "$(grep -c '58.5183' "$work/readme-short.out")" -eq 2 ] || { cat "$work/readme-short.out"; exit 1; }

echo "== the examples' data"
# docs/examples/data holds vegan's sipoo and dune as write.csv writes them.
R_LIBS="$work/library" Rscript -e '
  suppressMessages(library(vegan))
  data(sipoo); data(dune)
  for (name in c("sipoo", "dune")) {
    path <- tempfile(fileext = ".csv")
    utils::write.csv(get(name), path)
    committed <- file.path("docs/examples/data", paste0(name, ".csv"))
    if (!identical(readLines(path), readLines(committed))) stop(committed, " is not what write.csv(", name, ") writes")
  }
'

echo "== citation and version"
# citation("vandrel") names the package's version, which is the program's.
R_LIBS="$work/library" Rscript -e '
  version <- sub("^vandrel ", "", system2(Sys.getenv("VANDREL_BINARY"), "--version", stdout = TRUE))
  stopifnot(identical(as.character(packageVersion("vandrel")), version))
  text <- gsub("\\s+", " ", paste(format(citation("vandrel"), style = "text"), collapse = " "))
  stopifnot(grepl(paste("R package version", version), text, fixed = TRUE))
  cat("citation:", text, "\n")
'

echo "== R CMD build, R CMD check"
(cd "$work" && R CMD build --no-manual "$repo/r" >build.log 2>&1) || { cat "$work/build.log"; exit 1; }
tarball=$(ls "$work"/vandrel_*.tar.gz)
# R CMD build ran the vignette: the tarball carries its page. (grep reads
# the whole list: with -q it would stop early, and pipefail see tar's
# closed pipe.)
tar tzf "$tarball" | grep -x 'vandrel/inst/doc/compare-nulls.html' >/dev/null ||
  { echo "the tarball has no vignette inst/doc/compare-nulls.html"; cat "$work/build.log"; exit 1; }
# The tarball carries the folders CMake names for the libraries, whole, and
# no build products.
folders=$(sed -n 's/^folders=//p' r/src/.cmake-build/vandrel-r.txt)
# shellcheck disable=SC2086 # one word a folder
diff <(find $folders -type f | sort) \
     <(tar tzf "$tarball" | sed -n 's|^vandrel/src/vandrel/\(.*[^/]\)$|\1|p' | sort) ||
  { echo "the tarball's src/vandrel is not the folders $folders whole"; exit 1; }
if tar tzf "$tarball" | grep -E '\.(o|a|so)$|/\.cmake-build/'; then
  echo "the tarball carries build products"
  exit 1
fi
# As CRAN checks a submission, and nothing may be left to remark on: any
# NOTE fails as a WARNING or an ERROR does. The suites run offline, so the
# parts of --as-cran that ask the network are off, and only those: the CRAN
# incoming checks that look the package up on CRAN and try its URLs
# (_R_CHECK_CRAN_INCOMING_REMOTE_; the local incoming checks still run), and
# the check of the system's clock against a web clock before looking for
# files dated in the future (_R_CHECK_SYSTEM_CLOCK_; those files are still
# looked for, against the system's clock). --no-manual: the PDF manual needs
# LaTeX, which the suites do not install; the Rd files are still checked
# and rendered to HTML, which tidy validates.
(cd "$work" &&
   _R_CHECK_CRAN_INCOMING_REMOTE_=false _R_CHECK_SYSTEM_CLOCK_=false \
   R CMD check --as-cran --no-manual "$tarball" >check.log 2>&1) || true
status=$(grep '^Status:' "$work/vandrel.Rcheck/00check.log" || echo "Status: no result")
echo "R CMD check --as-cran: $status"
# The installed size the check weighs (a NOTE above 5 MB).
du -sk "$work/vandrel.Rcheck/vandrel" | awk '{ printf "installed size: %.1f MB\n", $1 / 1024 }'
if ! grep -q '^Status: OK' "$work/vandrel.Rcheck/00check.log"; then
  grep -B1 -A8 -E '(NOTE|WARNING|ERROR)$' "$work/vandrel.Rcheck/00check.log" || cat "$work/check.log"
  for log in "$work"/vandrel.Rcheck/00install.out "$work"/vandrel.Rcheck/tests/*.Rout.fail; do
    [ -e "$log" ] && { echo "== $log"; tail -50 "$log"; }
  done
  exit 1
fi
