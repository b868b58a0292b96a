"""What the desktop sees of the program: its command line, and its window's name and icon."""

import os
import shutil
import socket
import subprocess
import tempfile
import unittest
from pathlib import Path

from zephrel_e2e import LOCK_PORT, Sandbox, app_version, finish, program_path, wait_window


def xprop(window_id, *names):
    done = subprocess.run(['xprop', '-id', str(window_id), '-notype', *names], capture_output=True, text=True,
                          timeout=30, check=True)
    return done.stdout


def icon_sizes_and_pixels(window_id):
    """The icons in the window's _NET_WM_ICON: {(width, height): [ARGB, ...]}."""
    text = xprop(window_id, '32c', '_NET_WM_ICON')
    _, _, values = text.partition('=')
    numbers = [int(v) for v in values.replace('\n', ' ').split(',') if v.strip()]
    icons = {}
    while numbers:
        width, height, numbers = numbers[0], numbers[1], numbers[2:]
        icons[(width, height)] = numbers[:width * height]
        numbers = numbers[width * height:]
    return icons


class CommandLineTest(unittest.TestCase):
    """--help and --version answer without a display, a lock or a data folder; other arguments are ignored."""

    def run_program(self, *args, home):
        env = {k: v for k, v in os.environ.items() if k != 'DISPLAY'}
        env['ZEPHREL_HOME'] = str(home)
        return subprocess.run([str(program_path()), *args], env=env, capture_output=True, text=True, timeout=30)

    def test_help_version_and_other_arguments(self):
        root = Path(tempfile.mkdtemp(prefix='zephrel-e2e-'))
        self.addCleanup(shutil.rmtree, root, True)
        home = root / 'home'
        # Another instance's lock: an answer that needed it would show the running message instead.
        with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as lock:
            lock.bind(('127.0.0.1', LOCK_PORT))
            cases = [
                # arguments, status, what stdout starts with, the arguments stderr names as ignored
                (['--help'], 0, 'Usage: zephrel [--help | --version]\n', None),
                (['-h'], 0, 'Usage: zephrel [--help | --version]\n', None),
                (['--version'], 0, f'zephrel {app_version()}\n', None),
                (['--version', '--bogus'], 0, f'zephrel {app_version()}\n', None),
                (['--bogus', '--help'], 0, 'Usage: zephrel [--help | --version]\n', None),
                # Anything else is ignored and the program starts: here it then finds no display.
                (['--bogus'], 1, '', ['--bogus']),
                (['-x', 'data.json'], 1, '', ['-x', 'data.json']),
            ]
            for args, status, out_start, ignored in cases:
                with self.subTest(args=args):
                    done = self.run_program(*args, home=home)
                    self.assertEqual(done.returncode, status, done.stderr)
                    self.assertTrue(done.stdout.startswith(out_start), done.stdout)
                    if out_start == f'zephrel {app_version()}\n':
                        self.assertEqual(done.stdout, out_start)
                    if ignored:
                        self.assertEqual(done.stdout, '')
                        lines = done.stderr.splitlines()
                        self.assertEqual(len(lines), 2, done.stderr)
                        self.assertEqual(lines[0], 'zephrel: ignoring ' + ' '.join(f"'{a}'" for a in ignored) +
                                         ": Zephrel takes no arguments (see 'zephrel --help')")
                        self.assertTrue(lines[1].startswith('Zephrel cannot start: '), done.stderr)
                    else:
                        self.assertEqual(done.stderr, '')
                    self.assertFalse(home.exists())


class WindowIdentityTest(unittest.TestCase):
    """The window manager sees "zephrel"/"Zephrel" and the program's icon, whatever the file's name."""

    def test_window_class_and_icon_under_another_file_name(self):
        sandbox = Sandbox(self, page='storage.html')
        renamed = sandbox.bin / 'ledger-x'
        shutil.move(sandbox.bin / 'zephrel', renamed)
        process = subprocess.Popen([str(renamed)], env=sandbox.env(), cwd=sandbox.root,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        sandbox.processes.append(process)
        window = wait_window(process)

        self.assertEqual(xprop(window, 'WM_CLASS').strip(), 'WM_CLASS = "zephrel", "Zephrel"')
        icons = icon_sizes_and_pixels(window)
        self.assertEqual(sorted(icons), [(16, 16), (32, 32), (48, 48), (64, 64), (128, 128)])
        for (width, height), pixels in icons.items():
            with self.subTest(size=width):
                self.assertEqual(len(pixels), width * height)
                # The rounded tile: clear corners, an opaque middle in the ledger's teal and white.
                alpha = [p >> 24 for p in pixels]
                self.assertEqual(alpha[0], 0)
                self.assertEqual(alpha[-1], 0)
                self.assertEqual(alpha[(height // 2) * width + width // 2], 255)
                left_middle = pixels[(height // 2) * width + width // 8] & 0xFFFFFF
                red, green, blue = left_middle >> 16, (left_middle >> 8) & 0xFF, left_middle & 0xFF
                self.assertTrue(green > red and blue > red, f'{left_middle:06x} is not teal')
        finish(self, process, window)


if __name__ == '__main__':
    unittest.main()
