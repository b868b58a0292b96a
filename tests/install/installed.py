"""Shared parts of the tests of the installed program."""

import os
import shutil
import subprocess
import tempfile
from pathlib import Path


def env_path(name):
    value = os.environ.get(name)
    if not value:
        raise AssertionError(f'{name} is not set (run the tests through ctest)')
    return Path(value)


def env_text(name):
    return str(env_path(name))


def tool(name):
    """A tool's path as the build found it; a failure, not a skip, when it is missing, since
    scripts/install-deps.sh installs every one of them."""
    value = os.environ.get(name)
    if not value or value.endswith('-NOTFOUND'):
        raise AssertionError(f'{name}: the tool was not found (scripts/install-deps.sh test installs it)')
    return value


def run(test, command, **options):
    done = subprocess.run([str(c) for c in command], capture_output=True, text=True, timeout=options.pop('timeout', 600),
                          **options)
    test.assertEqual(done.returncode, 0, f'{command}\n{done.stdout}\n{done.stderr}')
    return done


def temp_folder(test):
    folder = Path(tempfile.mkdtemp(prefix='zephrel-install-'))
    test.addCleanup(shutil.rmtree, folder, True)
    return folder


def quiet_desktop_env(**extra):
    env = dict(os.environ)
    env.update({'DBUS_SESSION_BUS_ADDRESS': 'disabled:', 'GSETTINGS_BACKEND': 'memory', 'NO_AT_BRIDGE': '1'})
    env.update(extra)
    return env

