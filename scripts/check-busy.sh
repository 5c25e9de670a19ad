#!/usr/bin/env bash
# Runs the suites most given to races, the desktop ones (the built program on
# its own X server, driven through the screen reader's bus and the keyboard)
# and the runtime's (real services started and stopped), on two cores (as
# CI's machine has: the suites and the loops are bound to the first two this
# process may use) each kept busy by a loop that never yields, as a normal
# user in a session bus of its own (`dbus-run-session`), as a developer runs
# them on a loaded machine. A test that holds only while the machine is idle
# fails here before it lands.
# Run as root (CI), the suites run as `nobody`, each in its own copy of the
# binaries; run by another user, as that user.
# Usage: scripts/check-busy.sh [build folder]
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

# The classes of the two suites, as their folders list them.
classes() {
  grep -o "tst_$2\.cpp" "$root/tests/$1/CMakeLists.txt" | sed 's/^tst_/Test/; s/\.cpp$//'
}
mapfile -t desktop < <(classes program '[A-Za-z]*Desktop')
mapfile -t runtime < <(classes runtime '[A-Za-z]*')

work="$(mktemp -d)"
busy=()
finish() {
  local pid
  for pid in "${busy[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap finish EXIT

mkdir -p "$work/bin" "$work/tmp"
cp "$build/zorla-varuv" "$build/zorla-varuv-output" "$build/tests/program/tst_program" \
  "$build/tests/runtime/tst_runtime" "$build/tests/runtime/service_helper" "$work/bin/"
as_user=()
if [ "$(id -u)" -eq 0 ]; then
  user=nobody
  chown -R "$(id -u "$user"):$(id -g "$user")" "$work"
  as_user=(setpriv --reuid="$(id -u "$user")" --regid="$(id -g "$user")" --clear-groups)
fi
chmod 755 "$work" "$work/bin"

# The first two cores this process may use (one where there is one).
cores="$(taskset -cp $$ | awk -F': ' '{
  n = split($2, ranges, ",")
  for (i = 1; i <= n && found < 2; i++) {
    bounds = split(ranges[i], range, "-")
    for (core = range[1]; core <= range[bounds] && found < 2; core++)
      list = list (found++ ? "," : "") core
  }
  print list
}')"
on_cores=(taskset -c "$cores")

# A suite where a function skipped (for want of the machine's real root, a
# tool or a namespace) ends with 77: what ran of it held.
for core in ${cores//,/ }; do
  taskset -c "$core" bash -c 'while :; do :; done' &
  busy+=($!)
done
echo "${#busy[@]} busy loops running on cores $cores; load: $(cut -d' ' -f1-3 /proc/loadavg)"

failed=()
# run <test executable> <class>: as the user, in a session bus of its own,
# with the environment ctest gives the suite.
run() {
  local status=0 started=$SECONDS
  "${on_cores[@]}" "${as_user[@]}" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$work/tmp" TMPDIR="$work/tmp" \
    QT_QPA_PLATFORM=offscreen ZORLA_BINARY="$work/bin/zorla-varuv" ZORLA_SERVICE_HELPER="$work/bin/service_helper" \
    QTEST_FUNCTION_TIMEOUT=840000 \
    dbus-run-session -- "$work/bin/$1" "$2" >"$work/output.txt" 2>&1 || status=$?
  if [ "$status" -eq 0 ] || [ "$status" -eq 77 ]; then
    grep '^SKIP' "$work/output.txt" || true
    echo "✅ $1 $2 ended with $status in $((SECONDS - started)) s (load $(cut -d' ' -f1 /proc/loadavg))"
  else
    cat "$work/output.txt"
    echo "❌ $1 $2 ended with $status beside busy loops" >&2
    failed+=("$1 $2")
  fi
}

for class in "${desktop[@]}"; do
  run tst_program "$class"
done
for class in "${runtime[@]}"; do
  run tst_runtime "$class"
done

if [ "${#failed[@]}" -gt 0 ]; then
  echo "Failed on a busy machine: ${failed[*]}" >&2
  exit 1
fi
echo "The desktop and runtime suites hold with every core busy."
