#!/usr/bin/env bash
# The command line as a user meets it: help and the version, a batch with a
# bad file in it, both spellings of options, option errors, inspect, and the
# window asked for where there is no display.
set -u
exe="$1"
root="$2"
version="$3"  # project()'s
sample="$root/examples/sample.pdf"
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fails=0
passes=0
check() {  # description, condition...
  local what="$1"
  shift
  if "$@"; then echo "ok: $what"; passes=$((passes + 1)); else echo "FAILED: $what"; fails=$((fails + 1)); fi
}

"$exe" --help >"$tmp/help" 2>&1
check "--help exits 0" test $? -eq 0
check "--help shows convert" grep -q "quirelle-davoz convert" "$tmp/help"

check "--help lists the exit codes" grep -q "^exit codes:" "$tmp/help"
for code in 0 1 2 3; do
  check "--help explains exit code $code" grep -Eq "^  $code  [a-z]" "$tmp/help"
done

"$exe" --version >"$tmp/version" 2>&1
check "--version exits 0" test $? -eq 0
check "--version prints the project's version" test "$(cat "$tmp/version")" = "quirelle-davoz $version"

# Each command explains itself, however the user asks.
for ask in "convert --help" "convert -h" "help convert" "convert a.pdf --help"; do
  # shellcheck disable=SC2086
  "$exe" $ask >"$tmp/chelp" 2>&1
  check "'$ask' exits 0" test $? -eq 0
  check "'$ask' shows convert's usage" grep -q "^Usage: quirelle-davoz convert" "$tmp/chelp"
  check "'$ask' explains --dpi" grep -Eq "^ +--dpi N +Resolution" "$tmp/chelp"
done
"$exe" inspect --help >"$tmp/ihelp" 2>&1
check "inspect --help exits 0" test $? -eq 0
check "inspect --help explains --what" grep -Eq "^ +--what WHAT" "$tmp/ihelp"

cp "$sample" "$tmp/annual.report.pdf"
"$exe" convert "$tmp/annual.report.pdf" >"$tmp/out1" 2>"$tmp/err1"
check "convert exits 0" test $? -eq 0
check "output named after the PDF" test -s "$tmp/annual.report.docx"
check "file line logged" grep -qx "  annual.report.pdf: 2 page(s), converting 2" "$tmp/out1"
check "page line logged" grep -qx "    page 2/2 \[text/graphics\] 2 lines, 2 paths, 0 images" "$tmp/out1"

mkdir "$tmp/out"
"$exe" convert -o "$tmp/out" "$tmp/missing.pdf" "$sample" >"$tmp/out2" 2>"$tmp/err2"
check "a failed file gives exit 1" test $? -eq 1
check "the batch goes on after a failure" test -s "$tmp/out/sample.docx"
check "one line per failed file" test "$(grep -c missing.pdf "$tmp/err2")" -eq 1
check "no leftovers in the output folder" test "$(ls -A "$tmp/out")" = "sample.docx"

"$exe" convert --pages 2 --dpi 72 -o "$tmp/one" "$sample" >/dev/null 2>&1
check "--pages and --dpi" test -s "$tmp/one/sample.docx"

# Two inputs of one name into one folder: the second is refused, not written
# over the first, and the count says what is on disk.
mkdir -p "$tmp/a" "$tmp/b"
cp "$sample" "$tmp/a/x.pdf"
cp "$sample" "$tmp/b/x.pdf"
"$exe" convert --pages 1 --dpi 20 -o "$tmp/same" "$tmp/a/x.pdf" "$tmp/b/x.pdf" >"$tmp/outs" 2>"$tmp/errs"
check "a refused duplicate gives exit 1" test $? -eq 1
check "the duplicate is named with the file it would overwrite" \
  grep -q "b/x.pdf: not converted: its Word file .*same/x.docx is written by .*a/x.pdf in this batch" "$tmp/errs"
check "the count is the files on disk" grep -qx "1 of 2 file(s) written" "$tmp/outs"

# A read-only Word file in the way is kept as it is.
mkdir -p "$tmp/ro"
printf 'mine' >"$tmp/ro/sample.docx"
chmod a-w "$tmp/ro/sample.docx"
"$exe" convert --pages 1 --dpi 20 -o "$tmp/ro" "$sample" >/dev/null 2>"$tmp/erro"
check "a read-only Word file gives exit 1" test $? -eq 1
check "and is not replaced" test "$(cat "$tmp/ro/sample.docx")" = "mine"
check "with a clear line" grep -q "sample.docx exists and is read-only - not replaced" "$tmp/erro"

# An option's value after a space or after "=", for each option.
while read -r form; do
  rm -rf "$tmp/forms"
  # shellcheck disable=SC2086
  "$exe" convert ${form//DIR/$tmp/forms} "$sample" >/dev/null 2>"$tmp/errf"
  check "convert $form" test -s "$tmp/forms/sample.docx"
done <<'FORMS'
--pages=2 --dpi=72 -o DIR
--pages 2 --dpi 72 --output=DIR
--dpi=72 --output DIR --pages=1-
-oDIR --dpi 50 --dpi=72
FORMS

# Usage errors: exit 2 with the program's own words.
while IFS='|' read -r args message; do
  # shellcheck disable=SC2086
  "$exe" $args >/dev/null 2>"$tmp/erru"
  check "'$args' gives exit 2" test $? -eq 2
  check "'$args' says: $message" grep -qF "quirelle-davoz: $message" "$tmp/erru"
done <<USAGE
conver $sample|unknown command conver
convert --bogus $sample|unknown option --bogus
convert|convert needs at least one PDF file
convert $sample --dpi|--dpi needs a value
convert --dpi=abc $sample|--dpi takes a resolution from 10 to 1200 dots per inch, not 'abc'
convert --jobs 0 $sample|--jobs takes a number of processes from 1 to 256, not '0'
convert --jobs=two $sample|--jobs takes a number of processes from 1 to 256, not 'two'
convert --scans maybe $sample|--scans takes 'editable' or 'picture', not 'maybe'
convert --ocr-lang eng $sample|--ocr-lang needs --scans editable
convert --scans editable --ocr-lang eng+ $sample|--ocr-lang takes language names joined by '+', like eng+ara, not 'eng+'
inspect|inspect needs a PDF file
inspect $sample $sample|unexpected argument $sample
inspect $sample --page=0|--page takes a page number from 1, not '0'
--bogus|unknown option --bogus
USAGE

"$exe" convert --pages "1-x" "$sample" >/dev/null 2>"$tmp/err3"
check "bad range gives exit 2" test $? -eq 2
check "bad range message" grep -q "'1-x' is not a page range - use numbers like 1,3-5" "$tmp/err3"

"$exe" convert --pages "9-" -o "$tmp/none" "$sample" >/dev/null 2>"$tmp/err4"
check "empty selection fails" test $? -eq 1
check "empty selection message" grep -q "no pages in that range" "$tmp/err4"
check "empty selection writes nothing" test ! -e "$tmp/none"

# Several conversions at once write the files one at a time writes, byte for
# byte: the Arabic ones embed their fonts.
batch=("$sample" "$root"/tests/gold/*.pdf)
"$exe" convert --jobs 1 --dpi 50 -o "$tmp/jobs1" "${batch[@]}" >/dev/null 2>&1
check "--jobs 1 writes the batch" test $? -eq 0
"$exe" convert --jobs 2 --dpi 50 -o "$tmp/jobs2" "${batch[@]}" >/dev/null 2>&1
check "--jobs 2 writes the batch" test $? -eq 0
for docx in "$tmp"/jobs1/*.docx; do
  check "--jobs 2 writes $(basename "$docx") as --jobs 1 does" cmp -s "$docx" "$tmp/jobs2/$(basename "$docx")"
done
check "--jobs 2 leaves nothing else" test "$(ls -A "$tmp/jobs2")" = "$(ls -A "$tmp/jobs1")"

# Scanned pages made editable leave every other page as it was, in worker
# processes as well; a language without data is refused before any work.
"$exe" convert --jobs 2 --dpi 50 --scans editable -o "$tmp/scans" "$sample" >/dev/null 2>&1
check "--scans editable writes a page without scans as before" cmp -s "$tmp/scans/sample.docx" "$tmp/jobs1/sample.docx"
"$exe" convert --scans editable --ocr-lang zzz -o "$tmp/nolang" "$sample" >/dev/null 2>"$tmp/errlang"
check "--ocr-lang without its data gives exit 2" test $? -eq 2
check "--ocr-lang without its data says so" grep -q "no recognition data for 'zzz' is installed" "$tmp/errlang"

# --json: a record per file on standard output, the log on standard error.
"$exe" convert --json --jobs 2 --dpi 50 -o "$tmp/json" "$sample" "$tmp/missing.pdf" >"$tmp/records" 2>"$tmp/jsonlog"
check "--json keeps exit 1 for a failed file" test $? -eq 1
check "--json prints one line per file" test "$(wc -l <"$tmp/records")" -eq 2
check "--json leaves the log to standard error" grep -q "wrote .*sample.docx" "$tmp/jsonlog"
check "--json records say each file's outcome" python3 - "$tmp/records" "$sample" "$tmp/missing.pdf" <<'PY'
import json, sys
records = {r["input"]: r for r in map(json.loads, open(sys.argv[1]))}
good, bad = records[sys.argv[2]], records[sys.argv[3]]
assert good["status"] == "written" and good["output"].endswith("sample.docx") and good["pages"] == 2, good
assert good["error"] is None and isinstance(good["warnings"], list) and good["seconds"] >= 0, good
assert bad["status"] == "failed" and bad["output"] is None and bad["error"], bad
PY

"$exe" convert --dpi 0 "$sample" >/dev/null 2>&1
check "bad dpi gives exit 2" test $? -eq 2

touch "$tmp/plainfile"
"$exe" convert -o "$tmp/plainfile" "$sample" >/dev/null 2>&1
check "output folder that is a file is refused" test $? -ne 0

"$exe" inspect "$sample" --page 2 >"$tmp/inspect" 2>&1
check "inspect exits 0" test $? -eq 0
check "inspect gives the page size" grep -q '"width": 842' "$tmp/inspect"
check "inspect gives the key" grep -q '"kind": "file"' "$tmp/inspect"

"$exe" inspect "$sample" --what glyphs >"$tmp/glyphs" 2>&1
check "inspect --what glyphs exits 0" test $? -eq 0
check "inspect --what glyphs gives the page's characters" grep -q '"chars": "Quirelle Davoz sample' "$tmp/glyphs"

"$exe" inspect "$sample" --what drawings >"$tmp/drawings" 2>&1
check "inspect --what drawings exits 0" test $? -eq 0
check "inspect --what drawings gives fills and segments" grep -q '"items"' "$tmp/drawings"

"$exe" inspect "$sample" --what images >"$tmp/images" 2>&1
check "inspect --what images exits 0" test $? -eq 0
check "inspect --what images gives both lists" grep -q '"info"' "$tmp/images"

"$exe" inspect "$sample" --what text >"$tmp/text" 2>&1
check "inspect --what text exits 0" test $? -eq 0
check "inspect --what text gives plain text" grep -q '^Quirelle Davoz sample' "$tmp/text"

"$exe" inspect "$sample" --what dict >"$tmp/dict" 2>&1
check "inspect --what dict exits 0" test $? -eq 0
check "inspect --what dict gives spans with their text" grep -q '"text": "Quirelle Davoz sample' "$tmp/dict"

"$exe" inspect "$sample" --what rawdict >"$tmp/rawdict" 2>&1
check "inspect --what rawdict gives characters" grep -q '"c": "Q"' "$tmp/rawdict"

"$exe" inspect "$sample" --page 3 >/dev/null 2>&1
check "inspect of a missing page fails" test $? -eq 1

# The window without a display: one line that points at convert, and exit 2,
# whether nothing names a display or Qt cannot reach the one named.
while IFS='|' read -r display args; do
  # shellcheck disable=SC2086
  env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM ${display:+DISPLAY=$display} \
    "$exe" $args >"$tmp/nodisp-out" 2>"$tmp/nodisp-err"
  code=$?
  what="window${args:+ with $args}${display:+ on unreachable display $display}"
  check "$what gives exit 2" test "$code" -eq 2
  check "$what prints one line" test "$(wc -l <"$tmp/nodisp-err")" -eq 1
  check "$what points at convert" grep -q "quirelle-davoz convert" "$tmp/nodisp-err"
  check "$what prints nothing on stdout" test ! -s "$tmp/nodisp-out"
done <<NODISPLAY
|
|$sample
:9999|
NODISPLAY

echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
