#!/usr/bin/env bash
# Pictures of the program's main views in every language, to look at: the
# popover (dashboard, a running service's page, logs, logs with statistics)
# and every settings pane at the window's minimum size (Stream Rules also with
# a rule open, and its rule sandbox), each in light and dark, on private X
# displays with a tray.
#
#   scripts/shoot-languages.sh OUT_DIR                 # every language
#   scripts/shoot-languages.sh OUT_DIR de hu ar        # these languages
#
# THEMES ("light dark") and JOBS (runs at once, 4) change what and how many;
# ZORLA_DISPLAYS ("90-99") the X display numbers the runs may take. Needs a
# build (./test.sh or scripts/setup.sh), root for the private network of each
# run, and the desktop tools of the tests (Xvfb, trayer, xdotool, import).
# Writes OUT_DIR/<language>-<theme>-<view>.png and a log per run; prints the
# runs that failed and exits 1 if any did.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${ZORLA_BUILD_DIR:-$root/build}"
shooter="$build_dir/tests/program/shoot_languages"
program="$build_dir/zorla-varuv"

if [ $# -lt 1 ] || [ "$1" = "-h" ] || [ "$1" = "--help" ]; then
  sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
out="$1"
shift
for needed in "$shooter" "$program"; do
  if [ ! -x "$needed" ]; then
    echo "not built: $needed (cmake --build $build_dir --target shoot_languages zorla-varuv)" >&2
    exit 2
  fi
done
mkdir -p "$out" || exit 2

languages=("$@")
if [ ${#languages[@]} -eq 0 ]; then
  for table in "$root"/Resources/l10n/*.json; do
    languages+=("$(basename "$table" .json)")
  done
fi
read -r -a themes <<<"${THEMES:-light dark}"
jobs_at_once="${JOBS:-4}"

# One run: its output in a log beside the pictures; a failed run's log says why.
shoot() {
  local language="$1" theme="$2"
  local log="$out/$language-$theme.log"
  if ZORLA_SHOOT_LANGUAGE="$language" ZORLA_SHOOT_THEME="$theme" ZORLA_SHOOT_DIR="$out" \
      ZORLA_BINARY="$program" ZORLA_DISPLAYS="${ZORLA_DISPLAYS:-90-99}" \
      QTEST_FUNCTION_TIMEOUT=600000 \
      QT_QPA_PLATFORM=offscreen "$shooter" >"$log" 2>&1; then
    echo "$language $theme: done"
  else
    echo "$language $theme: FAILED, see $log"
    return 1
  fi
}

failed=0
running=0
for language in "${languages[@]}"; do
  for theme in "${themes[@]}"; do
    shoot "$language" "$theme" &
    running=$((running + 1))
    if [ "$running" -ge "$jobs_at_once" ]; then
      wait -n || failed=1
      running=$((running - 1))
    fi
  done
done
while [ "$running" -gt 0 ]; do
  wait -n || failed=1
  running=$((running - 1))
done
exit "$failed"
