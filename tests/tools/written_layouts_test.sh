#!/usr/bin/env bash
# Writes a card in every layout mekoru-cli writes (convert, format, export, import) and checks
# each file with check_written_layouts.py.
#   written_layouts_test.sh MEKORU_CLI
set -euo pipefail
cli="$1"
here="$(cd "$(dirname "$0")" && pwd)"
command -v python3 >/dev/null || { echo "python3 is not installed"; exit 77; }
dir="$(mktemp -d)"
trap 'rm -rf "$dir"' EXIT
cd "$dir"
"$cli" make-sample s.mcr >/dev/null
for f in a.mcr a.mcd a.gme a.mem a.vgs a.vmp; do "$cli" convert s.mcr "$f" >/dev/null; done
"$cli" convert a.vmp psv.ps --format psv >/dev/null
"$cli" format blank.vmp >/dev/null
"$cli" format blank.gme >/dev/null
for f in two.mcs two.ps1 two.psx two.mcb two.mcx two.pda; do "$cli" export s.mcr --entry 2 --out "$f" >/dev/null; done
"$cli" import two.psx blank.vmp >/dev/null
"$cli" import two.mcs blank.gme >/dev/null
python3 "$here/check_written_layouts.py" a.mcr a.mcd a.gme a.mem a.vgs a.vmp psv.ps blank.vmp blank.gme \
  two.mcs two.ps1 two.psx two.mcb two.mcx two.pda
