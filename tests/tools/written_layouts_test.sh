#!/usr/bin/env bash
# Writes a card in every layout mekoru-cli writes (convert, format, export, import) and checks
# each file with check_written_layouts.py. Then the files another tool wrote from the sample card
# (peer/, see peer/README): checked the same way, read back by mekoru-cli as the sample's card
# and save, and written by mekoru-cli from the sample byte for byte the same.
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
for f in two.mcs two.ps1 two.psx two.mcb two.mcx two.pda two.psv; do "$cli" export s.mcr --entry 2 --out "$f" >/dev/null; done
"$cli" export s.mcr --entry 2 --out BISLPS-00000ADVENTURE --format raw-save >/dev/null
"$cli" convert s.mcr a.mcx-card --format mcx-card >/dev/null
"$cli" convert blank.vmp over.mcx-card --format mcx-card >/dev/null
"$cli" import two.mcs over.mcx-card >/dev/null   # written back in the layout it was read in
"$cli" import two.psx blank.vmp >/dev/null
"$cli" import two.mcs blank.gme >/dev/null
python3 "$here/check_written_layouts.py" a.mcr a.mcd a.gme a.mem a.vgs a.vmp psv.ps blank.vmp blank.gme \
  two.mcs two.ps1 two.psx two.mcb two.mcx two.pda two.psv BISLPS-00000ADVENTURE a.mcx-card over.mcx-card \
  "$here/peer/sample.mcx-card" "$here/peer/sample-entry1.psv"

# The other tool's files: read back as the sample's card and its first save ...
"$cli" convert "$here/peer/sample.mcx-card" peer.mcr >/dev/null
cmp peer.mcr s.mcr
"$cli" export "$here/peer/sample-entry1.psv" --entry 1 --out peer.mcs >/dev/null
"$cli" export s.mcr --entry 1 --out one.mcs >/dev/null
cmp peer.mcs one.mcs
# ... and the same bytes written from the sample.
"$cli" convert s.mcr mine.mcx-card --format mcx-card >/dev/null
cmp mine.mcx-card "$here/peer/sample.mcx-card"
"$cli" export s.mcr --entry 1 --out mine.psv >/dev/null
cmp mine.psv "$here/peer/sample-entry1.psv"
echo "the other tool's PocketStation card and PS3 save: read back and written the same"

