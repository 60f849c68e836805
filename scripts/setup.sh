#!/usr/bin/env bash
# Creates .venv with Python 3.12, installs NumPy, pytest and korvel (built from
# this checkout, in a temporary build folder) into it, then runs the example.
set -euo pipefail
cd "$(dirname "$0")/.."
source scripts/python312.sh

python=$(find_python312)
"$python" -m venv .venv
.venv/bin/python -m pip install --quiet ".[test]"
.venv/bin/python examples/indicators.py
