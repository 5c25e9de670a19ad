#!/usr/bin/env bash
# Runs the program's start-up tests as a user other than root, as a developer
# runs ./test.sh: they need a private network, which such a user gets in a
# user namespace of its own where the kernel allows one. There they must run
# and pass; where the kernel allows none they must be reported as skipped
# (exit 77, the reason printed), never as passed.
# Usage: scripts/check-normal-user.sh [build folder] (run as root: CI).
set -euo pipefail
build="$(cd "${1:-build}" && pwd)"
user=nobody
uid="$(id -u "$user")"
gid="$(id -g "$user")"
as_user=(setpriv --reuid="$uid" --regid="$gid" --clear-groups)

# The user's own copy, whatever the checkout's modes, as a developer has
# their own build: the test, the program and its output keeper, side by side
# as in the build folder (the program trusts a keeper only of its own user).
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/bin" "$work/tmp"
cp "$build/zorla-varuv" "$build/zorla-varuv-output" "$build/tests/program/tst_program" "$work/bin/"
chown -R "$uid:$gid" "$work"
chmod 755 "$work" "$work/bin"

if "${as_user[@]}" unshare -rn true 2>/dev/null; then
  expected=0
  echo "A user namespace is allowed here: the start-up tests must run as $user and pass."
else
  expected=77
  echo "No user namespace for $user here: the start-up tests must say they skipped."
fi
status=0
"${as_user[@]}" env -i PATH=/usr/sbin:/usr/bin:/sbin:/bin HOME="$work/tmp" TMPDIR="$work/tmp" \
  QT_QPA_PLATFORM=offscreen ZORLA_BINARY="$work/bin/zorla-varuv" \
  "$work/bin/tst_program" TestProgramStartup > "$work/output.txt" 2>&1 || status=$?
cat "$work/output.txt"
if [ "$status" -ne "$expected" ]; then
  echo "❌ TestProgramStartup as $user ended with $status, not $expected" >&2
  exit 1
fi
if [ "$expected" -eq 0 ] && grep -q '^SKIP' "$work/output.txt"; then
  echo "❌ TestProgramStartup as $user passed while skipping" >&2
  exit 1
fi
echo "✅ TestProgramStartup as $user ended with $status, as it must here"
