#!/usr/bin/env bash
# Runs, as a user other than root, as a developer runs ./test.sh, the tests
# that need root of their own namespaces: the program's start-up tests (a
# private network), saving on a full file system and over a bind-mounted
# file, kept output on a full file system (mounts), and a stop against a
# stranger that takes its service's old process number (the next pid
# chosen), and the tests that build a network of their own (the network
# diagnosis, peer discovery, the VNC session, the Developer APIs pane). Such
# a user gets them in a user namespace of its own where the
# kernel allows one. There they must run and pass; where the kernel allows
# none they must be reported as skipped (exit 77, the reason printed), never
# as passed.
# Usage: scripts/check-normal-user.sh [build folder] (run as root: CI).
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
user=nobody
uid="$(id -u "$user")"
gid="$(id -g "$user")"
as_user=(setpriv --reuid="$uid" --regid="$gid" --clear-groups)

# The user's own copy, whatever the checkout's modes, as a developer has
# their own build: the tests, the program, its output keeper and the tests'
# stand-in service, side by side as in the build folder (the program trusts
# a keeper only of its own user).
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/tmp"
cp "$build/zorla-varuv" "$build/zorla-varuv-output" "$build/tests/program/tst_program" "$build/tests/state/tst_state" \
  "$build/tests/runtime/tst_runtime" "$build/tests/runtime/service_helper" "$build/tests/network/tst_network" \
  "$build/tests/remote/tst_remote" "$build/tests/settings/tst_settings" "$work/bin/"
chown -R "$uid:$gid" "$work"
chmod 755 "$work" "$work/bin"

if "${as_user[@]}" unshare -rn true 2>/dev/null; then
  expected=0
  echo "A user namespace is allowed here: the tests must run as $user and pass."
else
  expected=77
  echo "No user namespace for $user here: the tests must say they skipped."
fi

# run <test executable> <class> [function]: as the user, with what it ends
# with checked against what it must end with here.
run() {
  local status=0
  "${as_user[@]}" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$work/tmp" TMPDIR="$work/tmp" \
    QT_QPA_PLATFORM=offscreen ZORLA_BINARY="$work/bin/zorla-varuv" ZORLA_SERVICE_HELPER="$work/bin/service_helper" \
    "$work/bin/$1" "${@:2}" > "$work/output.txt" 2>&1 || status=$?
  cat "$work/output.txt"
  if [ "$status" -ne "$expected" ]; then
    echo "❌ ${*:2} as $user ended with $status, not $expected" >&2
    exit 1
  fi
  if [ "$expected" -eq 0 ] && grep -q '^SKIP' "$work/output.txt"; then
    echo "❌ ${*:2} as $user passed while skipping" >&2
    exit 1
  fi
  echo "✅ ${*:2} as $user ended with $status, as it must here"
}

run tst_program TestProgramStartup
run tst_state TestConfigStoreWriting aSaveThatFailsChangesNoFile
run tst_runtime TestKeptOutput aFullDiskLosesOutputOnlyWithAnEntry
run tst_runtime TestProcessService stopNeverFollowsAGroupNumberGivenAway
run tst_network TestNetworkHelpers
run tst_network TestNetworkPath
run tst_network TestMetered
run tst_remote TestPeerDiscovery
run tst_remote TestVNCSession
run tst_settings TestDeveloperAPIsPane
