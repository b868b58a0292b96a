"""Driving the real ledger page as a person does: with the keyboard, through what it shows.

The page has no test hooks. What these helpers rely on is what a user relies on: when the page has
just loaded nothing has the keyboard, so Shift+Tab goes to its last link ("Contact"); "/" puts the
keyboard in the search field; the header's buttons come just before the search field, the data
block's buttons just before the footer links. A link the page hands to the desktop reaches the
sandbox's recording handler, which is how a test learns that the page has started taking keys.
"""

import json

from zephrel_e2e import press, shows_something, type_text, wait_for, wait_window

ITEMS_KEY = 'korvena-zaiko-v1'
SETTINGS_KEY = 'korvena-zaiko-settings-v1'
CONTACT_LINK = 'mailto:support@zephrel.example'
HELP_LINK = 'https://zephrel.example/help'


def item(number, name, **fields):
    """An item as the page stores it; `number` orders the items by their last change."""
    stamp = f'2025-02-{number:02d}T09:00:00.000Z'
    return {'id': f'i{number}', 'name': name, 'cost': fields.get('cost', 0), 'qty': fields.get('qty', 1),
            'category': fields.get('category', ''), 'location': fields.get('location', ''),
            'acquired': fields.get('acquired', ''), 'note': fields.get('note', ''),
            'created': stamp, 'updated': stamp}


def page_json(value):
    """JSON text as the page's JSON.stringify writes it: compact, non-ASCII kept as is."""
    return json.dumps(value, ensure_ascii=False, separators=(',', ':'))


def record_bytes(items, settings):
    """A record document made the page's way: every local-storage entry of the page as its text."""
    return page_json({'ls': {ITEMS_KEY: page_json(items), SETTINGS_KEY: page_json(settings)}}).encode('utf-8')


def stored_items(path):
    """The items in the record file at `path`, or None while it holds none that can be read."""
    try:
        return json.loads(json.loads(path.read_text(encoding='utf-8'))['ls'][ITEMS_KEY])
    except (FileNotFoundError, ValueError, KeyError, TypeError):
        return None


def keyboard_to_last_link(sandbox, window, timeout=60):
    """Waits until the freshly loaded page takes keys; the keyboard is then on "Contact".

    Keys that come before the page is there are not all lost: some move the window's keyboard
    focus in ways that depend on how far the page has come. So no key goes out before the page
    shows. Then, since an answer (the desktop's handler writing its log) can come long after its
    key on a loaded machine, when more keys have gone out, nothing here decides by time:

    - The probe Shift+Tab, Return, Tab goes from "nothing" (where a fresh page leaves the keyboard)
      back to the last element, presses it and goes on past the end to "nothing" again. Before the
      page's script runs it presses nothing that acts; after, "Contact" answers with its mail link.
      Probes that land late change nothing.
    - Then Shift+Tab, Shift+Tab, Return, Tab: "Help" answers with its web link, which no probe
      gives, and the keyboard stays on "Contact". Keys keep their order, so once that answer is
      there every earlier key has been handled.
    """
    wait_for(lambda: shows_something(window), timeout, 'the page to show')
    seen = len(sandbox.handled())

    def contact_answered():
        press(window, 'shift+Tab', 'Return', 'Tab')
        try:
            # Only paces the probes: one more probe does no harm.
            return wait_for(lambda: CONTACT_LINK in sandbox.handled()[seen:], 2)
        except AssertionError:
            return False

    wait_for(contact_answered, timeout, 'the page to take keys')
    asked = len(sandbox.handled())
    press(window, 'shift+Tab', 'shift+Tab', 'Return', 'Tab')
    wait_for(lambda: HELP_LINK in sandbox.handled()[asked:], timeout, 'the keyboard to reach the page\'s last link')


def restore_dialog(sandbox, process, window):
    """Opens the restore dialog from the page's data block; gives the dialog's window."""
    keyboard_to_last_link(sandbox, window)
    # Help, then "Restore a backup…", then "Choose a backup…" in the page's question before it.
    press(window, 'shift+Tab', 'shift+Tab', 'Return', 'Return')
    return wait_window(process, '^Open$')


def export_csv_dialog(process, window, title='^Save$'):
    """Starts the page's CSV export from its "Export & import" menu; gives the save dialog's window
    (its title in the page's language)."""
    # From the search field back over Help and Settings to the menu button, which opens the menu
    # with its first entry, "CSV file", under the keyboard.
    press(window, 'slash', 'shift+Tab', 'shift+Tab', 'shift+Tab', 'Return', 'Return')
    return wait_window(process, title)


def add_item(window, name):
    """Adds an item with only a name through the page's "n" shortcut and its item form."""
    press(window, 'n')
    type_text(window, name)
    press(window, 'Return')
