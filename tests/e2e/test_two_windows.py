"""Two computers on one data folder, each with its window on the one display: the till and the
office. Each program runs in a network namespace of its own (its own lock port) and under a host
name of its own (its name in the save lock), with its web view's profile on its own "disk", so
each is another computer as far as it can tell. They are driven as their users drive them, with
keys into the right window; what they stored is read from data.json, what a user must see from the
screen.

The page's scanner gives the keyboard a handle on any item: "/", the item's code and Return put
the keyboard on the item's + button; − is just before it, the item's edit button just after.
"""

import ctypes
import json
import os
import select
import signal
import struct
import subprocess
import sys
import time
import unittest
from pathlib import Path

from ledger_page import item, keyboard_to_last_link, record_bytes, stored_items
from zephrel_e2e import Sandbox, finish, press, screen_pixels, type_text, wait_for, wait_window, xdotool

HERE = Path(__file__).resolve().parent
SETTINGS = {'lang': 'en', 'currency': 'USD', 'sortKey': 'name', 'sortDir': 'asc'}
LEDGER = [dict(item(n, name, qty=qty), sku=sku) for n, name, qty, sku in (
    (1, 'Hex bolt M6', 5, 'TW-1'), (2, 'Wing nut M6', 20, 'TW-2'), (3, 'Packing tape', 12, 'TW-3'),
    (4, 'Cable ties', 100, 'TW-4'))]
# Side by side on the test display (1600 x 1200), so that each shows whole.
WIDTH, HEIGHT = 790, 1000
# Under the window's header: the top of the summary cards, or a notice standing above them.
NOTICE_BAND = (60, 50)
# How often the program looks for another computer's save.
POLL_SECONDS = 5


def movements(data_file):
    """The stock movements stored in `data_file`, read with the page's own reader."""
    done = subprocess.run(['node', str(HERE / 'movements_of.mjs'), str(data_file)], capture_output=True, text=True,
                          timeout=60)
    if done.returncode != 0:
        raise AssertionError(f'cannot read the movements: {done.stderr}')
    return json.loads(done.stdout)


def band(window_id, top, height):
    """The pixels of a band across the window, read from the screen."""
    data = screen_pixels(window_id, top, height)
    if data is None:
        raise AssertionError('cannot read the window from the screen')
    return data


def looks_like(data, other):
    """Whether two bands show the same: a part of the window painted again on its own may blend
    the edge of a rounded corner a shade differently from a whole-window paint."""
    return len(data) == len(other) and all(abs(a - b) <= 8 for a, b in zip(data, other))


def wildcard_xauthority(folder):
    """An X authority file whose cookie serves any host name: a program under a host name of its own
    finds no cookie for its name in the display's file."""
    given = os.environ.get('XAUTHORITY')
    if not given:
        return None
    cookies = subprocess.run(['xauth', '-f', given, 'nextract', '-', os.environ['DISPLAY']], capture_output=True,
                             text=True, check=True).stdout
    # Each line starts with the address family: ffff is "any address".
    wild = ''.join('ffff' + line[4:] + '\n' for line in cookies.splitlines() if line)
    path = folder / 'Xauthority'
    subprocess.run(['xauth', '-f', str(path), 'nmerge', '-'], input=wild, text=True, check=True, capture_output=True)
    return path


class Creations:
    """Names created in a folder, as they come (inotify): to act the moment a file appears."""

    def __init__(self, folder):
        self.libc = ctypes.CDLL(None, use_errno=True)
        self.fd = self.libc.inotify_init1(os.O_NONBLOCK | os.O_CLOEXEC)
        if self.fd < 0 or self.libc.inotify_add_watch(self.fd, bytes(folder), 0x100) < 0:  # IN_CREATE
            raise OSError(ctypes.get_errno(), 'inotify')

    def drain(self):
        """Forgets what was created so far."""
        while select.select([self.fd], [], [], 0)[0]:
            os.read(self.fd, 65536)

    def wait(self, name, timeout):
        """Whether `name` was created within `timeout` seconds."""
        deadline = time.monotonic() + timeout
        while (left := deadline - time.monotonic()) > 0:
            if not select.select([self.fd], [], [], left)[0]:
                break
            events = os.read(self.fd, 65536)
            while events:
                _, _, _, size = struct.unpack_from('iIII', events)
                if events[16:16 + size].rstrip(b'\0') == name.encode():
                    return True
                events = events[16 + size:]
        return False

    def close(self):
        os.close(self.fd)


class Computer:
    """One program on the shared data folder, under the host name `name`, its window at `left`."""

    def __init__(self, sandbox, name, left, xauthority):
        self.sandbox, self.name, self.left, self.xauthority = sandbox, name, left, xauthority
        self.process = self.window = None

    def start(self):
        env = self.sandbox.env(XDG_CACHE_HOME=str(self.sandbox.root / f'cache-{self.name}'))
        if self.xauthority:
            env['XAUTHORITY'] = str(self.xauthority)
        self.process = subprocess.Popen(
            ['unshare', '-nu', 'sh', '-c', 'ip link set lo up && hostname "$1" && exec "$0"',
             str(self.sandbox.bin / 'zephrel'), self.name],
            env=env, cwd=self.sandbox.root, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.sandbox.processes.append(self.process)
        self.window = wait_window(self.process)
        xdotool('windowsize', self.window, str(WIDTH), str(HEIGHT))
        xdotool('windowmove', self.window, str(self.left), '0')
        keyboard_to_last_link(self.sandbox, self.window)

    def keys(self, *keys):
        press(self.window, *keys)

    def type(self, text):
        type_text(self.window, text)

    def scan(self, code):
        """Puts the keyboard on the + button of the item with `code`."""
        self.keys('slash')
        self.type(code)
        self.keys('Return')

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.communicate(timeout=30)


# Changes as a user makes them: `begin` goes up to the last key, `end` presses it; `saved` tells
# whether data.json holds the change (`stored(code)`: the item there now, `before`: the items
# before). `dialog`: between the two the change's dialog is open, the user editing.

class Rename:
    """The item's name changed in its dialog."""

    dialog = True

    def __init__(self, code, name):
        self.code, self.name = code, name

    def begin(self, computer):
        computer.scan(self.code)
        computer.keys('Tab', 'Return')  # its edit button: the dialog opens on the name
        computer.keys('ctrl+a')
        computer.type(self.name)

    def end(self, computer):
        computer.keys('Return')

    def saved(self, stored, before):
        return stored(self.code)['name'] == self.name


class Step:
    """One more (+) or one fewer (−) of the item, from its row."""

    dialog = False

    def __init__(self, code, by):
        self.code, self.by = code, by

    def begin(self, computer):
        computer.scan(self.code)
        if self.by < 0:
            computer.keys('shift+Tab')

    def end(self, computer):
        computer.keys('Return')

    def saved(self, stored, before):
        return stored(self.code)['qty'] == before[self.code]['qty'] + self.by


class TwoWindowsTest(unittest.TestCase):

    def setUp(self):
        if os.geteuid() != 0:
            self.skipTest('needs namespaces of its own (unshare -nu), here only as root')
        self.sandbox = Sandbox(self)
        self.sandbox.home.mkdir(parents=True)
        self.data_file = self.sandbox.home / 'data.json'
        self.data_file.write_bytes(record_bytes(LEDGER, SETTINGS))
        xauthority = wildcard_xauthority(self.sandbox.root)
        self.till = Computer(self.sandbox, 'till', 0, xauthority)
        self.office = Computer(self.sandbox, 'office', WIDTH + 15, xauthority)

    def stored(self, code):
        """The item with `code` as data.json holds it now."""
        items = stored_items(self.data_file)
        self.assertIsNotNone(items, 'data.json holds no record document')
        return next(i for i in items if i.get('sku') == code)

    def test_changes_made_at_once_on_two_computers(self):
        till, office = self.till, self.office
        till.start()
        office.start()
        started = time.monotonic()
        tape = next(i for i in LEDGER if i['sku'] == 'TW-3')
        # The office begins its change first (a dialog open holds back the other computer's save
        # until the user is done with it), the till makes its change, and the office ends its own
        # once the till's is in data.json: the office's save is refused and merged.
        cases = [
            ('edits to different items both land',
             Rename('TW-1', 'Hex bolt M6 (till)'), Rename('TW-2', 'Wing nut M6 (office)'),
             lambda: self.stored('TW-1')['name'] == 'Hex bolt M6 (till)'
             and self.stored('TW-2')['name'] == 'Wing nut M6 (office)'),
            ('+ on one and - on the other give the sum',
             Step('TW-3', +1), Step('TW-3', -1),
             lambda: self.stored('TW-3')['qty'] == tape['qty']
             and len([m for m in movements(self.data_file) if m['item'] == tape['id']]) == 2),
            ('the same field on both: the later value stands',
             Rename('TW-4', 'Cable ties (till)'), Rename('TW-4', 'Cable ties (office)'),
             lambda: self.stored('TW-4')['name'] == 'Cable ties (office)'),
        ]
        for what, on_till, on_office, landed in cases:
            with self.subTest(what):
                quiet = band(office.window, *NOTICE_BAND)
                before = {code: self.stored(code) for code in ('TW-1', 'TW-2', 'TW-3', 'TW-4')}
                on_office.begin(office)
                if on_office.dialog:
                    # Its backdrop dims the window.
                    wait_for(lambda: not looks_like(band(office.window, *NOTICE_BAND), quiet), 30, f'the office\'s dialog ({what})')
                on_till.begin(till)
                on_till.end(till)
                wait_for(lambda: on_till.saved(self.stored, before), 30, f'the till\'s save ({what})')
                on_office.end(office)
                wait_for(landed, 30, f'both changes in data.json ({what})')

        # The item both stepped: its history holds both movements, each with the quantity after it
        # in the order they are listed, ending at what the item holds.
        moved = [m for m in movements(self.data_file) if m['item'] == tape['id']]
        self.assertEqual(sorted((m['kind'], m['qty']) for m in moved), [('in', 1), ('out', -1)])
        self.assertEqual(moved[0]['after'], tape['qty'] + moved[0]['qty'])
        self.assertEqual(moved[1]['after'], tape['qty'])

        # The office's user sees the till's name as the other value, with a button to take it:
        # in the notice under the header (the band changed), the button before the search field.
        wait_for(lambda: not looks_like(band(office.window, *NOTICE_BAND), quiet), 30, 'the notice to show in the office')
        office.keys('slash', 'shift+Tab', 'shift+Tab', 'Return')  # past "Keep these" to Use "Cable ties (till)"
        wait_for(lambda: self.stored('TW-4')['name'] == 'Cable ties (till)', 30, 'the chosen value to be saved')
        wait_for(lambda: looks_like(band(office.window, *NOTICE_BAND), quiet), 30, 'the notice to go')

        # Each computer has taken in the other's saves: data.json stays as it is (two polls each).
        settled = self.data_file.read_bytes()
        deadline = time.monotonic() + 60
        while True:
            time.sleep(2 * POLL_SECONDS + 1)
            now = self.data_file.read_bytes()
            if now == settled:
                break
            self.assertLess(time.monotonic(), deadline, 'the two computers keep saving over each other')
            settled = now
        print(f'\n{self.id()}: the cases took {time.monotonic() - started:.1f} s', file=sys.stderr)

        for computer in (till, office):
            finish(self, computer.process, computer.window)
        self.assertEqual({code: self.stored(code)['name'] for code in ('TW-1', 'TW-2', 'TW-3', 'TW-4')}, {
            'TW-1': 'Hex bolt M6 (till)', 'TW-2': 'Wing nut M6 (office)', 'TW-3': 'Packing tape',
            'TW-4': 'Cable ties (till)'})
        self.assertEqual(self.stored('TW-3')['qty'], tape['qty'])
        self.assertFalse((self.sandbox.home / 'data.json.lock').exists(), 'the save lock was let go')

    def test_a_kill_during_a_merge_loses_nothing_saved(self):
        till, office = self.till, self.office
        till.start()
        office.start()
        lock = self.sandbox.home / 'data.json.lock'
        expected = {code: self.stored(code)['qty'] for code in ('TW-1', 'TW-2', 'TW-4')}
        creations = Creations(self.sandbox.home)
        self.addCleanup(creations.close)

        def step(computer, code):
            one_more = Step(code, +1)
            one_more.begin(computer)
            one_more.end(computer)
            pressed = time.monotonic()
            expected[code] += 1
            wait_for(lambda: all(self.stored(c)['qty'] == q for c, q in expected.items()), 60,
                     f'{computer.name}\'s + on {code} in data.json with everything saved before')
            print(f'\n{computer.name}\'s + on {code} saved in {time.monotonic() - pressed:.1f} s', file=sys.stderr)

        # Both sides have saved a change of their own. Then one saves another, the victim's poll
        # brings it in and the victim saves the merge: it is killed a time after the other's save,
        # or the moment its save of the merge takes the lock or begins to write. Restarted, it
        # makes the next change (no lock of its own stands in its way), and the other is the next
        # victim.
        step(office, 'TW-2')
        rounds = [(office, 'data.json.lock'), (till, 'data.json.tmp'), (office, 2.5)]
        for victim, when in rounds:
            other = office if victim is till else till
            with self.subTest(victim=victim.name, when=when):
                step(other, 'TW-1' if other is till else 'TW-2')
                seen = True
                if isinstance(when, str):
                    creations.drain()
                    seen = creations.wait(when, POLL_SECONDS + 5)
                else:
                    time.sleep(when)
                victim.kill()
                held = lock.read_text(errors='replace') if lock.exists() else None
                at = f'at {when}{"" if seen else " (not seen)"}' if isinstance(when, str) else f'{when} s'
                print(f'\nkilled the {victim.name} {at} after the {other.name}\'s save; lock left: {held!r}',
                      file=sys.stderr)
                # A whole record document, with everything either side saved.
                self.assertEqual({c: self.stored(c)['qty'] for c in expected}, expected)
                if held is not None:
                    # Only the killed program's lock may stay, named (its next start breaks it at
                    # once, the other computer after the stated limit) or, killed between creating
                    # and writing it, empty (broken once it has stayed so for a save's wait).
                    self.assertTrue(held == '' or f'host: {victim.name}\n' in held, held)
                victim.start()
                self.assertEqual({c: self.stored(c)['qty'] for c in expected}, expected)
        step(rounds[-1][0], 'TW-4')

        for computer in (till, office):
            finish(self, computer.process, computer.window)
        self.assertEqual({c: self.stored(c)['qty'] for c in expected}, expected)
        self.assertFalse(lock.exists(), 'the save lock was let go')


if __name__ == '__main__':
    unittest.main()
