#!/usr/bin/env bash
# Shared set-up of run.sh and test.sh: installs the missing Debian packages,
# then configures and builds (Release) into ./build, or $ZORLA_BUILD_DIR.
# With target names as arguments only those are built (run.sh: the program),
# else everything.
# ZORLA_SANITIZE=ON builds with AddressSanitizer and UndefinedBehaviorSanitizer;
# ZORLA_BUILD_BENCH=OFF leaves the benchmarks out; ZORLA_PRECOMPILE_HEADERS=ON
# precompiles the common Qt headers and ZORLA_UNITY_BUILD=ON compiles the folder
# libraries' files in batches (both for a build without a compiler cache; unset,
# the build folder keeps what it has).
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${ZORLA_BUILD_DIR:-$root/build}"

packages=(
  cmake ninja-build g++ pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  # Qt's own texts (file dialog, text fields' menus) in the chosen language.
  qt6-translations-l10n
  fonts-noto-color-emoji
  # Every offered language's script: Chinese, Japanese and Korean; Arabic,
  # Thai and Devanagari (the small UI set); Hebrew and the Latin, Greek and
  # Cyrillic base (DejaVu, also the face tests compare drawn text in).
  fonts-noto-cjk fonts-noto-ui-core fonts-dejavu-core
  # A desktop's usual faces for every other script: the tests run among
  # them as on a desktop, where fontconfig has several faces for Arabic.
  fonts-noto-core
  xvfb trayer xdotool x11-utils imagemagick dbus at-spi2-core
  tmux xterm
  libbenchmark-dev
  # bench/program_bench.py's bulk part presses the popover's menu through
  # the accessibility bus, from the system's Python.
  python3-gi gir1.2-atspi-2.0
  lsof procps util-linux iproute2 psmisc
  openssh-server openssh-client
  dbus-daemon
  libsecret-1-dev gnome-keyring dbus dbus-bin libavahi-client-dev avahi-daemon avahi-utils
  libnl-genl-3-dev python3-dbusmock
  libvncserver-dev x11vnc xdg-utils
  sound-theme-freedesktop pulseaudio-utils
  libssl-dev openssl
  # What `cpack -G DEB` needs to name the package's library dependencies.
  dpkg-dev file
)

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if ((${#missing[@]})); then
  echo "Installing: ${missing[*]}"
  as_root=()
  if [ "$(id -u)" -ne 0 ]; then
    if ! command -v sudo >/dev/null 2>&1; then
      echo "These packages are missing and only root can install them: ${missing[*]}" >&2
      exit 1
    fi
    as_root=(sudo)
  fi
  # Without systemd as init (containers, CI) a newly installed daemon such as
  # avahi-daemon cannot start and its install step would fail: keep such
  # packages from starting anything, as container images do.
  policy=/usr/sbin/policy-rc.d
  if [ ! -d /run/systemd/system ] && [ ! -e "$policy" ]; then
    printf '#!/bin/sh\nexit 101\n' | "${as_root[@]}" tee "$policy" >/dev/null
    "${as_root[@]}" chmod 755 "$policy"
    trap '"${as_root[@]}" rm -f "$policy"' EXIT
  fi
  "${as_root[@]}" apt-get update
  # sudo clears the environment, so the setting goes through env.
  "${as_root[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
fi

echo "Configuring the Release build in $build_dir"
# Precompiled headers and batches: as asked, else as the build folder has
# them (off in a new one).
cold_build=()
[ -z "${ZORLA_PRECOMPILE_HEADERS:-}" ] || cold_build+=(-DZORLA_PRECOMPILE_HEADERS="$ZORLA_PRECOMPILE_HEADERS")
[ -z "${ZORLA_UNITY_BUILD:-}" ] || cold_build+=(-DZORLA_UNITY_BUILD="$ZORLA_UNITY_BUILD")
cmake -S "$root" -B "$build_dir" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZORLA_SANITIZE="${ZORLA_SANITIZE:-OFF}" -DZORLA_BUILD_BENCH="${ZORLA_BUILD_BENCH:-ON}" \
  "${cold_build[@]}"
if (($#)); then
  echo "Building $* with $(nproc) jobs"
  cmake --build "$build_dir" --parallel "$(nproc)" --target "$@"
else
  echo "Building everything with $(nproc) jobs"
  cmake --build "$build_dir" --parallel "$(nproc)"
fi
