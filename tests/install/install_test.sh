#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a user of the installed program
# meets: the layout (programs and help file in a directory of their own, relative links in bin/,
# menu entry, icons, MIME type, manual page, nothing setuid), the installed mekoru-cli, and two
# offscreen starts of the installed mekoru by an ordinary user, which must read and write the
# settings file in the per-user config directory because the program's directory is not
# writable.
#
# Arguments: BUILD_DIR PROGRAMDIR BINDIR DATADIR MANDIR HELP_FILE BUILT_CLI "ICON_SIZES"
# (the directories relative to the prefix, as cmake/Install.cmake installs them).
set -uo pipefail

build=$1 progrel=$2 binrel=$3 datarel=$4 manrel=$5 built_help=$6 built_cli=$7
read -r -a sizes <<<"${8//;/ }"

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }
has_line() { grep -qxF -- "$2" "$1"; }   # file, exact line
has_text() { grep -qF -- "$2" "$1"; }    # file, text

T=$(mktemp -d /tmp/mekoru-install-test.XXXXXX)
prefix=$T/prefix
progdir=$prefix/$progrel
cleanup() {
  chmod -R u+w "$T" 2>/dev/null
  rm -rf "$T"
}
trap cleanup EXIT
chmod 755 "$T"

if ! cmake --install "$build" --prefix "$prefix" >"$T/install.log" 2>&1; then
  cat "$T/install.log" >&2
  echo "FAIL: cmake --install" >&2
  exit 1
fi

# --- Layout -------------------------------------------------------------------------------
[ -d "$progdir" ] || { echo "FAIL: no program directory $progrel" >&2; exit 1; }
listing=$(cd "$progdir" && ls -A | sort | tr '\n' ' ')
# Nothing else: a settings file that came along from the build tree would be read first.
[ "$listing" = "Mekoru.hlp mekoru mekoru-cli " ] || fail "$progrel holds '$listing'"
for p in mekoru mekoru-cli; do
  [ -f "$progdir/$p" ] && [ -x "$progdir/$p" ] || fail "$progrel/$p is not an executable file"
  link=$prefix/$binrel/$p
  if [ ! -L "$link" ]; then
    fail "$binrel/$p is not a symbolic link"
  else
    target=$(readlink "$link")
    case $target in /*) fail "$binrel/$p links to the absolute $target" ;; esac
    [ "$(realpath "$link")" = "$(realpath "$progdir/$p")" ] || fail "$binrel/$p leads to $(realpath "$link")"
  fi
done
cmp -s "$built_help" "$progdir/Mekoru.hlp" || fail "the installed Mekoru.hlp is not the one built beside the program"

setid=$(find "$prefix" -perm /6000 -print)
[ -z "$setid" ] || fail "setuid or setgid files: $setid"
writable=$(find "$prefix" -type f -perm /022 -print)
[ -z "$writable" ] || fail "group- or world-writable files: $writable"

# The menu entry.
desktop=$prefix/$datarel/applications/mekoru.desktop
if [ ! -f "$desktop" ]; then
  fail "no $datarel/applications/mekoru.desktop"
else
  has_line "$desktop" "[Desktop Entry]" || fail "desktop entry: no [Desktop Entry] group"
  for line in "Type=Application" "Name=Mekoru" "Icon=mekoru" "Terminal=false"; do
    has_line "$desktop" "$line" || fail "desktop entry: no '$line'"
  done
  grep -qE '^Comment=.{8,}' "$desktop" || fail "desktop entry: no comment"
  grep -qE '^Categories=(.*;)?Utility;' "$desktop" || fail "desktop entry: not in Utility"
  grep -qE '^Exec=mekoru( %[fFuU])?$' "$desktop" || fail "desktop entry: Exec is not the mekoru of bin/"
  grep -qE '^MimeType=(.*;)?application/x-mekoru-card-image;' "$desktop" ||
    fail "desktop entry: does not open card images"
  if command -v desktop-file-validate >/dev/null; then
    desktop-file-validate "$desktop" >"$T/validate.log" 2>&1 || { cat "$T/validate.log" >&2; fail "desktop-file-validate"; }
  fi
fi

# The MIME type of raw card images.
mime=$prefix/$datarel/mime/packages/mekoru.xml
if [ ! -f "$mime" ]; then
  fail "no $datarel/mime/packages/mekoru.xml"
else
  has_text "$mime" 'type="application/x-mekoru-card-image"' || fail "MIME package lacks application/x-mekoru-card-image"
  if command -v update-mime-database >/dev/null; then
    cp -r "$prefix/$datarel/mime" "$T/mime"
    # With the directory on the data path, the tool prints nothing unless the package is wrong.
    if ! XDG_DATA_HOME=$T XDG_DATA_DIRS=$T update-mime-database "$T/mime" >"$T/mime.log" 2>&1 ||
      [ -s "$T/mime.log" ]; then
      cat "$T/mime.log" >&2
      fail "update-mime-database does not take the MIME package cleanly"
    fi
    [ -f "$T/mime/application/x-mekoru-card-image.xml" ] || fail "update-mime-database made no application/x-mekoru-card-image"
  fi
fi

# The icon: a PNG of each size, and the scalable one.
png_size() {  # prints "WIDTHxHEIGHT" of a PNG file, "" when it is none
  local sig
  sig=$(od -An -tx1 -N8 "$1" | tr -d ' \n')
  [ "$sig" = "89504e470d0a1a0a" ] || return 0
  local w h
  w=$(od -An -tu1 -j16 -N4 "$1" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')
  h=$(od -An -tu1 -j20 -N4 "$1" | awk '{print $1*16777216 + $2*65536 + $3*256 + $4}')
  echo "${w}x${h}"
}
[ ${#sizes[@]} -ge 5 ] || fail "only ${#sizes[@]} icon sizes"
for s in "${sizes[@]}"; do
  icon=$prefix/$datarel/icons/hicolor/${s}x${s}/apps/mekoru.png
  if [ ! -f "$icon" ]; then
    fail "no icon of ${s}x${s}"
  else
    got=$(png_size "$icon")
    [ "$got" = "${s}x${s}" ] || fail "icon ${s}x${s} is '${got:-not a PNG}'"
  fi
done
svg=$prefix/$datarel/icons/hicolor/scalable/apps/mekoru.svg
{ [ -f "$svg" ] && grep -q '<svg ' "$svg" && grep -q 'viewBox="0 0 64 64"' "$svg"; } || fail "no scalable icon"

# --- The installed mekoru-cli -------------------------------------------------------------
cli=$prefix/$binrel/mekoru-cli
if ! "$cli" --help >"$T/help.txt" 2>"$T/help.err"; then
  cat "$T/help.err" >&2
  fail "installed mekoru-cli --help failed"
fi
head -n1 "$T/help.txt" | grep -q '^Usage: mekoru-cli ' || fail "installed mekoru-cli --help: no usage line"
"$built_cli" --help >"$T/help-built.txt" 2>/dev/null
cmp -s "$T/help.txt" "$T/help-built.txt" || fail "installed and built mekoru-cli --help differ"
commands=$(awk '/^Commands:/{on=1; next} on && /^$/{exit} on && /^  [a-z]/{print $1}' "$T/help.txt")
[ -n "$commands" ] || fail "mekoru-cli --help lists no commands"
for c in $commands; do
  "$cli" "$c" --help >"$T/help-$c.txt" 2>&1 || fail "installed mekoru-cli $c --help failed"
  head -n1 "$T/help-$c.txt" | grep -q "^Usage: mekoru-cli $c" || fail "mekoru-cli $c --help: no usage line"
done
# A command that does work, from the installed program in a directory of the user.
mkdir "$T/cliwork"
if (cd "$T/cliwork" && "$cli" make-sample sample.mko >/dev/null && "$cli" list sample.mko >list.txt) 2>"$T/cli.err"; then
  [ "$(wc -l <"$T/cliwork/list.txt")" -ge 15 ] || fail "mekoru-cli list of the sample shows $(wc -l <"$T/cliwork/list.txt") lines"
else
  cat "$T/cli.err" >&2
  fail "installed mekoru-cli make-sample / list failed"
fi

# --- The manual page ----------------------------------------------------------------------
man=$prefix/$manrel/man1/mekoru-cli.1.gz
[ -f "$man" ] || man=$prefix/$manrel/man1/mekoru-cli.1
if [ ! -f "$man" ]; then
  fail "no manual page of mekoru-cli"
else
  case $man in *.gz) gzip -dc "$man" >"$T/page.1" ;; *) cp "$man" "$T/page.1" ;; esac
  grep -q '^\.TH MEKORU\\-CLI 1 ' "$T/page.1" || fail "manual page: no .TH MEKORU-CLI 1"
  grep -q '^\.SH NAME' "$T/page.1" || fail "manual page: no NAME"
  for c in $commands; do
    has_line "$T/page.1" ".SS ${c//-/\\-}" || fail "manual page: no section for command $c"
  done
  # Every option the help texts name is in the page.
  for o in $(cat "$T"/help*.txt | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    has_text "$T/page.1" "${o//-/\\-}" || fail "manual page: option $o missing"
  done
  if command -v groff >/dev/null; then
    groff -man -Tutf8 -ww -z "$T/page.1" >"$T/groff.log" 2>&1 && [ ! -s "$T/groff.log" ] ||
      { cat "$T/groff.log" >&2; fail "groff warns about the manual page"; }
  fi
fi

# --- The installed mekoru, run offscreen by an ordinary user ------------------------------
# The user has a home, a config directory and a working directory of their own; the program's
# directory belongs to someone else (root), or is made read-only when the test itself runs as
# an ordinary user.
user=$T/user
mkdir -p "$user/config" "$user/runtime" "$user/work"
chmod 700 "$user/runtime"
runner=()
if [ "$(id -u)" -eq 0 ]; then
  command -v setpriv >/dev/null || { echo "SKIP: setpriv is needed to run as an ordinary user" >&2; exit 77; }
  chown -R 65534:65534 "$user"
  runner=(setpriv --reuid=65534 --regid=65534 --clear-groups)
else
  chmod a-w "$progdir"
fi
if "${runner[@]}" test -w "$progdir"; then
  fail "the program directory is writable for the user running it"
fi

# Sanitizer settings go along; a suppressions file is copied where the user can read it.
lsan=${LSAN_OPTIONS:-}
if [[ $lsan =~ suppressions=([^:]*) ]] && [ -f "${BASH_REMATCH[1]}" ]; then
  cp "${BASH_REMATCH[1]}" "$T/lsan.supp"
  chmod 644 "$T/lsan.supp"
  lsan=${lsan/suppressions=${BASH_REMATCH[1]}/suppressions=$T/lsan.supp}
fi
run_mekoru() {  # run number: the installed mekoru through its link, boxes to run<n>.err
  (cd "$user/work" &&
    "${runner[@]}" env -i PATH=/usr/bin:/bin LANG=C.UTF-8 HOME="$user" XDG_CONFIG_HOME="$user/config" \
      XDG_RUNTIME_DIR="$user/runtime" QT_QPA_PLATFORM=offscreen MEKORU_SMOKE_TEST=1 \
      ASAN_OPTIONS="${ASAN_OPTIONS:-}" LSAN_OPTIONS="$lsan" UBSAN_OPTIONS="${UBSAN_OPTIONS:-}" \
      timeout 60 "$prefix/$binrel/mekoru") >"$T/run$1.out" 2>"$T/run$1.err"
}
ini=$user/config/mekoru/Mekoru.ini

# First start: no settings file anywhere. The program says so, asks to create one at close,
# and writes it to the per-user directory.
run_mekoru 1
status=$?
if [ $status -eq 124 ]; then
  cat "$T/run1.err" >&2
  fail "the installed mekoru did not close by itself under MEKORU_SMOKE_TEST"
  echo "$failures check(s) of the installed program failed" >&2
  exit 1
elif [ $status -ne 0 ]; then
  cat "$T/run1.err" >&2
  fail "first offscreen start of the installed mekoru failed (status $status)"
fi
has_line "$T/run1.err" "information: Not Ini File for this Version" || fail "first start: no settings version notice"
has_line "$T/run1.err" "confirm: End of Operation,O.K ?" || fail "first start: the window did not close through its close question"
has_line "$T/run1.err" "confirm: Create ini File ?" || fail "first start: no question to create the settings file"
if grep -E '^error: ' "$T/run1.err" >&2; then fail "first start: error boxes"; fi
[ -f "$ini" ] || fail "first start wrote no settings file in the per-user config directory"
[ ! -e "$progdir/Mekoru.ini" ] || fail "a settings file appeared in the program directory"
[ ! -e "$user/work/Mekoru.ini" ] || fail "a settings file appeared in the current directory"

if [ -f "$ini" ]; then
  has_line "$ini" "Ver=1.1" || fail "the settings file written has no Ver=1.1"
  # Values the second start must read from this file and write back at its close.
  sed -i -e 's|^Device=.*|Device=virtual:/nonexistent/install-test.mko|' -e 's|^wait_c=.*|wait_c=5|' "$ini"
  has_line "$ini" "Device=virtual:/nonexistent/install-test.mko" && has_line "$ini" "wait_c=5" ||
    fail "the settings file has no Device and wait_c keys to change"

  if ! run_mekoru 2; then
    cat "$T/run2.err" >&2
    fail "second offscreen start of the installed mekoru failed"
  fi
  ! has_line "$T/run2.err" "information: Not Ini File for this Version" || fail "second start did not find the settings file"
  ! has_line "$T/run2.err" "confirm: Create ini File ?" || fail "second start asked again to create the settings file"
  has_line "$T/run2.err" "confirm: End of Operation,O.K ?" || fail "second start: the window did not close through its close question"
  if grep -E '^error: ' "$T/run2.err" >&2; then fail "second start: error boxes"; fi
  has_line "$ini" "Device=virtual:/nonexistent/install-test.mko" || fail "second start did not keep the port device it read"
  has_line "$ini" "wait_c=5" || fail "second start did not keep the wait factor it read"
  [ ! -e "$progdir/Mekoru.ini" ] || fail "a settings file appeared in the program directory"
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of the installed program failed" >&2
  exit 1
fi
echo "installed layout, mekoru-cli and the offscreen settings cycle of mekoru: all checks passed"
