#!/usr/bin/env bash
# Installs everything (scripts/setup.sh test: the program's packages, the test frameworks,
# Python with pybind11 and the plotting libraries, Snakemake, Slurm and munge), builds every
# part and runs every test: the release build with every label (model, driver,
# reference, end_to_end, tools, python), then the unit tests (labels model, driver and
# reference: the differential test against the reference population among them) once more in
# the checking build, which verifies the population after every step of every generation, and
# under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh test
jobs="$(nproc)"
ctest --test-dir build --output-on-failure -j"$jobs"
# A test that cannot run on this machine (the Slurm test without root, its packages or a cgroup
# layout slurmd supports) is skipped, not failed: its reason, from the test's own output.
grep -h "\.\.\. skipped " build/Testing/Temporary/LastTest.log | sed 's/^/Skipped: /' || true

unit_targets=(model_tests driver_tests reference_tests)
unit_labels='^(model|driver|reference)$'

cmake -S . -B build-checking -DCMAKE_BUILD_TYPE=Release -DWFTRAITS_CHECKING=ON >/dev/null
cmake --build build-checking -j"$jobs" --target "${unit_targets[@]}"
ctest --test-dir build-checking --output-on-failure -j"$jobs" -L "$unit_labels"

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=address,undefined >/dev/null
cmake --build build-sanitize -j"$jobs" --target "${unit_targets[@]}"
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs" -L "$unit_labels"
