#!/usr/bin/env bash
# Makes the Debian package from a build folder (cpack -G DEB) and checks it:
# its files, lintian's errors, the desktop entry and the AppStream metadata,
# then unpacks it into a temporary root and starts the unpacked program
# headless until its HTTP API answers.
#   scripts/check-package.sh [build folder]   (default ./build)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$(cd "${1:-$root/build}" && pwd)"

echo "== Making the package"
version=$(sed -n 's/^CMAKE_PROJECT_VERSION:STATIC=//p' "$build_dir/CMakeCache.txt")
deb="$build_dir/zorla-varuv_${version}_$(dpkg --print-architecture).deb"
rm -f "$deb"
(cd "$build_dir" && cpack -G DEB)
[ -f "$deb" ] || { echo "no package at $deb" >&2; exit 1; }
echo "$deb"
dpkg-deb --info "$deb"

echo "== Checking its files"
contents=$(dpkg-deb --contents "$deb" | awk '{print $NF}')
id=com.zorlaquib.ZorlaDaziv
expected=(
  ./usr/bin/zorla-varuv
  ./usr/libexec/zorla-varuv/zorla-varuv-output
  ./usr/share/zorla-varuv/
  ./usr/share/applications/$id.desktop
  ./usr/share/metainfo/$id.metainfo.xml
  ./usr/share/icons/hicolor/scalable/apps/$id.svg
  ./usr/share/doc/zorla-varuv/copyright
  ./usr/share/doc/zorla-varuv/changelog.gz
)
for size in 16 22 24 32 48 64 128 256; do
  expected+=("./usr/share/icons/hicolor/${size}x${size}/apps/$id.png")
done
status=0
for path in "${expected[@]}"; do
  grep -qxF "$path" <<<"$contents" || { echo "missing: $path" >&2; status=1; }
done
# Only the program's own files: nothing of the tests, the benchmarks or the build.
if grep -E 'tst_|bench|/include/|\.a$|CMake' <<<"$contents"; then
  echo "files that do not belong in the package (above)" >&2
  status=1
fi
grep -q 'libqt6core6' <<<"$(dpkg-deb --field "$deb" Depends)" || { echo "Depends lacks the Qt libraries" >&2; status=1; }
grep -q 'qt6-translations-l10n' <<<"$(dpkg-deb --field "$deb" Depends)" || { echo "Depends lacks Qt's translations" >&2; status=1; }
((status == 0)) || exit 1

echo "== lintian (errors fail)"
lintian --fail-on error --tag-display-limit 0 "$deb"

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT
dpkg-deb -x "$deb" "$work/root"

echo "== desktop-file-validate and appstreamcli validate"
desktop-file-validate "$work/root/usr/share/applications/$id.desktop"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/$id.metainfo.xml"

echo "== Starting the unpacked program headless"
home="$work/home"
mkdir -p "$home/config/ZorlaDaziv" "$home/data" "$home/state" "$home/run"
chmod 700 "$home/run" "$home/config/ZorlaDaziv"
port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
printf '[General]\nzorlaAPI.port=%s\nzorlaAPI.manageEnabled=true\n' "$port" >"$home/config/ZorlaDaziv/settings.ini"
env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM HOME="$home" XDG_CONFIG_HOME="$home/config" \
  XDG_DATA_HOME="$home/data" XDG_STATE_HOME="$home/state" XDG_RUNTIME_DIR="$home/run" \
  "$work/root/usr/bin/zorla-varuv" 2>"$work/stderr" &
pid=$!
if ! python3 - "$port" "$pid" <<'PY'; then
import json, os, sys, time, urllib.request
port, pid = int(sys.argv[1]), int(sys.argv[2])
end = time.monotonic() + 60
while time.monotonic() < end:
    try:
        os.kill(pid, 0)
    except ProcessLookupError:
        sys.exit("the program ended before its API answered")
    try:
        with urllib.request.urlopen("http://127.0.0.1:%d/v1/health" % port, timeout=2) as reply:
            print("GET /v1/health:", json.dumps(json.load(reply)))
            sys.exit(0)
    except OSError:
        time.sleep(0.2)
sys.exit("the API did not answer within 60 s")
PY
  cat "$work/stderr" >&2
  exit 1
fi
kill -TERM "$pid"
code=0
wait "$pid" || code=$?
pid=
if ((code != 0)); then
  echo "the program exited with $code after SIGTERM" >&2
  cat "$work/stderr" >&2
  exit 1
fi
echo "== The package is sound: $deb"
