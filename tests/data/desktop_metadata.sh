#!/usr/bin/env bash
# What the desktop and software centres read of an installed copy passes their own checks: every
# desktop entry (desktop-file-validate), the AppStream metadata (appstreamcli, without the
# network), and each screenshot the metadata names is in data/screenshots/ at the size it states.
# Usage: desktop_metadata.sh DATA_FOLDER
set -u
data=$1
failed=0
fail() {
    echo "FAIL: $*" >&2
    failed=1
}

for entry in "$data"/*.desktop; do
    desktop-file-validate "$entry" || fail "$entry"
done

metainfo=$data/dev.tarnwhistle.app.metainfo.xml
appstreamcli validate --no-net --pedantic "$metainfo" || fail "$metainfo"

shots=0
while read -r width height url; do
    shots=$((shots + 1))
    file=$data/screenshots/$(basename "$url")
    if [ ! -f "$file" ]; then
        fail "$url: no $file"
        continue
    fi
    size=$(identify -format '%w %h' "$file")
    [ "$size" = "$width $height" ] || fail "$file is $size, the metadata says $width $height"
done < <(sed -n 's|.*<image type="source" width="\([0-9]*\)" height="\([0-9]*\)">\([^<]*\)</image>.*|\1 \2 \3|p' \
    "$metainfo")
[ "$shots" -gt 0 ] || fail "$metainfo names no screenshot"

exit "$failed"
