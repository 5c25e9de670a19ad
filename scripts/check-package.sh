#!/usr/bin/env bash
# Makes the Debian package from a build folder (cpack -G DEB) and checks it:
# that cpack refuses to make it without the tools that find its library
# dependencies, its files, the hardening of its binaries, lintian's errors
# and the tags it must not have, the desktop entry and the AppStream metadata,
# then unpacks it into a temporary root, asks the unpacked program for its
# version and starts it headless until its HTTP API answers.
#   scripts/check-package.sh [build folder]   (default ./build)
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="$(cd "${1:-$root/build}" && pwd)"

work=$(mktemp -d)
pid=
cleanup() {
  if [ -n "$pid" ] && kill -0 "$pid" 2>/dev/null; then
    kill -KILL "$pid" 2>/dev/null || true
  fi
  rm -rf "$work"
}
trap cleanup EXIT

# As on a machine without dpkg-dev (or without file). cmake looks for a
# tool in PATH and in the system's program folders, so these folders are all
# hidden from cpack's search (CMAKE_IGNORE_PATH), and PATH holds one folder
# with the other tool alone. cpack must stop, say what to install, and make
# no package.
echo "== Without dpkg-shlibdeps, or without file, no package is made"
cpack_program=$(command -v cpack)
IFS=: read -ra hidden <<<"$PATH"
hidden+=(/usr/local/sbin /usr/local/bin /usr/sbin /usr/bin /sbin /bin)
ignored=$(IFS=';'; echo "${hidden[*]}")
for tool in dpkg-shlibdeps file; do
  other=$([ "$tool" = file ] && echo dpkg-shlibdeps || echo file)
  mkdir -p "$work/without-$tool/bin"
  ln -s "$(command -v "$other")" "$work/without-$tool/bin/$other"
  out="$work/without-$tool/out"
  log="$work/without-$tool/log"
  if (cd "$build_dir" && PATH="$work/without-$tool/bin" "$cpack_program" -G DEB -B "$out" \
        -D "CMAKE_IGNORE_PATH=$ignored") >"$log" 2>&1; then
    cat "$log" >&2
    echo "cpack made a package without $tool" >&2
    exit 1
  fi
  if ! grep -q "sudo apt-get install dpkg-dev file" "$log"; then
    cat "$log" >&2
    echo "cpack failed without $tool, but did not say what to install" >&2
    exit 1
  fi
  if [ -n "$(find "$out" -name '*.deb' 2>/dev/null)" ]; then
    echo "a package was left behind without $tool" >&2
    exit 1
  fi
  echo "refused without $tool: $(tr -s ' \n' ' ' <"$log" | grep -o 'The Debian package is not made: [^.]*')"
done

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
  ./usr/share/man/man1/zorla-varuv.1.gz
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
# The deployment file's folders are the administrator's: a file left there
# must not keep the package from being removed.
if grep -E '^\./etc/|^\./usr/share/zorla-varuv/' <<<"$contents"; then
  echo "the package must not own the deployment file's folders (above)" >&2
  status=1
fi
grep -q 'libqt6core6' <<<"$(dpkg-deb --field "$deb" Depends)" || { echo "Depends lacks the Qt libraries" >&2; status=1; }
[ -n "$(dpkg-deb --field "$deb" Homepage)" ] || { echo "no Homepage field" >&2; status=1; }
grep -q 'qt6-translations-l10n' <<<"$(dpkg-deb --field "$deb" Depends)" || { echo "Depends lacks Qt's translations" >&2; status=1; }
((status == 0)) || exit 1

dpkg-deb -x "$deb" "$work/root"

echo "== Hardening of the binaries (bind-now, read-only relocations, fortified functions)"
# The functions glibc has checked forms of (__<name>_chk) that a C++ program
# commonly calls: calling one unchecked while none is checked means
# _FORTIFY_SOURCE was not in force.
fortifiable='memcpy|memmove|memset|strcpy|strncpy|strcat|strncat|sprintf|snprintf|vsnprintf|fprintf|vfprintf|printf|read|fgets|poll|ppoll|realpath|getcwd|readlink'
for binary in "$work/root/usr/bin/zorla-varuv" "$work/root/usr/libexec/zorla-varuv/zorla-varuv-output"; do
  dynamic=$(readelf --dynamic --wide "$binary")
  grep -qE '\(FLAGS\).*BIND_NOW|\(FLAGS_1\).*NOW' <<<"$dynamic" || { echo "not linked with -z now: $binary" >&2; status=1; }
  readelf --program-headers --wide "$binary" | grep -q GNU_RELRO || { echo "no read-only relocations: $binary" >&2; status=1; }
  imported=$(readelf --dyn-syms --wide "$binary" | awk '$7 == "UND" {sub(/@.*/, "", $8); print $8}')
  if grep -qxE "($fortifiable)" <<<"$imported" && ! grep -qxE "__($fortifiable)_chk" <<<"$imported"; then
    echo "calls unchecked functions and none checked (no _FORTIFY_SOURCE): $binary" >&2
    status=1
  fi
done
((status == 0)) || exit 1

echo "== lintian (errors fail, and the tags below)"
lintian_status=0
lintian --fail-on error --display-info --tag-display-limit 0 "$deb" >"$work/lintian" 2>&1 || lintian_status=$?
cat "$work/lintian"
((lintian_status == 0)) || { echo "lintian failed with $lintian_status" >&2; exit 1; }
# Not errors to lintian, but a package of ours must not have them.
if grep -E ': (no-manual-page|hardening-no-bindnow|hardening-no-relro|hardening-no-fortify-functions|no-homepage-field)( |$)' "$work/lintian"; then
  echo "lintian tags the package must not have (above)" >&2
  exit 1
fi

echo "== desktop-file-validate and appstreamcli validate"
desktop-file-validate "$work/root/usr/share/applications/$id.desktop"
appstreamcli validate --no-net "$work/root/usr/share/metainfo/$id.metainfo.xml"
grep -q '<url type="homepage">https\?://' "$work/root/usr/share/metainfo/$id.metainfo.xml" || {
  echo "the AppStream metadata names no homepage" >&2
  exit 1
}

echo "== The command line: --version answers, an unknown option is refused"
answer=$(env -u DISPLAY -u WAYLAND_DISPLAY "$work/root/usr/bin/zorla-varuv" --version)
[ "$answer" = "zorla-varuv $version (build $(sed -n 's/^ZORLA_BUILD_NUMBER:STRING=//p' "$build_dir/CMakeCache.txt"))" ] || {
  echo "unexpected --version answer: $answer" >&2
  exit 1
}
code=0
"$work/root/usr/bin/zorla-varuv" --no-such-option 2>/dev/null || code=$?
((code == 2)) || { echo "an unknown option ended with $code, not 2" >&2; exit 1; }

echo "== cmake --install, and the way back the README gives"
prefix="$work/prefix"
cmake --install "$build_dir" --prefix "$prefix" >/dev/null
xargs -d '\n' rm -f -- <"$build_dir/install_manifest.txt"
rmdir "$prefix/libexec/zorla-varuv" "$prefix/share/doc/zorla-varuv"
left=$(find "$prefix" ! -type d -o -name '*zorla*')
[ -z "$left" ] || { echo "left behind after the way back: $left" >&2; exit 1; }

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
