#!/usr/bin/env bash
# Builds the Debian package from the build with cpack into a temporary directory and checks its
# control fields and contents: the runtime dependencies (Qt 6, the picture libraries of the icons,
# the xcb platform plug-in, the Japanese font), the installed layout under /usr, the manual pages,
# licence, changelog and AppStream metadata, that nothing in it is setuid or setgid, and what
# lintian says of it.
#
# Argument: BUILD_DIR
set -uo pipefail

build=$1
command -v dpkg-deb >/dev/null || { echo "SKIP: dpkg-deb is needed to build the package" >&2; exit 77; }

failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

T=$(mktemp -d /tmp/mekoru-package-test.XXXXXX)
trap 'rm -rf "$T"' EXIT

if ! cpack --config "$build/CPackConfig.cmake" -G DEB -B "$T" >"$T/cpack.log" 2>&1; then
  cat "$T/cpack.log" >&2
  echo "FAIL: cpack -G DEB" >&2
  exit 1
fi
debs=("$T"/*.deb)
[ ${#debs[@]} -eq 1 ] && [ -f "${debs[0]}" ] || { ls -l "$T" >&2; echo "FAIL: cpack made no single .deb" >&2; exit 1; }
deb=${debs[0]}

field() { dpkg-deb -f "$deb" "$1"; }
[ "$(field Package)" = "mekoru" ] || fail "Package is '$(field Package)'"
[ -n "$(field Version)" ] || fail "no Version"
[ "$(field Architecture)" = "$(dpkg --print-architecture 2>/dev/null || field Architecture)" ] ||
  fail "Architecture is '$(field Architecture)'"
depends=$(field Depends)
for p in libqt6core6 libqt6gui6 libqt6widgets6 libgif7 libwebp7 libwebpmux3 qt6-qpa-plugins \
         fonts-ipafont-gothic; do
  [[ ", $depends," == *", $p"[\ ,]* ]] || fail "Depends lacks $p: $depends"
done

dpkg-deb -c "$deb" >"$T/contents.txt" || fail "dpkg-deb -c"
for f in ./usr/lib/mekoru/mekoru ./usr/lib/mekoru/mekoru-cli ./usr/lib/mekoru/Mekoru.hlp \
         ./usr/share/applications/mekoru.desktop ./usr/share/mime/packages/mekoru.xml \
         ./usr/share/bash-completion/completions/mekoru-cli \
         ./usr/share/icons/hicolor/48x48/apps/mekoru.png ./usr/share/icons/hicolor/scalable/apps/mekoru.svg; do
  grep -qE " ${f//./\\.}\$" "$T/contents.txt" || fail "the package lacks $f"
done
for f in ./usr/share/man/man1/mekoru.1.gz ./usr/share/man/man1/mekoru-cli.1.gz ./usr/share/doc/mekoru/copyright \
         ./usr/share/doc/mekoru/changelog.Debian.gz ./usr/share/metainfo/io.github.mekoru.metainfo.xml; do
  grep -qE " ${f//./\\.}\$" "$T/contents.txt" || fail "the package lacks $f"
done
# Every line of the description within 80 columns.
if dpkg-deb -f "$deb" Description | awk 'length($0) > 80 { bad = 1; print } END { exit !bad }' >&2; then
  fail "description lines longer than 80 columns"
fi
for p in mekoru mekoru-cli; do
  grep -qE " \./usr/bin/$p -> \.\./lib/mekoru/$p\$" "$T/contents.txt" || fail "the package's /usr/bin/$p is not a link to ../lib/mekoru/$p"
done
if awk '{print $1}' "$T/contents.txt" | grep -q '[sS]'; then
  grep -E '^[^ ]*[sS]' "$T/contents.txt" >&2
  fail "setuid or setgid files in the package"
fi
# Nothing outside /usr.
if awk '{print $6}' "$T/contents.txt" | grep -vE '^\./(usr/.*)?$' >&2; then fail "files outside /usr"; fi

# What a Debian reviewer's lintian says: no error and no warning (information and pedantic
# notes are shown, not counted).
if command -v lintian >/dev/null; then
  lintian -EvIL +pedantic --tag-display-limit 0 "$deb" >"$T/lintian.log" 2>&1
  status=$?
  grep -E '^[EWIPX]: ' "$T/lintian.log" >&2
  if [ $status -gt 1 ]; then  # 1: errors found; more: lintian itself failed
    cat "$T/lintian.log" >&2
    fail "lintian did not run (status $status)"
  elif grep -qE '^[EW]: ' "$T/lintian.log"; then
    fail "lintian reports errors or warnings"
  fi
else
  echo "note: lintian is not installed; the package was not reviewed (apt-get install lintian)" >&2
fi

if [ "$failures" -ne 0 ]; then
  echo "$failures check(s) of the Debian package failed" >&2
  exit 1
fi
echo "Debian package $(basename "$deb"): all checks passed"
