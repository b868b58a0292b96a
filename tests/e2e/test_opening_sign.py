"""While the page has not painted its first frame, the window shows a sign of work, not a blank.

Read from the screen, where the window's contents are composed: the probe page paints nothing but
one colour (magenta), after seconds of work before its first frame.
"""

import time
import unittest

from zephrel_e2e import Sandbox, finish, screen_colours, screen_pixels, wait_window

MAGENTA = bytes((0xff, 0x00, 0xff))  # as read from the screen: blue, green, red


def window_colours(window_id):
    """The distinct colours of the window's pixels (every seventh one), as BGR bytes."""
    data = screen_pixels(window_id)
    return set() if data is None else screen_colours(data)


class OpeningSignTest(unittest.TestCase):

    def test_sign_shows_until_the_page_has_painted(self):
        sandbox = Sandbox(self, page='slow_start.html')
        process = sandbox.start()
        window = wait_window(process)
        seen = []
        deadline = time.monotonic() + 90
        while time.monotonic() < deadline:
            colours = window_colours(window)
            if colours == {MAGENTA}:
                break
            seen.append(colours)
            time.sleep(0.1)
        else:
            self.fail('the page never showed alone in the window')
        # Before the page: the sign (a spinner and a line of text on a plain ground), never the page
        # under it nor a blank window.
        self.assertTrue(seen, 'the page showed at once')
        self.assertTrue(any(len(colours) > 2 and MAGENTA not in colours for colours in seen),
                        'no sign of work was shown before the page')
        # Once it is gone, nothing of it animates: a window left open sleeps, where a bar still
        # pulsing on the frame clock woke it sixty times a second.
        time.sleep(1)
        before = main_thread_wakeups(process.pid)
        time.sleep(3)
        self.assertLess(main_thread_wakeups(process.pid) - before, 60, 'the idle window keeps waking up')
        finish(self, process, window)


def main_thread_wakeups(pid):
    """How often the program's main thread has given up the processor to wait."""
    with open(f'/proc/{pid}/status') as status:
        for line in status:
            if line.startswith('voluntary_ctxt_switches:'):
                return int(line.split()[1])
    raise AssertionError('no context switch count for the program')


if __name__ == '__main__':
    unittest.main()
