#!/usr/bin/env bash
# Installs what is missing, builds the program alone (no tests, no
# benchmarks) and starts Zorla Varuv. Arguments go to the program.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
build_dir="${ZORLA_BUILD_DIR:-$root/build}"
# A first build without a compiler cache compiles each folder library in
# batches with precompiled headers, as CI's cold builds do. The build folder
# keeps the choice, so test.sh then builds the same way.
if [ ! -f "$build_dir/CMakeCache.txt" ] && [ -z "${CMAKE_CXX_COMPILER_LAUNCHER:-}" ]; then
  export ZORLA_UNITY_BUILD="${ZORLA_UNITY_BUILD:-ON}" ZORLA_PRECOMPILE_HEADERS="${ZORLA_PRECOMPILE_HEADERS:-ON}"
fi
echo "== Checking the Debian packages the build needs"
"$root/scripts/setup.sh" zorla_program
echo "== Starting $build_dir/zorla-varuv: its icon appears in the panel's tray; click it to begin"
exec "$build_dir/zorla-varuv" "$@"
