#!/usr/bin/env bash
# Installs the build into a temporary prefix and checks what a user of the installed program
# meets: the layout (programs and help file in a directory of their own, relative links in bin/,
# menu entry, icons, MIME type, both manual pages, the licence, the changelog and the AppStream
# metadata, nothing setuid), the installed mekoru-cli, and two
# offscreen starts of the installed mekoru by an ordinary user, which must read and write the
# settings file in the per-user config directory because the program's directory is not
# writable.
#
# Arguments: BUILD_DIR PROGRAMDIR BINDIR DATADIR MANDIR HELP_FILE BUILT_CLI "ICON_SIZES" SOURCE_DIR
# (the directories relative to the prefix, as cmake/Install.cmake installs them).
set -uo pipefail
# Nothing of the environment of whoever runs the test decides what the install holds: the file
# mode mask is the usual one (a user's 002 would leave installed files group-writable, 077 or 027
# a prefix the ordinary user cannot enter, 000 a program directory that user may write), and
# cmake neither stages the install elsewhere nor links instead of copying.
umask 022
unset DESTDIR CMAKE_INSTALL_MODE

build=$1 progrel=$2 binrel=$3 datarel=$4 manrel=$5 built_help=$6 built_cli=$7
read -r -a sizes <<<"${8//;/ }"
source=$9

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
    # The install itself refreshed the prefix's MIME database.
    [ -f "$prefix/$datarel/mime/application/x-mekoru-card-image.xml" ] && grep -q 'x-mekoru-card-image' "$prefix/$datarel/mime/globs2" ||
      fail "the install did not refresh the MIME database under the prefix"
  fi
  if command -v update-desktop-database >/dev/null; then
    grep -q '^application/x-mekoru-card-image=.*mekoru\.desktop' "$prefix/$datarel/applications/mimeinfo.cache" 2>/dev/null ||
      fail "the install did not record mekoru.desktop for card images (mimeinfo.cache)"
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

# Every layout the programs read has a MIME type of its own, named by the installed database
# (gio, or mimetype from libfile-mimeinfo-perl) for a file of that layout, once under its own
# name and once under a name that says nothing ("data.bin"): the type comes from the content.
# The files are written by the installed mekoru-cli from its sample card.
mime_type() {  # prints the type the installed database gives file
  if command -v gio >/dev/null; then
    XDG_DATA_HOME=$prefix/$datarel XDG_DATA_DIRS=$prefix/$datarel gio info -a standard::content-type "$1" 2>/dev/null |
      awk '/standard::content-type:/ { print $2 }'
  else
    XDG_DATA_HOME=$prefix/$datarel XDG_DATA_DIRS=$prefix/$datarel mimetype -b "$1" 2>/dev/null
  fi
}
if command -v gio >/dev/null || command -v mimetype >/dev/null; then
  mkdir "$T/layouts"
  (
    cd "$T/layouts" &&
      "$cli" make-sample card.mcr && "$cli" convert card.mcr card.gme && "$cli" convert card.mcr card.vgs &&
      "$cli" convert card.mcr card.vmp && "$cli" convert card.mcr card-header --format psv-header &&
      "$cli" export card.mcr --entry 2 --out save.mcs && "$cli" export card.mcr --entry 2 --out save.psx &&
      "$cli" export card.mcr --entry 2 --out save.psv && "$cli" export card.mcr --entry 2 --out raw-save --format raw-save
  ) >"$T/layouts.log" 2>&1 || { cat "$T/layouts.log" >&2; fail "mekoru-cli could not write the files of each layout"; }
  while read -r file type; do
    [ -f "$T/layouts/$file" ] || continue
    got=$(mime_type "$T/layouts/$file")
    [ "$got" = "$type" ] || fail "MIME type of $file: $got, not $type"
    cp "$T/layouts/$file" "$T/layouts/data.bin"
    got=$(mime_type "$T/layouts/data.bin")
    [ "$got" = "$type" ] || fail "MIME type of $file's content under another name: $got, not $type"
    grep -qE "^MimeType=(.*;)?$type;" "$prefix/$datarel/applications/mekoru.desktop" || fail "desktop entry does not open $type"
    grep -q "<mediatype>$type</mediatype>" "$prefix/$datarel/metainfo/"*.metainfo.xml || fail "AppStream does not list $type"
  done <<'TYPES'
card.mcr application/x-mekoru-card-image
card-header application/x-mekoru-psv-header-card-image
card.gme application/x-mekoru-gme-card-image
card.vgs application/x-mekoru-vgs-card-image
card.vmp application/x-mekoru-vmp-card-image
save.mcs application/x-mekoru-mcs-save
save.psv application/x-mekoru-psv-save
save.psx application/x-mekoru-ar-save
raw-save application/x-mekoru-raw-save
TYPES
  # Text and other data stay what they were.
  echo "SC is not a save" >"$T/layouts/notes.txt"
  [ "$(mime_type "$T/layouts/notes.txt")" = text/plain ] || fail "a text file is taken for a save: $(mime_type "$T/layouts/notes.txt")"
else
  echo "note: neither gio nor mimetype is installed; the MIME types by content are not checked"
fi

# The bash completion of mekoru-cli: bash reads it, and it completes commands, options and the
# device forms.
completion=$prefix/$datarel/bash-completion/completions/mekoru-cli
if [ ! -f "$completion" ]; then
  fail "no $datarel/bash-completion/completions/mekoru-cli"
elif [ -f /usr/share/bash-completion/bash_completion ]; then
  complete_words() {  # the words completion offers for the command line "$@" (the last word being completed)
    bash -c 'source /usr/share/bash-completion/bash_completion; source "$1"; shift
      COMP_WORDS=("$@"); COMP_CWORD=$((${#COMP_WORDS[@]} - 1)); COMP_LINE="$*"; COMP_POINT=${#COMP_LINE}
      _mekoru_cli mekoru-cli "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD-1]}"
      printf "%s\n" "${COMPREPLY[@]}"' _ "$completion" "$@" 2>&1
  }
  complete_words "$cli" "" | grep -qx devices || fail "completion: no command devices"
  # With the program at hand, every command its help lists is offered, and for each command
  # every option its own help lists.
  commands=$("$cli" --help | awk '/^Commands:/ { on = 1; next } on && /^$/ { exit } on && /^  [a-z]/ { print $1 }')
  [ -n "$commands" ] || fail "mekoru-cli --help lists no commands"
  offered=$(complete_words "$cli" "")
  for command in $commands; do
    echo "$offered" | grep -qx -- "$command" || fail "completion: command $command not offered"
    offered_options=$(complete_words "$cli" "$command" -)
    for option in $("$cli" "$command" --help | grep -oE '^ +(-[a-zA-Z], )?--[a-z][a-z-]*' | tr -d ','); do
      echo "$offered_options" | grep -qx -- "$option" || fail "completion: $command $option not offered"
    done
  done
  complete_words "$cli" search --f | grep -qx -- --fold || fail "completion: search has no --fold"
  offered=$(complete_words "$cli" list card --device "")
  echo "$offered" | grep -qx auto || fail "completion: --device offers no auto: $(echo $offered)"
  complete_words "$cli" config "" | grep -qx set || fail "completion: config offers no set"
  # --format offers the layouts by the names "mekoru-cli --help" lists: the whole cards for
  # convert, the single saves for export.
  layouts=$("$cli" --help | awk '/^Layouts/ { on = 1; next } on && /^  [a-z]/ { print $1, ($0 ~ /single save/) }')
  cards=$(echo "$layouts" | awk '$2 == 0 { print $1 }' | sort)
  saves=$(echo "$layouts" | awk '$2 == 1 { print $1 }' | sort)
  [ -n "$cards" ] && [ -n "$saves" ] || fail "mekoru-cli --help lists no layouts"
  got=$(complete_words "$cli" convert a.mcr b --format "" | sort)
  [ "$got" = "$cards" ] || fail "completion: convert --format offers $(echo $got), not $(echo $cards)"
  got=$(complete_words "$cli" export a.mcr --out b --format "" | sort)
  [ "$got" = "$saves" ] || fail "completion: export --format offers $(echo $got), not $(echo $saves)"
  complete_words mekoru-cli backup x.mcr --device un | grep -qx unirom: || fail "completion: --device offers no unirom:"
  complete_words mekoru-cli pocketstation "" | grep -qx set-time || fail "completion: pocketstation offers no set-time"
  # --out-dir offers directories, not files.
  mkdir -p "$T/outdirs/saves" && : >"$T/outdirs/card.mcr"
  got=$(cd "$T" && complete_words "$cli" export a.mcr --all --out-dir outdirs/)
  [ "$got" = outdirs/saves ] || fail "completion: --out-dir offers $(echo $got), not outdirs/saves"
else
  bash -n "$completion" || fail "bash cannot read the completion of mekoru-cli"
fi

# --- The manual pages ---------------------------------------------------------------------
# Both pages: a title line with a date, a NAME section, and nothing mandoc finds fault with.
for page in mekoru mekoru-cli; do
  man=$prefix/$manrel/man1/$page.1.gz
  if [ ! -f "$man" ]; then
    fail "no manual page $manrel/man1/$page.1.gz"
    continue
  fi
  gzip -dc "$man" >"$T/$page.1" || fail "manual page of $page: not gzip"
  upper=$(echo "$page" | tr a-z A-Z)
  grep -qE "^\.TH ${upper//-/(\\\\)?-} \"?1\"? \"[0-9]{4}-[0-9]{2}-[0-9]{2}\" " "$T/$page.1" ||
    fail "manual page of $page: no .TH $upper 1 with a date"
  grep -q '^\.SH NAME' "$T/$page.1" || fail "manual page of $page: no NAME"
  grep -q '^\.SH SYNOPSIS' "$T/$page.1" || fail "manual page of $page: no SYNOPSIS"
  if command -v mandoc >/dev/null; then
    mandoc -T lint "$T/$page.1" >"$T/mandoc-$page.log" 2>&1 && [ ! -s "$T/mandoc-$page.log" ] ||
      { cat "$T/mandoc-$page.log" >&2; fail "mandoc -T lint finds fault with the manual page of $page"; }
  fi
  if command -v groff >/dev/null; then
    groff -man -Tutf8 -ww -z "$T/$page.1" >"$T/groff-$page.log" 2>&1 && [ ! -s "$T/groff-$page.log" ] ||
      { cat "$T/groff-$page.log" >&2; fail "groff warns about the manual page of $page"; }
  fi
done
if [ -f "$T/mekoru-cli.1" ]; then
  for c in $commands; do
    has_line "$T/mekoru-cli.1" ".SS ${c//-/\\-}" || fail "manual page: no section for command $c"
  done
  # Every option the help texts name is in the page.
  for o in $(cat "$T"/help*.txt | grep -oE -- '--[a-z][a-z-]*' | sort -u); do
    has_text "$T/mekoru-cli.1" "${o//-/\\-}" || fail "manual page: option $o missing"
  done
  # Every paragraph of the program's help is in the page, as man shows it.
  if command -v man >/dev/null; then
    MANWIDTH=2000 man -l "$T/mekoru-cli.1" 2>/dev/null | sed -e 's/\x08.//g' -e 's/  */ /g' >"$T/page.txt"
    awk 'BEGIN { RS = "" } /^Exit status:/ { gsub(/\n/, " "); gsub(/  +/, " "); print }' "$T/help.txt" >"$T/exit.txt"
    has_text "$T/page.txt" "$(cat "$T/exit.txt")" || fail "manual page: the exit status paragraph is missing"
  fi
fi
[ -f "$T/mekoru.1" ] && { grep -q 'mekoru\\-cli' "$T/mekoru.1" || fail "manual page of mekoru: no reference to mekoru-cli"; }
for page in mekoru mekoru-cli; do
  [ -f "$T/$page.1" ] || continue
  for section in "EXIT STATUS" FILES EXAMPLES; do
    grep -qE "^\.SH \"?$section\"?\$" "$T/$page.1" || fail "manual page of $page: no $section section"
  done
done

# --- Licence, changelog and AppStream metadata ----------------------------------------------
doc=$prefix/$datarel/doc/mekoru
grep -q 'GNU GENERAL PUBLIC LICENSE' "$source/LICENSE" && grep -q 'Version 3, 29 June 2007' "$source/LICENSE" ||
  fail "LICENSE in the source tree is not the GNU GPL version 3"
if [ ! -f "$doc/copyright" ]; then
  fail "no $datarel/doc/mekoru/copyright"
else
  has_line "$doc/copyright" "Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/" ||
    fail "copyright: not in the machine-readable format"
  has_line "$doc/copyright" "License: GPL-3.0-or-later" || fail "copyright: no License: GPL-3.0-or-later"
  has_text "$doc/copyright" "/usr/share/common-licenses/GPL-3" || fail "copyright: does not name the licence text"
  ! grep -q '@[A-Z]*@' "$doc/copyright" || fail "copyright: unreplaced @NAME@"
fi
if [ ! -f "$doc/changelog.Debian.gz" ]; then
  fail "no $datarel/doc/mekoru/changelog.Debian.gz"
else
  gzip -dc "$doc/changelog.Debian.gz" >"$T/changelog" || fail "changelog.Debian.gz: not gzip"
  head -n1 "$T/changelog" | grep -qE "^mekoru \($("$built_cli" --version | awk '{print $2}')-[0-9]+\) [a-z]+; urgency=" ||
    fail "changelog.Debian: first line '$(head -n1 "$T/changelog")'"
  grep -qE '^ -- .+ <[^@ ]+@[^@ ]+\.[a-z]+>  [A-Z][a-z]{2}, [0-9]{2} [A-Z][a-z]{2} [0-9]{4} ' "$T/changelog" ||
    fail "changelog.Debian: no trailer line with a mail address and a date"
fi
metainfo=$(ls "$prefix/$datarel/metainfo/"*.metainfo.xml 2>/dev/null)
if [ "$(echo "$metainfo" | grep -c .)" -ne 1 ]; then
  fail "not one metainfo file in $datarel/metainfo: '$metainfo'"
else
  id=$(basename "$metainfo" .metainfo.xml)
  has_text "$metainfo" "<id>$id</id>" || fail "metainfo: the id is not $id, the file's name"
  has_text "$metainfo" '<launchable type="desktop-id">mekoru.desktop</launchable>' || fail "metainfo: not launched by mekoru.desktop"
  has_text "$metainfo" '<project_license>GPL-3.0-or-later</project_license>' || fail "metainfo: no project licence"
  grep -q '<summary>.' "$metainfo" && grep -q '<description>' "$metainfo" || fail "metainfo: no summary or description"
  if command -v appstreamcli >/dev/null; then
    appstreamcli validate --pedantic --no-net "$metainfo" >"$T/appstream.log" 2>&1 ||
      { cat "$T/appstream.log" >&2; fail "appstreamcli validate --pedantic rejects the metainfo file"; }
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
