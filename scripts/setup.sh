#!/usr/bin/env bash
# Installs the Debian packages the editor and its tests need; does nothing when all are present.
set -euo pipefail

packages=(
    build-essential cmake pkg-config ccache git
    qtbase5-dev qtmultimedia5-dev libqt5svg5-dev qttools5-dev-tools
    libavformat-dev libavcodec-dev libavutil-dev libswscale-dev libswresample-dev
    libasound2-dev ffmpeg parallel
    slurm-wlm munge openssh-server openssh-client iproute2
    libgtest-dev libgmock-dev libbenchmark-dev
    clang libclang-rt-14-dev
    xvfb xauth
    fonts-wqy-microhei
)

missing=()
for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi
echo "Installing: ${missing[*]}"
sudo=""
[ "$(id -u)" -eq 0 ] || sudo="sudo"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
