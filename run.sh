#!/usr/bin/env bash
# Sets up, builds (Release) and starts Lumora with the files given on the command line.
set -euo pipefail
here="$(cd "$(dirname "$0")" && pwd)"
"$here/setup.sh" release build/release >/dev/null
cmake --build "$here/build/release" --target lumora
exec "$here/build/release/lumora" "$@"
