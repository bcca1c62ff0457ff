"""Shared fixtures: the built command-line program, which the package must agree with."""

import os
import shutil
import subprocess
from pathlib import Path

import pytest

ROOT = Path(__file__).resolve().parents[2]


@pytest.fixture(scope="session")
def cli():
    """Runs the built `vandrel` binary and returns its standard output as text.

    VANDREL_CLI names the binary; by default the release build of this
    checkout (scripts/suites/20-python.sh builds it).
    """
    binary = os.environ.get("VANDREL_CLI") or str(ROOT / "build" / "default" / "app" / "vandrel")
    if not os.access(binary, os.X_OK):
        found = shutil.which("vandrel")
        if found is None:
            pytest.fail(f"no vandrel binary at {binary}: build it (cmake --workflow --preset default) or set VANDREL_CLI")
        binary = found

    def run(*args, cwd=None):
        done = subprocess.run([binary, *map(str, args)], cwd=cwd, capture_output=True, text=True, timeout=600)
        if done.returncode != 0:
            raise AssertionError(f"vandrel {' '.join(map(str, args))} failed ({done.returncode}): {done.stderr}")
        return done.stdout

    return run
