#!/usr/bin/env bash
# Builds and tests the Python package the way its users install it: a venv
# from Debian's interpreter that sees Debian's packages (numpy, pybind11,
# pytest, soundfile), the package pip-installed from python/ (which builds
# libruvo from this checkout), mypy's stubtest on its .pyi files, then pytest
# on python/tests.
set -euo pipefail
cd "$(dirname "$0")/.."
venv=build/python-venv
# Debian's interpreter: another python3 first on PATH may not see Debian's packages.
[ -x "$venv/bin/python" ] || /usr/bin/python3 -m venv --system-site-packages "$venv"
"$venv/bin/pip" install --quiet --no-build-isolation --force-reinstall --no-deps ./python
# The kept-buffer case also runs under valgrind (about half a minute), where
# valgrind is installed; RUVO_PYTHON_VALGRIND= (empty) leaves it out.
export RUVO_PYTHON_VALGRIND="${RUVO_PYTHON_VALGRIND-1}"
# The installed .pyi files must say what the code defines. Run from the venv's
# folder, which keeps mypy's cache there and imports the installed package.
(cd "$venv" && bin/python -m mypy.stubtest ruvo --allowlist ../../python/stubtest-allowlist.txt)
# From the tests' folder, so that the installed package is imported, not python/ruvo.
(cd python/tests && "../../$venv/bin/python" -m pytest -q "$@")
