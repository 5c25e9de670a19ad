#!/usr/bin/env bash
# Installs what is missing, builds the program alone (no tests, no
# benchmarks) and starts Zorla Varuv. Arguments go to the program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build_dir="${ZORLA_BUILD_DIR:-$root/build}"
echo "== Checking the Debian packages the build needs"
"$root/scripts/setup.sh" zorla-varuv zorla-varuv-output
echo "== Starting $build_dir/zorla-varuv: its icon appears in the panel's tray; click it to begin"
exec "$build_dir/zorla-varuv" "$@"
