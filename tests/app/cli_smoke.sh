#!/usr/bin/env bash
# The command line as a user meets it: help, a batch with a bad file in it,
# option errors, and inspect.
set -u
exe="$1"
root="$2"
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

"$exe" convert --pages "1-x" "$sample" >/dev/null 2>"$tmp/err3"
check "bad range gives exit 2" test $? -eq 2
check "bad range message" grep -q "'1-x' is not a page range - use numbers like 1,3-5" "$tmp/err3"

"$exe" convert --pages "9-" -o "$tmp/none" "$sample" >/dev/null 2>"$tmp/err4"
check "empty selection fails" test $? -eq 1
check "empty selection message" grep -q "no pages in that range" "$tmp/err4"
check "empty selection writes nothing" test ! -e "$tmp/none"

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

echo "$passes passed, $fails failed"
[ "$fails" -eq 0 ]
