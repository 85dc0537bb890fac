#!/usr/bin/env bash
# What a user or a packager gets: installs the build into a scratch prefix
# (`prefix`) or makes the Debian package and unpacks it (`deb`), then checks
# the installed tree as the desktop and a shell see it:
#   - exactly the files of installed_files.txt, icons of the size their folder says;
#   - the desktop entry opens PDFs and names the installed icon; the AppStream
#     data launches that entry; both pass their validators where installed;
#   - the manual page renders without warnings, and it and the shell completion
#     know every command and option the program's help lists;
#   - the installed program passes its self test with the PDFium beside it.
# `deb` also checks the package's declared dependencies.
# Usage: install_check.sh prefix|deb BUILD_DIR SOURCE_DIR
set -u
mode="$1" build="$2" src="$3"
app_id=org.quirelle.Davoz
tmp="$(mktemp -d)"
trap 'rm -rf "$tmp"' EXIT
fails=0
fail() { echo "FAILED: $*"; fails=$((fails + 1)); }
cmake="${CMAKE:-cmake}" cpack="${CPACK:-cpack}"

case "$mode" in
  prefix)
    prefix="$tmp/prefix"
    "$cmake" --install "$build" --prefix "$prefix" >"$tmp/install.log" 2>&1 || { cat "$tmp/install.log"; fail "cmake --install"; exit 1; }
    (cd "$prefix" && find . \( -type f -o -type l \) | sed 's|^\./||' | LC_ALL=C sort) >"$tmp/found"
    ;;
  deb)
    for tool in "$cpack" dpkg-deb; do
      command -v "$tool" >/dev/null || { echo "SKIPPED: no $tool"; exit 77; }
    done
    "$cpack" --config "$build/CPackConfig.cmake" -G DEB -B "$tmp/pkg" >"$tmp/cpack.log" 2>&1 || { cat "$tmp/cpack.log"; fail "cpack"; exit 1; }
    debs=("$tmp"/pkg/*.deb)
    [ -f "${debs[0]}" ] && [ ${#debs[@]} -eq 1 ] || { cat "$tmp/cpack.log"; fail "cpack made ${#debs[@]} packages"; exit 1; }
    deb="${debs[0]}"
    echo "package: $(basename "$deb") ($(du -k "$deb" | cut -f1) KiB)"
    dpkg-deb -c "$deb" | awk '$1 !~ /^d/ {print $6}' | sed -n 's|^\./usr/||p' | LC_ALL=C sort >"$tmp/found"
    [ "$(dpkg-deb -c "$deb" | awk '$1 !~ /^d/' | grep -vc ' \./usr/')" -eq 0 ] || fail "files outside /usr"
    dpkg-deb -x "$deb" "$tmp/root"
    prefix="$tmp/root/usr"
    control="$(dpkg-deb -f "$deb")"
    echo "$control" | grep -E '^(Package|Version|Architecture|Depends|Recommends):'
    depends="$(dpkg-deb -f "$deb" Depends)"
    declares() { tr ',|' '\n\n' <<<"$depends" | awk '{print $1}' | grep -qxF -- "$1"; }
    # The data the program reads at run time.
    for dep in poppler-data aglfn fonts-urw-base35 fonts-liberation2 fonts-dejavu-core tesseract-ocr-eng; do
      declares "$dep" || fail "the package does not depend on $dep"
    done
    # Every library the program links, by the package this machine has it from.
    if command -v readelf >/dev/null; then
      needed="$(readelf -d "$tmp/root/usr/bin/quirelle-davoz" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')"
      [ -n "$needed" ] || fail "readelf finds no libraries the program links"
      multiarch="$(dpkg-architecture -qDEB_HOST_MULTIARCH 2>/dev/null || gcc -print-multiarch)"
      for lib in $needed; do
        owners="$(dpkg -S "*/$multiarch/$lib" 2>/dev/null | grep ': /' | cut -d: -f1 | sort -u)"
        [ -n "$owners" ] || { fail "no package of this machine holds $lib"; continue; }
        ok=0
        for owner in $owners; do declares "$owner" && ok=1; done
        [ "$ok" -eq 1 ] || fail "the package does not depend on $(echo $owners) (for $lib)"
      done
    else
      echo "note: readelf not installed, the linked libraries are not checked"
    fi
    [ "$(dpkg-deb -f "$deb" Package)" = quirelle-davoz ] || fail "package name"
    ;;
  *) echo "usage: $0 prefix|deb BUILD_DIR SOURCE_DIR"; exit 2 ;;
esac

# The file list.
if ! diff -u "$src/tests/app/installed_files.txt" "$tmp/found"; then
  fail "installed files differ from tests/app/installed_files.txt (- expected, + found)"
fi
exe="$prefix/bin/quirelle-davoz"
[ -x "$exe" ] || { fail "no executable $exe"; exit 1; }

# Icons: a PNG's width and height are big-endian at bytes 16 and 20.
for png in "$prefix"/share/icons/hicolor/*/apps/$app_id.png; do
  size="$(basename "$(dirname "$(dirname "$png")")")"
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "${w}x${h}" = "$size" ] || fail "$png is ${w}x${h}"
done

# Desktop entry and AppStream data.
desktop="$prefix/share/applications/$app_id.desktop"
metainfo="$prefix/share/metainfo/$app_id.metainfo.xml"
key() { sed -n "s/^$1=//p" "$desktop"; }
[[ "$(key Exec)" =~ ^quirelle-davoz\ .*%F ]] || fail "Exec does not take files: $(key Exec)"
[[ ";$(key MimeType)" == *";application/pdf;"* ]] || fail "MimeType lacks application/pdf: $(key MimeType)"
[ "$(key Icon)" = "$app_id" ] || fail "Icon is $(key Icon), not $app_id"
grep -q "<launchable type=\"desktop-id\">$app_id.desktop</launchable>" "$metainfo" || fail "metainfo does not launch $app_id.desktop"
grep -q "<id>$app_id</id>" "$metainfo" || fail "metainfo id"
if command -v desktop-file-validate >/dev/null; then
  out="$(desktop-file-validate "$desktop" 2>&1)" && [ -z "$out" ] || fail "desktop-file-validate: $out"
else
  echo "note: desktop-file-validate not installed, not run"
fi
if command -v appstreamcli >/dev/null; then
  appstreamcli validate --no-net "$metainfo" >"$tmp/as.log" 2>&1 || { cat "$tmp/as.log"; fail "appstreamcli validate"; }
  grep -Eq '^[EW]:' "$tmp/as.log" && { cat "$tmp/as.log"; fail "appstreamcli validate has warnings"; }
else
  echo "note: appstreamcli not installed, not run"
fi

# The manual page renders cleanly.
page="$prefix/share/man/man1/quirelle-davoz.1.gz"
if command -v groff >/dev/null; then
  rendered="$(gzip -dc "$page" | groff -man -Tascii -ww -P-cbou 2>"$tmp/groff.log")"
  [ -s "$tmp/groff.log" ] && { cat "$tmp/groff.log"; fail "groff warns about the manual page"; }
elif command -v man >/dev/null; then
  rendered="$(MANWIDTH=80 LC_ALL=C man -l "$page" 2>"$tmp/man.log" | col -b)"
  [ -s "$tmp/man.log" ] && { cat "$tmp/man.log"; fail "man warns about the manual page"; }
else
  rendered="$(gzip -dc "$page")"
  echo "note: neither groff nor man installed, the page is not rendered"
fi
grep -q '^NAME' <<<"$rendered" && grep -q 'quirelle-davoz - ' <<<"$rendered" || fail "the manual page has no NAME line"

# Every command and option of the help, in the manual page and the completion.
# Per-command help is read too where the program offers it.
help="$("$exe" --help 2>&1)"
commands="$(grep -oE '^  quirelle-davoz [a-z]+' <<<"$help" | awk '{print $2}' | sort -u)"
[ -n "$commands" ] || fail "no commands found in --help"
for cmd in $commands; do
  sub="$("$exe" "$cmd" --help 2>/dev/null)" && help+=$'\n'"$sub"
done
options="$(grep -oE '(^|[][ ,|])--?[a-z][a-z-]*' <<<"$help" | sed 's/^[][ ,|]*//' | sort -u)"
[ -n "$options" ] || fail "no options found in --help"
completion="$prefix/share/bash-completion/completions/quirelle-davoz"
for word in $commands $options; do
  grep -qE -- "(^|[^a-z-])$word([^a-z-]|$)" <<<"$rendered" || fail "the manual page does not mention $word"
  grep -qE -- "(^|[ '])$word([ ']|$)" "$completion" || fail "the completion does not offer $word"
done

# The completion as bash runs it: COMP_WORDS of a typed line, the words offered.
mkdir -p "$tmp/cwd/sub" && touch "$tmp/cwd/a.pdf" "$tmp/cwd/B.PDF" "$tmp/cwd/notes.txt" "$tmp/cwd/--odd.pdf"
complete_line() {  # line (a trailing space means a new empty word)
  (cd "$tmp/cwd" && bash -c '
    source "$1"
    read -ra COMP_WORDS <<<"$2"
    [[ "$2" == *" " ]] && COMP_WORDS+=("")
    COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
    _quirelle_davoz 2>/dev/null
    ((${#COMPREPLY[@]})) && printf "%s\n" "${COMPREPLY[@]}" | LC_ALL=C sort | tr "\n" " "' _ "$completion" "$1")
}
while IFS='|' read -r line expected; do
  [ -z "$line" ] && continue
  got="$(complete_line "$line")"
  [ "$got" = "$expected" ] || fail "completing '$line': got '$got', expected '$expected'"
done <<'EOF'
quirelle-davoz |--odd.pdf B.PDF a.pdf convert help inspect sub 
quirelle-davoz --s|--selftest 
quirelle-davoz --v|--version 
quirelle-davoz con|convert 
quirelle-davoz a.pdf B|B.PDF 
quirelle-davoz help i|inspect 
quirelle-davoz convert --|-- --dpi --help --jobs --json --ocr-lang --output --pages --scans 
quirelle-davoz convert --scans e|editable 
quirelle-davoz convert |--odd.pdf B.PDF a.pdf sub 
quirelle-davoz convert -o |sub 
quirelle-davoz convert --dpi 3|300 
quirelle-davoz convert a.pdf -- --|--odd.pdf 
quirelle-davoz inspect a.pdf --what r|rawdict 
quirelle-davoz inspect a.pdf --|--help --page --what 
quirelle-davoz inspect a.pdf --page |
EOF

# The installed program, with the PDFium installed beside it.
out="$(cd "$tmp" && env -u QUIRELLE_PDFIUM TMPDIR="$tmp" QT_QPA_PLATFORM=offscreen LD_DEBUG=files \
        "$exe" --selftest 2>"$tmp/ld.log")"
code=$?
[ "$code" -eq 0 ] || { echo "$out"; fail "the installed self test exits with $code"; }
grep -Eq '^  frozen +: true$' <<<"$out" || fail "the installed program does not know it is installed"
grep -Eq "^  bundle dir +: $prefix/share/quirelle-davoz\$" <<<"$out" || fail "the installed program's data folder"
grep -q "file=$prefix/lib/quirelle-davoz/libpdfium.so " "$tmp/ld.log" ||
  fail "the installed program did not load $prefix/lib/quirelle-davoz/libpdfium.so: $(grep -o 'file=[^ ]*libpdfium[^ ]*' "$tmp/ld.log" | head -1)"

echo "$(wc -l <"$tmp/found") files checked under $prefix"
[ "$fails" -eq 0 ]
