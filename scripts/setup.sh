#!/usr/bin/env bash
# Installs what the project needs from Debian's packages (only what is missing), then configures
# and builds the release build in build/, for one purpose:
#   setup.sh run    the program alone: a compiler, CMake and the libraries it is built from;
#                   builds build/wftraits only
#   setup.sh test   besides, the test frameworks, Python with pybind11 and the plotting
#                   libraries, Snakemake, Slurm and munge, poppler-utils (the figures' font
#                   check); builds everything (tests, benchmarks, the Python module)
set -euo pipefail
cd "$(dirname "$0")/.."
purpose="${1:-}"

run_packages=(g++ cmake make git libboost-dev libcli11-dev nlohmann-json3-dev)
test_packages=(libgtest-dev libbenchmark-dev python3 python3-dev python3-matplotlib python3-pandas
  python3-numpy python3-pytest python3-yaml pybind11-dev snakemake slurmctld slurmd slurm-client
  munge poppler-utils)
case "$purpose" in
  run) packages=("${run_packages[@]}") ;;
  test) packages=("${run_packages[@]}" "${test_packages[@]}") ;;
  *) echo "usage: scripts/setup.sh run|test" >&2; exit 2 ;;
esac

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -gt 0 ]; then
  export DEBIAN_FRONTEND=noninteractive
  apt-get update -qq
  apt-get install -y -qq --no-install-recommends "${missing[@]}"
fi

if [ "$purpose" = run ]; then
  # A build/ configured before (by the test set-up, say) keeps its parts; a new one has the
  # program's alone, which need none of the test packages.
  parts=()
  [ -f build/CMakeCache.txt ] ||
    parts=(-DWFTRAITS_TESTS=OFF -DWFTRAITS_BENCH=OFF -DWFTRAITS_PYTHON=OFF)
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release "${parts[@]}" >/dev/null
  cmake --build build -j"$(nproc)" --target wftraits
else
  # Every part on, also in a build/ that the run set-up configured without them.
  cmake -S . -B build -DCMAKE_BUILD_TYPE=Release -DWFTRAITS_TESTS=ON -DWFTRAITS_BENCH=ON \
    -DWFTRAITS_PYTHON=ON >/dev/null
  cmake --build build -j"$(nproc)"
fi
