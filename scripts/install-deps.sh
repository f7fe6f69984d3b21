#!/usr/bin/env bash
# Installs every Debian package that building, testing and running the player needs.
# Idempotent: packages already present are not touched, so a second run costs only a dpkg query.
set -euo pipefail

packages=(
    # toolchain
    build-essential cmake ninja-build pkg-config clang libclang-rt-14-dev lld
    # test and benchmark libraries
    libgtest-dev libgmock-dev libbenchmark-dev libpixman-1-dev zlib1g-dev
    # the kit's platform and media libraries
    libsdl2-dev libpng-dev libdeflate-dev libjpeg62-turbo-dev libtiff-dev libfreetype-dev libfontconfig-dev
    libvorbis-dev libopusfile-dev libmpg123-dev libtheora-dev libfluidsynth-dev
    libsndfile1-dev libflac-dev libsamplerate0-dev libcurl4-openssl-dev
    # the program's allocator (src/app/allocator.cpp)
    libjemalloc-dev
    # movies: FFmpeg's container, codec, scaling and resampling libraries
    libavformat-dev libavcodec-dev libswscale-dev libswresample-dev libavutil-dev
    # a General MIDI soundfont for MIDI music (libfluidsynth3 already brings a small one)
    fluid-soundfont-gm
    # the download tests' loopback server and test certificates, and the download benchmark's reference
    python3 openssl curl
    # fonts standing in for the Windows faces games ask for
    fonts-ipafont-gothic fonts-ipafont-mincho fonts-noto-cjk fonts-liberation fonts-dejavu-core
    # a virtual X server for the windowed backend's test, and XTest to click in it (tests only)
    xvfb libxtst-dev
)

# One query for every package (one per package costs seconds on each `make run`). A package dpkg
# has never heard of is left out of its answer, as one that is not installed is: both are missing.
declare -A installed=()
while read -r name status; do
    [ "$status" = "install ok installed" ] && installed[$name]=1
done < <(dpkg-query -W -f='${Package} ${Status}\n' "${packages[@]}" 2>/dev/null || true)
missing=()
for p in "${packages[@]}"; do
    [ -n "${installed[$p]:-}" ] || missing+=("$p")
done
[ ${#missing[@]} -eq 0 ] && exit 0

echo "Installing: ${missing[*]}"
as_root=()
if [ "$(id -u)" -ne 0 ]; then
    command -v sudo >/dev/null || { echo "install-deps: run as root or install sudo" >&2; exit 1; }
    as_root=(sudo)
fi
export DEBIAN_FRONTEND=noninteractive
"${as_root[@]}" apt-get update -q
"${as_root[@]}" apt-get install -y -q --no-install-recommends "${missing[@]}"
