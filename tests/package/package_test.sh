#!/usr/bin/env bash
# The Debian package on this machine: builds the .deb from the build tree with CPack, has
# lintian check it, installs it with apt-get, checks the installed program and its desktop
# integration (version, desktop entry, AppStream, icons, sign-in screen on a fresh user
# folder, the link scheme's handler, a link reaching the running instance), removes it and
# checks that nothing of ours is left outside the user's folders.
#
# It installs into the machine, so it runs only as root and only where that is wanted: on
# CI's throwaway machine (CI=true) or with NOVARO_PACKAGE_TEST=1. Anywhere else it reports
# itself skipped. It refuses to run where the package is already installed, and always
# removes what it installed.
set -euo pipefail
build=$1 version=$2 appid=$3 sizes=$4
scheme=$appid
entry=/usr/share/applications/$appid.desktop

skip() { echo "SKIPPED: $*"; exit 77; }
fail() { echo "FAILED: $*" >&2; exit 1; }
step() { echo "== $*"; }

[ "$(id -u)" -eq 0 ] || skip "installs into this machine, so it needs root"
[ "${CI:-}" = true ] || [ "${NOVARO_PACKAGE_TEST:-}" = 1 ] ||
  skip "installs into this machine: runs in CI (CI=true) or with NOVARO_PACKAGE_TEST=1"
if dpkg-query -W -f='${Status}' novaro-coach 2>/dev/null | grep -q ' installed$'; then
  fail "novaro-coach is already installed here; remove it first (apt-get remove novaro-coach)"
fi

work=$(mktemp -d /tmp/novaro-package-test.XXXXXX)
chmod 755 "$work"  # apt reads the package as its own user
installed=no
app=
cleanup() {
  if [ -n "$app" ]; then kill "$app" 2>/dev/null || true; wait "$app" 2>/dev/null || true; fi
  if [ "$installed" = yes ]; then
    DEBIAN_FRONTEND=noninteractive apt-get purge -y -qq novaro-coach >/dev/null 2>&1 || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
export DEBIAN_FRONTEND=noninteractive

# Waits up to $1 seconds for the command after it to succeed.
await() {
  local limit=$1; shift
  local end=$((SECONDS + limit))
  until "$@"; do
    [ $SECONDS -lt $end ] || return 1
    sleep 0.2
  done
}

# Every path of ours outside the user's folders (and outside scratch space other tests share).
ours() {
  find /usr /etc /opt /var -xdev \( -path /var/tmp -o -path /var/lib/lintian \) -prune -o \
    \( -iname '*novaro*' -o -iname '*quillworks*' \) -print 2>/dev/null | sort
}

step "building the package"
cpack --config "$build/CPackConfig.cmake" -B "$work/out" >"$work/cpack.log" 2>&1 || { cat "$work/cpack.log"; fail "cpack"; }
deb=$(ls "$work"/out/novaro-coach_"$version"_*.deb)
chmod 644 "$deb"
dpkg-deb --info "$deb" | sed -n '/Package:/,$p'
depends=$(dpkg-deb --field "$deb" Depends)
# From dpkg-shlibdeps: the Qt and other libraries the program links.
for lib in libqt6widgets6 libqt6network6 libsqlite3-0 libsodium23 libc6; do
  grep -q "$lib" <<<"$depends" || fail "Depends lacks $lib: $depends"
done

step "lintian"
lint=0
lintian --display-info --fail-on error "$deb" >"$work/lintian.log" 2>&1 || lint=$?
grep -v 'running with root privileges' "$work/lintian.log" || true
[ "$lint" -eq 0 ] || fail "lintian reports errors"

step "installing with apt-get"
before=$(ours)
installed=yes
apt-get install -y -qq "$deb" >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get install"; }
dpkg-query -W -f='${Status} ${Version}\n' novaro-coach | grep -qx "install ok installed $version" || fail "not installed"

step "the installed program"
[ "$(command -v novaro-coach)" = /usr/bin/novaro-coach ] || fail "novaro-coach is not /usr/bin/novaro-coach"
[ "$(stat -c '%U:%G %a' /usr/bin/novaro-coach)" = "root:root 755" ] || fail "owner or mode: $(stat -c '%U:%G %a' /usr/bin/novaro-coach)"
answer=$(novaro-coach --version)
[ "$answer" = "$version" ] || fail "--version answered '$answer', not $version"
desktop-file-validate "$entry" || fail "desktop-file-validate $entry"
appstreamcli validate --no-net "/usr/share/metainfo/$appid.metainfo.xml" || fail "appstreamcli validate"
for size in ${sizes//;/ }; do
  [ -f "/usr/share/icons/hicolor/${size}x${size}/apps/$appid.png" ] || fail "no ${size}x${size} icon"
done
[ -f "/usr/share/icons/hicolor/scalable/apps/$appid.svg" ] || fail "no scalable icon"
# The desktop database knows the entry as a handler of the scheme.
if [ -f /usr/share/applications/mimeinfo.cache ]; then
  grep -q "^x-scheme-handler/$scheme=.*$appid.desktop" /usr/share/applications/mimeinfo.cache ||
    fail "mimeinfo.cache does not list the scheme"
fi

step "first start on a fresh user folder"
home=$work/home
mkdir -p "$home" "$work/run"
chmod 700 "$work/run"
# A user of our own: nothing of the caller's session or desktop leaks in.
user_env=(env -i PATH=/usr/bin:/bin HOME="$home" XDG_RUNTIME_DIR="$work/run" LANG=C.UTF-8
  QT_QPA_PLATFORM=offscreen)
run_as_user() { "${user_env[@]}" "$@"; }
# Started straight from this shell (not through the function, which would run in a subshell),
# so that $! is the program itself and the kill below reaches it.
"${user_env[@]}" novaro-coach --announce-screen --trace-deep-links >"$work/app.out" 2>"$work/app.err" &
app=$!
shows() { grep -qx "$1" "$work/app.out"; }
await 60 shows "screen: /login signInScreen" ||
  { cat "$work/app.out" "$work/app.err"; fail "the sign-in screen did not show"; }
# The installed entry serves the links: the program writes no entry of its own that would hide it.
[ ! -e "$home/.local/share/applications/$appid.desktop" ] || fail "a per-user entry was written beside the installed one"
handler() { [ "$(run_as_user xdg-mime query default "x-scheme-handler/$scheme")" = "$appid.desktop" ]; }
await 30 handler || fail "xdg-mime names '$(run_as_user xdg-mime query default "x-scheme-handler/$scheme")' as the handler"

step "a link opened through the desktop entry reaches the running instance"
link="$scheme://auth/callback?code=package-test"
# xdg-open goes by the default handler only inside a graphical session; a display name says
# there is one (the program itself stays on the offscreen platform).
run_as_user DISPLAY=:0 xdg-open "$link" >"$work/open.log" 2>&1 || { cat "$work/open.log"; fail "xdg-open $link"; }
await 30 shows "deep link: $link" || { cat "$work/app.out" "$work/app.err"; fail "the link did not arrive"; }
kill -0 "$app" || fail "the program ended"
kill "$app"
# A quit on SIGTERM goes through the event loop; it must not hang there (a zombie has ended).
ended() { [ ! -e "/proc/$app" ] || grep -q '^[0-9]* (.*) Z' "/proc/$app/stat" 2>/dev/null; }
await 30 ended || fail "the program did not end on SIGTERM"
wait "$app" 2>/dev/null || true
app=

step "removing the package"
files=$(dpkg -L novaro-coach | while read -r f; do [ -d "$f" ] || echo "$f"; done)
apt-get remove -y -qq novaro-coach >"$work/apt.log" 2>&1 || { cat "$work/apt.log"; fail "apt-get remove"; }
installed=no
state=$(dpkg-query -W -f='${Status}' novaro-coach 2>/dev/null || true)
case "$state" in "" | *not-installed) ;; *) fail "after removal the package is '$state'" ;; esac
for f in $files; do [ ! -e "$f" ] || fail "left behind: $f"; done
left=$(comm -13 <(echo "$before") <(ours))
[ -z "$left" ] || fail "left behind: $left"
if [ -f /usr/share/applications/mimeinfo.cache ]; then
  ! grep -q "$appid.desktop" /usr/share/applications/mimeinfo.cache || fail "mimeinfo.cache still names the entry"
fi
echo "package $(basename "$deb"): built, lint-clean, installed, integrated and removed"
