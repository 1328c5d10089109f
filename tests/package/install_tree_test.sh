#!/usr/bin/env bash
# `cmake --install` into a staging folder: every file lands where GNUInstallDirs puts it, the
# desktop entry and the AppStream metainfo pass their validators, the icons are PNGs of
# their sizes. Needs no root.
set -euo pipefail
build=$1 appid=$2 sizes=$3
stage=$(mktemp -d /tmp/novaro-install-tree.XXXXXX)
trap 'rm -rf "$stage"' EXIT
fail() { echo "FAILED: $*" >&2; exit 1; }

DESTDIR=$stage cmake --install "$build" --prefix /usr >/dev/null
usr=$stage/usr
expected=(
  bin/novaro-coach
  "share/applications/$appid.desktop"
  "share/metainfo/$appid.metainfo.xml"
  "share/icons/hicolor/scalable/apps/$appid.svg"
  share/man/man1/novaro-coach.1.gz
  share/doc/novaro-coach/copyright
  share/doc/novaro-coach/changelog.gz
)
for size in ${sizes//;/ }; do expected+=("share/icons/hicolor/${size}x${size}/apps/$appid.png"); done
for f in "${expected[@]}"; do [ -f "$usr/$f" ] || fail "not installed: /usr/$f"; done
# Nothing else: no test programs, no local backend, no headers.
extra=$(cd "$usr" && find . -type f | sed 's|^\./||' | sort | comm -23 - <(printf '%s\n' "${expected[@]}" | sort))
[ -z "$extra" ] || fail "installed but not expected: $extra"
[ -x "$usr/bin/novaro-coach" ] || fail "the program is not executable"

desktop-file-validate "$usr/share/applications/$appid.desktop" || fail "desktop-file-validate"
grep -qx "MimeType=x-scheme-handler/$appid;" "$usr/share/applications/$appid.desktop" || fail "no scheme handler"
grep -qx "Icon=$appid" "$usr/share/applications/$appid.desktop" || fail "the entry names another icon"
appstreamcli validate --no-net --pedantic "$usr/share/metainfo/$appid.metainfo.xml" || fail "appstreamcli validate"

for size in ${sizes//;/ }; do
  png="$usr/share/icons/hicolor/${size}x${size}/apps/$appid.png"
  file -b "$png" | grep -q "^PNG image data, $size x $size," || fail "$png: $(file -b "$png")"
done
# Compressed without name or time stamp, as Debian wants.
for gz in share/man/man1/novaro-coach.1.gz share/doc/novaro-coach/changelog.gz; do
  gzip -t "$usr/$gz" || fail "$gz is no gzip file"
  [ "$(od -An -tx1 -j4 -N4 "$usr/$gz" | tr -d ' ')" = 00000000 ] || fail "$gz carries a time stamp"
done
if command -v man >/dev/null; then
  warnings=$(man --warnings -l "$usr/share/man/man1/novaro-coach.1.gz" 2>&1 >/dev/null) || fail "man page: $warnings"
  [ -z "$warnings" ] || fail "man page warnings: $warnings"
fi
grep -q "^License: ISC and MIT" "$usr/share/doc/novaro-coach/copyright" || fail "icons' licence missing"
echo "install tree: ${#expected[@]} files in place, desktop entry and metainfo valid"
