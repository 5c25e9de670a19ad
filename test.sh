#!/usr/bin/env bash
# Installs what is missing, builds, and runs every test.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/setup.sh"
cd "${ZORLA_BUILD_DIR:-$root/build}"
status=0
ctest --output-on-failure --parallel "$(nproc)" "$@" || status=$?
# A suite ctest reports as skipped named its skipped test functions, each
# with its reason, at the end of its output.
if grep -q '^  skipped: ' Testing/Temporary/LastTest.log 2>/dev/null; then
  echo "Test functions that did not run, and why:"
  grep '^  skipped: ' Testing/Temporary/LastTest.log | sed 's/^  skipped: /  /'
fi
exit "$status"
