"""Shared parts of the end-to-end tests.

Each test runs the real program under the test display (Xvfb) in a sandbox of its own: a private
copy of the program beside a test page (the program takes its page from the folder it runs from),
a data folder that does not exist yet, and a desktop whose default handler for web links, mail
links and folders is a script that records what it was handed.
"""

import ctypes
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest
from pathlib import Path

PAGES = Path(__file__).resolve().parent / 'pages'
# The single-instance lock: the program holds this loopback port while it runs.
LOCK_PORT = 47931
HANDLER_ID = 'zephrel-test-handler.desktop'


def program_path():
    path = os.environ.get('ZEPHREL_BIN')
    if not path or not Path(path).is_file():
        raise unittest.SkipTest('ZEPHREL_BIN does not name the built program')
    return Path(path)


def app_version():
    """The project's version as the build passes it in (CMake's project version)."""
    version = os.environ.get('ZEPHREL_VERSION')
    if not version:
        raise AssertionError('ZEPHREL_VERSION is not set (run the tests through ctest)')
    return version


def require_display():
    # A failure, not a skip: ctest counts a skipped unittest run as passed, and a suite that
    # silently ran nothing would look green.
    if not os.environ.get('DISPLAY'):
        raise AssertionError('needs an X display (run under xvfb-run, as scripts/test.sh does)')


def wait_for(predicate, timeout=30.0, what='the condition'):
    """Polls `predicate` until it gives a true value, which is returned."""
    deadline = time.monotonic() + timeout
    while True:
        value = predicate()
        if value:
            return value
        if time.monotonic() > deadline:
            raise AssertionError(f'timed out waiting for {what}')
        time.sleep(0.1)


def read_json(path):
    """The JSON document in `path`, or None while there is none."""
    try:
        return json.loads(Path(path).read_text(encoding='utf-8'))
    except (FileNotFoundError, ValueError):
        return None


# --- X windows ------------------------------------------------------------------------------

def xdotool(*args, timeout=30):
    done = subprocess.run(['xdotool', *args], capture_output=True, text=True, timeout=timeout)
    return done.stdout.strip()


def visible_windows(pid, name):
    out = xdotool('search', '--all', '--onlyvisible', '--pid', str(pid), '--name', name)
    return out.split() if out else []


def wait_window(process, name='^Zephrel$', timeout=60):
    """The id of the visible window called `name` that `process` shows."""
    def found():
        if process.poll() is not None:
            _, err = process.communicate()
            raise AssertionError(f'the program ended (status {process.returncode}) before showing {name}: {err}')
        windows = visible_windows(process.pid, name)
        return windows[0] if windows else None
    return wait_for(found, timeout, f'a window named {name}')


def press(window_id, *keys):
    xdotool('windowfocus', '--sync', window_id)
    xdotool('key', '--clearmodifiers', *keys)


def type_text(window_id, text):
    xdotool('windowfocus', '--sync', window_id)
    xdotool('type', '--delay', '20', text)


def window_size(window_id):
    fields = dict(line.split('=', 1) for line in xdotool('getwindowgeometry', '--shell', window_id).splitlines())
    return int(fields['WIDTH']), int(fields['HEIGHT'])


class _XClientMessage(ctypes.Structure):
    _fields_ = [('type', ctypes.c_int), ('serial', ctypes.c_ulong), ('send_event', ctypes.c_int),
                ('display', ctypes.c_void_p), ('window', ctypes.c_ulong), ('message_type', ctypes.c_ulong),
                ('format', ctypes.c_int), ('data', ctypes.c_long * 5)]


class _XEvent(ctypes.Union):
    _fields_ = [('xclient', _XClientMessage), ('pad', ctypes.c_long * 24)]


class _XSizeHints(ctypes.Structure):
    _fields_ = [('flags', ctypes.c_long)] + [(name, ctypes.c_int) for name in (
        'x', 'y', 'width', 'height', 'min_width', 'min_height', 'max_width', 'max_height', 'width_inc',
        'height_inc', 'min_aspect_x', 'min_aspect_y', 'max_aspect_x', 'max_aspect_y', 'base_width',
        'base_height', 'win_gravity')]


class _XImage(ctypes.Structure):
    _fields_ = [('width', ctypes.c_int), ('height', ctypes.c_int), ('xoffset', ctypes.c_int), ('format', ctypes.c_int),
                ('data', ctypes.c_void_p), ('byte_order', ctypes.c_int), ('bitmap_unit', ctypes.c_int),
                ('bitmap_bit_order', ctypes.c_int), ('bitmap_pad', ctypes.c_int), ('depth', ctypes.c_int),
                ('bytes_per_line', ctypes.c_int), ('bits_per_pixel', ctypes.c_int)]


class _Xlib:
    """The few Xlib calls the tests need that xdotool does not offer, on a connection of its own."""

    def __enter__(self):
        x11 = ctypes.cdll.LoadLibrary('libX11.so.6')
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XInternAtom.restype = ctypes.c_ulong
        x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long,
                                   ctypes.POINTER(_XEvent)]
        x11.XGetWMNormalHints.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.POINTER(_XSizeHints),
                                          ctypes.POINTER(ctypes.c_long)]
        x11.XGetImage.restype = ctypes.POINTER(_XImage)
        x11.XGetImage.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                  ctypes.c_uint, ctypes.c_ulong, ctypes.c_int]
        x11.XFree.argtypes = [ctypes.c_void_p]
        x11.XDefaultRootWindow.restype = ctypes.c_ulong
        x11.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        x11.XFlush.argtypes = [ctypes.c_void_p]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.x11 = x11
        self.display = x11.XOpenDisplay(None)
        if not self.display:
            raise AssertionError('cannot open the X display')
        return self

    def __exit__(self, *exc):
        self.x11.XCloseDisplay(self.display)


def close_window(window_id):
    """Asks the window to close as a window manager's close button does (WM_DELETE_WINDOW)."""
    with _Xlib() as xlib:
        event = _XEvent()
        event.xclient.type = 33  # ClientMessage
        event.xclient.window = int(window_id)
        event.xclient.message_type = xlib.x11.XInternAtom(xlib.display, b'WM_PROTOCOLS', 0)
        event.xclient.format = 32
        event.xclient.data[0] = xlib.x11.XInternAtom(xlib.display, b'WM_DELETE_WINDOW', 0)
        event.xclient.data[1] = 0  # CurrentTime
        xlib.x11.XSendEvent(xlib.display, int(window_id), 0, 0, ctypes.byref(event))
        xlib.x11.XFlush(xlib.display)


def screen_pixels(window_id, top=0, height=None):
    """The pixels (four bytes each, BGR first) of a band across the window, `height` rows from
    `top` (to the window's bottom when None), read from the screen, where the window's contents
    are composed; None when the screen cannot give them."""
    fields = dict(line.split('=', 1) for line in xdotool('getwindowgeometry', '--shell', window_id).splitlines())
    x, y, width = int(fields['X']), int(fields['Y']), int(fields['WIDTH'])
    if height is None:
        height = int(fields['HEIGHT']) - top
    with _Xlib() as xlib:
        root = xlib.x11.XDefaultRootWindow(xlib.display)
        image = xlib.x11.XGetImage(xlib.display, root, x, y + top, width, height, 0xFFFFFFFFFFFFFFFF, 2)  # ZPixmap
        if not image:
            return None
        try:
            return ctypes.string_at(image.contents.data, image.contents.bytes_per_line * image.contents.height)
        finally:
            xlib.x11.XFree(image.contents.data)
            xlib.x11.XFree(image)


def screen_colours(data):
    """The distinct colours among every seventh pixel of `data` (screen_pixels), as BGR bytes."""
    return {data[i:i + 3] for i in range(0, len(data), 28)}


def shows_something(window_id, height=160):
    """Whether the top of the window holds more than one colour: the page has painted, which a
    window whose page has not come in yet (one plain background) does not."""
    data = screen_pixels(window_id, 0, height)
    # Every seventh pixel is plenty to see the page's header.
    return data is not None and len(screen_colours(data)) > 1


def minimum_size(window_id):
    """The minimum size the window asks of the window manager, or None."""
    with _Xlib() as xlib:
        hints, supplied = _XSizeHints(), ctypes.c_long()
        if not xlib.x11.XGetWMNormalHints(xlib.display, int(window_id), ctypes.byref(hints), ctypes.byref(supplied)):
            return None
        program_min_size = 1 << 4  # PMinSize
        return (hints.min_width, hints.min_height) if hints.flags & program_min_size else None


# --- The sandbox ------------------------------------------------------------------------------

class Sandbox:
    """A private copy of the program with its page, a fresh data folder and a recording desktop.

    page: a file in pages/ that becomes zephrel.html, or None for the program's own resources.
    folder_handler: 'record' records folders like links; 'broken' makes the desktop refuse them.
    """

    def __init__(self, test, page=None, bridge='bridge.js', extra_pages=(), folder_handler='record'):
        require_display()
        binary = program_path()
        self.root = Path(tempfile.mkdtemp(prefix='zephrel-e2e-'))
        test.addCleanup(shutil.rmtree, self.root, True)
        self.processes = []
        test.addCleanup(self._stop_all)

        self.bin = self.root / 'bin'
        self.bin.mkdir()
        shutil.copy2(binary, self.bin / 'zephrel')
        if page is None:
            for name in ('zephrel.html', 'bridge.js'):
                shutil.copy2(binary.parent / name, self.bin / name)
        else:
            shutil.copy2(PAGES / page, self.bin / 'zephrel.html')
            if bridge is not None:
                shutil.copy2(PAGES / bridge, self.bin / 'bridge.js')
        for name in extra_pages:
            shutil.copy2(PAGES / name, self.bin / name)

        self.home = self.root / 'data' / 'Zephrel home'  # parents missing, a blank in the name
        self.handled_log = self.root / 'handled.txt'
        self._fake_desktop(folder_handler)

    def _fake_desktop(self, folder_handler):
        self.xdg_data = self.root / 'xdg-data'
        self.xdg_config = self.root / 'xdg-config'
        applications = self.xdg_data / 'applications'
        applications.mkdir(parents=True)
        self.xdg_config.mkdir()
        handler = self.root / 'handler.sh'
        handler.write_text(f'#!/bin/sh\nprintf "%s\\n" "$1" >> "{self.handled_log}"\n')
        handler.chmod(0o755)
        types = ['x-scheme-handler/http', 'x-scheme-handler/https', 'x-scheme-handler/mailto']
        if folder_handler == 'record':
            types.append('inode/directory')
        (applications / HANDLER_ID).write_text(
            '[Desktop Entry]\nType=Application\nName=Zephrel test handler\nNoDisplay=true\n'
            f'Exec={handler} %u\nMimeType={";".join(types)};\n')
        defaults = [f'{t}={HANDLER_ID}' for t in types]
        if folder_handler == 'broken':
            (applications / 'zephrel-broken.desktop').write_text(
                '[Desktop Entry]\nType=Application\nName=Broken\nNoDisplay=true\n'
                f'Exec={self.root}/no-such-program %u\nMimeType=inode/directory;\n')
            defaults.append('inode/directory=zephrel-broken.desktop')
        (self.xdg_config / 'mimeapps.list').write_text('[Default Applications]\n' + '\n'.join(defaults) + '\n')

    def env(self, **overrides):
        env = dict(os.environ)
        env.update({
            'ZEPHREL_HOME': str(self.home),
            'XDG_DATA_HOME': str(self.xdg_data),
            'XDG_CONFIG_HOME': str(self.xdg_config),
            # The web view's profile lives on the computer, under the cache folder.
            'XDG_CACHE_HOME': str(self.root / 'xdg-cache'),
            'DBUS_SESSION_BUS_ADDRESS': 'disabled:',
            'GSETTINGS_BACKEND': 'memory',
            'NO_AT_BRIDGE': '1',
        })
        env.pop('ZEPHREL_SELFTEST', None)
        for key, value in overrides.items():
            if value is None:
                env.pop(key, None)
            else:
                env[key] = value
        return env

    def start(self, cwd=None, **env):
        process = subprocess.Popen([str(self.bin / 'zephrel')], env=self.env(**env), cwd=cwd or self.root,
                                   stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.processes.append(process)
        return process

    def _stop_all(self):
        for process in self.processes:
            if process.poll() is None:
                process.kill()
            try:
                process.communicate(timeout=30)
            except ValueError:
                pass  # already collected by the test

    def handled(self):
        """What the desktop's default handler was handed, in arrival order."""
        try:
            return self.handled_log.read_text(encoding='utf-8').splitlines()
        except FileNotFoundError:
            return []

    def wait_handled(self, prefix, timeout=30):
        return wait_for(lambda: [uri for uri in self.handled() if uri.startswith(prefix)], timeout,
                        f'the handler to be handed {prefix}…')

    def summary(self, timeout=30):
        """The 'summary' member of the record file, once the test page has written it."""
        data_file = self.home / 'data.json'
        return wait_for(lambda: (read_json(data_file) or {}).get('summary'), timeout, 'the page summary')


# What the self-test writes when the page never gave its answer in the time it allows.
NO_RESULT = b'{"error": "no result"}'


def run_selftest(test, sandbox, mode, timeout=90, retry=True, **env):
    """Runs the program in self-test mode and waits for it to end; returns the process.

    The self-test gives the page fixed times (3.5 s to load, then its script's own waits), so a
    machine loaded enough can make a sound page miss them: the result is then NO_RESULT. Such a run
    is undone (the data folder and the desktop's record of links as they were before it) and made
    once more; a second NO_RESULT stands, and so does every other failure. `retry` False for a
    test that expects NO_RESULT."""
    home = Path(env['ZEPHREL_HOME']) if env.get('ZEPHREL_HOME') else sandbox.home
    if 'ZEPHREL_HOME' in env and env['ZEPHREL_HOME'] is None:
        retry = False  # no result file to look at
    saved = sandbox.root / 'before-selftest'
    if retry:
        shutil.rmtree(saved, ignore_errors=True)
        saved.mkdir()
        if home.exists():
            shutil.copytree(home, saved / 'home', symlinks=True)
        if sandbox.handled_log.exists():
            shutil.copy2(sandbox.handled_log, saved / 'handled.txt')
    for attempt in (1, 2):
        process = sandbox.start(ZEPHREL_SELFTEST=mode, **env)
        _, err = process.communicate(timeout=timeout)
        test.assertEqual(process.returncode, 0, err)
        result = home / f'selftest_{mode}.json'
        if not retry or attempt == 2 or not result.is_file() or result.read_bytes() != NO_RESULT:
            return process
        print(f'\nself-test {mode}: no result in the fixed waits; undone and run once more', file=sys.stderr)
        shutil.rmtree(home, ignore_errors=True)
        if (saved / 'home').exists():
            shutil.copytree(saved / 'home', home, symlinks=True)
        sandbox.handled_log.unlink(missing_ok=True)
        if (saved / 'handled.txt').exists():
            shutil.copy2(saved / 'handled.txt', sandbox.handled_log)
    return process


def finish(test, process, window_id, timeout=30):
    """Closes the program's window as the user would and checks that the program ends cleanly."""
    close_window(window_id)
    try:
        out, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        raise AssertionError('the program did not end after its window was closed')
    test.assertEqual(process.returncode, 0, err)
    return out, err
