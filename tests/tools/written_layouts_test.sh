#!/usr/bin/env bash
# Writes a card in every layout mekoru-cli writes (convert, format, export, import) and checks
# each file with check_written_layouts.py. Then the files another tool wrote from the sample card
# (peer/, see peer/README): checked the same way, read back by mekoru-cli as the sample's card
# and save, and written by mekoru-cli from the sample byte for byte the same. Last, copy, delete,
# import and undelete over a .gme with comments, a .vmp and a .mem, each leaving a file of the
# same layout and size that the checker accepts, the comments of the saves that stay as they were.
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
"$cli" convert a.vmp psv.ps --format psv-header >/dev/null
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


# Writing over existing files keeps their layout and size.
"$cli" convert s.mcr c.gme >/dev/null
"$cli" comment c.gme --entry 1 --set "sample card" >/dev/null
"$cli" comment c.gme --entry 5 --set "heartbeat" >/dev/null
"$cli" convert s.mcr c.vmp >/dev/null
"$cli" convert s.mcr c.mem >/dev/null
"$cli" export s.mcr --entry 7 --out seven.mcs >/dev/null
for f in c.gme c.vmp c.mem; do
  size=$(stat -c %s "$f")
  "$cli" delete "$f" --entry 7 >/dev/null
  "$cli" import seven.mcs "$f" >/dev/null
  "$cli" delete "$f" --entry 6 >/dev/null
  "$cli" copy s.mcr "$f" --entry 6 >/dev/null
  "$cli" delete "$f" --entry 5 >/dev/null
  "$cli" undelete "$f" --entry 5 >/dev/null
  [ "$(stat -c %s "$f")" = "$size" ] || { echo "$f changed its size"; exit 1; }
done
python3 "$here/check_written_layouts.py" --comment 1="sample card" --comment 5="heartbeat" c.gme c.vmp c.mem

# A save renamed (region, product code) in each layout: the same size, its directory frame's
# check byte holding, the new name read there, a .gme's comment staying with it.
for f in c.gme c.vmp c.mem; do
  size=$(stat -c %s "$f")
  "$cli" edit "$f" --entry 1 --region BE --product-code SLES-00001 >/dev/null
  [ "$(stat -c %s "$f")" = "$size" ] || { echo "$f changed its size"; exit 1; }
done
name=$("$cli" list c.gme --json | python3 -c 'import json,sys; print(json.load(sys.stdin)["entries"][0]["name"])')
case $name in BESLES-00001*) ;; *) echo "c.gme: entry 1 is named $name"; exit 1 ;; esac
python3 "$here/check_written_layouts.py" --comment 1="sample card" --comment 5="heartbeat" --name 1="$name" c.gme \
  --name 1="$name" c.vmp --name 1="$name" c.mem
