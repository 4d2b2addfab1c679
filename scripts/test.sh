#!/usr/bin/env bash
# Installs, builds and runs every test: the release build with the end-to-end and tool tests,
# then the unit tests (the differential test against the reference population among them) once
# more in the checking build, which verifies the population after every step of every
# generation, and under AddressSanitizer and UndefinedBehaviorSanitizer.
set -euo pipefail
cd "$(dirname "$0")/.."
bash scripts/setup.sh
jobs="$(nproc)"
ctest --test-dir build --output-on-failure -j"$jobs"

cmake -S . -B build-checking -DCMAKE_BUILD_TYPE=Release -DWFTRAITS_CHECKING=ON >/dev/null
cmake --build build-checking -j"$jobs" --target unit_tests
ctest --test-dir build-checking --output-on-failure -j"$jobs" -R '^([A-Za-z]+/)?[A-Za-z]+(DeathTest)?\.' \
  -E '^SweepEndToEnd|^Seeds\.'

cmake -S . -B build-sanitize -DCMAKE_BUILD_TYPE=RelWithDebInfo -DSANITIZE=address,undefined >/dev/null
cmake --build build-sanitize -j"$jobs" --target unit_tests
ASAN_OPTIONS=detect_leaks=1 UBSAN_OPTIONS=print_stacktrace=1 \
  ctest --test-dir build-sanitize --output-on-failure -j"$jobs" -R '^([A-Za-z]+/)?[A-Za-z]+(DeathTest)?\.' \
  -E '^SweepEndToEnd|^Seeds\.'
