#!/usr/bin/env bash
# Installs what is missing, builds, and starts the program from its build folder.
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)
cd "$here"
bash scripts/install-deps.sh
bash scripts/build.sh build
exec build/bin/Timer
