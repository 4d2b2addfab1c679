#!/usr/bin/env bash
# Installs what the project needs from Debian's packages (only what is missing), then
# configures and builds the release build in build/.
set -euo pipefail
cd "$(dirname "$0")/.."

packages=(g++ cmake make git libboost-dev libgtest-dev libbenchmark-dev libcli11-dev nlohmann-json3-dev
  python3 python3-dev python3-matplotlib python3-pandas python3-numpy python3-pytest pybind11-dev
  snakemake slurmctld slurmd slurm-client munge)
missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

cmake -S . -B build -DCMAKE_BUILD_TYPE=Release >/dev/null
cmake --build build -j"$(nproc)"
