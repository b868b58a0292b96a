"""The window repaints after keys under every locale.

GTK chooses its input method by locale: under ja, ko, th and zh it takes the X input method. With
that module and no input method server, the web view took keys and stopped repainting: a dialog
opened by "n" showed only after the window was resized. Read from the screen, where the window's
contents are composed.
"""

import subprocess
import time
import unittest

from ledger_page import keyboard_to_last_link
from zephrel_e2e import Sandbox, finish, press, screen_pixels, wait_window

LOCALES = ['ja_JP.UTF-8', 'en_US.UTF-8']


def has_locale(name):
    wanted = name.lower().replace('utf-8', 'utf8')
    listed = subprocess.run(['locale', '-a'], capture_output=True, text=True).stdout.lower().split()
    return wanted in listed


def window_pixels(window_id):
    data = screen_pixels(window_id)
    if data is None:
        raise AssertionError('cannot read the window from the screen')
    return data


def settled_pixels(window_id, timeout=30):
    """The window's pixels once two reads half a second apart agree (earlier keys' frames are in)."""
    deadline = time.monotonic() + timeout
    before = window_pixels(window_id)
    while True:
        time.sleep(0.5)
        now = window_pixels(window_id)
        if now == before or time.monotonic() > deadline:
            return now
        before = now


class LocaleRepaintTest(unittest.TestCase):

    def test_a_key_that_opens_a_dialog_changes_the_screen(self):
        for name in LOCALES:
            with self.subTest(locale=name):
                self.assertTrue(has_locale(name), f'{name} is not generated (scripts/install-deps.sh test does it)')
                sandbox = Sandbox(self)
                # No input method chosen by the user: the locale alone decides, as on a fresh desktop.
                process = sandbox.start(LANG=name, LC_ALL=None, LANGUAGE=None, LC_CTYPE=None, LC_MESSAGES=None,
                                        GTK_IM_MODULE=None, XMODIFIERS=None)
                try:
                    window = wait_window(process)
                    keyboard_to_last_link(sandbox, window)
                    before = settled_pixels(window)
                    press(window, 'n')  # the page's key for a new item: its dialog opens
                    deadline = time.monotonic() + 20
                    while window_pixels(window) == before:
                        if time.monotonic() > deadline:
                            self.fail(f'under {name} the window did not repaint within 20 s of a key')
                        time.sleep(0.1)
                except BaseException:
                    # The next locale's window needs the single-instance lock.
                    process.kill()
                    process.communicate()
                    raise
                finish(self, process, window)


if __name__ == '__main__':
    unittest.main()
