#!/usr/bin/env bash
# Runs the whole test suite against the package installed in .venv.
set -euo pipefail
cd "$(dirname "$0")/.."
# The console script keeps the checkout off sys.path, so the installed
# extension modules are the ones under test.
exec .venv/bin/pytest "$@"
