#!/usr/bin/env bash
# Installs what is missing, builds, and starts Zorla Varuv.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
"$root/scripts/setup.sh"
exec "${ZORLA_BUILD_DIR:-$root/build}/zorla-varuv" "$@"
