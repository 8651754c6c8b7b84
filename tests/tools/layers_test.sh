#!/usr/bin/env bash
# scripts/layers over this tree (it must pass) and over copies of it with one include that breaks
# the layers planted in each (it must fail and name the planted line).
#   layers_test.sh SOURCE_DIR
set -euo pipefail
src="$1"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT

bash "$src/scripts/layers" "$src" >/dev/null ||
  { echo "scripts/layers fails on the tree itself:"; bash "$src/scripts/layers" "$src"; exit 1; }

# file to plant into | the line planted | what the finding must say
cases=(
  "src/card/TMko_Act.cpp|#include \"window/Tmko_m.h\"|card may not use window"
  "src/layout/CardLayout.h|#include \"card/TMko_Act.h\"|layout may not use card"
  "src/device/ports/PortIO.h|#include \"device/FrameReader.h\"|device/ports may not use device"
  "src/device/virtual/VirtualCard.cpp|#include \"device/PortDevice.h\"|device/virtual may not use device"
  "src/device/CardBus.h|#include \"device/ports/PortIO.h\"|device/CardBus.h may not use device/ports"
  "src/device/PortLink.cpp|  #  include \"card/TMko_M_Ac.h\"|device may not use card"
  "src/core/CardCore.h|#include \"platform/qt/QtMessages.h\"|core may not use platform/qt"
  "src/core/SaveSearch.cpp|#include \"view/TMko_ListView.h\"|core may not use view"
  "src/platform/Errors.cpp|#include \"device/ports/PortIO.h\"|platform may not use device/ports"
  "src/cli/Cli.cpp|#include \"pages/FilePage.h\"|cli may not use pages"
  "src/window/Tmko_m.cpp|#include \"pages/MainPages.h\"|window may not use pages"
  "tests/core/MemInfTest.cpp|#include \"window/Settings.h\"|core may not use window"
  "src/extra/Extra.cpp|#include \"platform/Errors.h\"|src/extra: a folder that is no layer"
)
mkdir -p "$work/tree/scripts"
cp -r "$src/src" "$src/tests" "$work/tree/"
cp "$src/scripts/layers" "$work/tree/scripts/"
failed=0
for entry in "${cases[@]}"; do
  IFS='|' read -r file line expect <<<"$entry"
  planted="$work/tree/$file"
  mkdir -p "$(dirname "$planted")"
  [ -f "$planted" ] && cp "$planted" "$work/kept"
  printf '%s\n' "$line" >>"$planted"
  # A finding names the planted file and line, or the folder that is no layer.
  where="$file:"
  [[ "$expect" == src/* ]] && where="$expect"
  if out="$(bash "$work/tree/scripts/layers" "$work/tree" 2>&1)"; then
    echo "FAIL: $file with '$line': scripts/layers passed"
    failed=1
  elif [[ "$out" != *"$expect"* || "$out" != *"$where"* ]]; then
    echo "FAIL: $file with '$line': expected '$expect', got:"
    echo "$out"
    failed=1
  fi
  if [ -f "$src/$file" ]; then mv "$work/kept" "$planted"; else rm -f "$planted"; rmdir --ignore-fail-on-non-empty "$(dirname "$planted")"; fi
done
exit $failed
