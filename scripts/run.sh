#!/usr/bin/env bash
# Installs what the program needs (scripts/setup.sh run: no test, Python or cluster packages),
# builds the program alone and starts it in the current directory; the arguments go to the
# program (for example -f run1.csv). The program writes into ./steadystate, made here if missing.
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
bash "$root/scripts/setup.sh" run >&2
mkdir -p steadystate
exec "$root/build/wftraits" "$@"
