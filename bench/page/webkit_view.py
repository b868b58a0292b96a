#!/usr/bin/python3
"""The page's actions in WebKitGTK's web view (the engine of the real window), through
PyGObject: the small and the large page in two windows of one process, rounds alternating.

    /usr/bin/python3 bench/page/webkit_view.py SMALL.html LARGE.html ROUNDS ACTIONS_JSON

Needs a display. Prints one JSON object: { action: { small: [ms...], large: [ms...] }, ... }.
"""

import json
import os
import sys

import gi
gi.require_version('Gtk', '3.0')
gi.require_version('WebKit2', '4.1')
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    small, large, rounds, actions = sys.argv[1], sys.argv[2], int(sys.argv[3]), json.loads(sys.argv[4])
    driver = open(os.path.join(HERE, 'driver.js'), encoding='utf-8').read()
    longest = open(os.path.join(HERE, 'longest.js'), encoding='utf-8').read()
    context = WebKit2.WebContext.new_ephemeral()
    views = {}
    loaded = set()
    # Side by side on the bench's wide screen: a window hidden behind another gets no frames.
    for place, (side, path) in enumerate((('small', small), ('large', large))):
        settings = WebKit2.Settings()
        settings.set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)
        view = WebKit2.WebView(web_context=context, settings=settings)
        window = Gtk.Window()
        window.set_default_size(1180, 860)
        window.add(view)
        window.move(place * 1200, 0)
        window.show_all()

        def on_load(v, event, side=side):
            if event == WebKit2.LoadEvent.FINISHED:
                loaded.add(side)
        view.connect('load-changed', on_load)
        view.load_uri('file://' + os.path.abspath(path))
        views[side] = view

    out = {}
    plan = []
    for r in range(-1, rounds):
        for action in actions:
            for side in ('small', 'large'):
                if action == 'keystroke':
                    plan.append((r, 'prepare-keystroke', side, None))
                plan.append((r, action, side, driver))
        for side in ('small', 'large'):
            plan.append((r, 'longest', side, longest))
    failure = []

    def call(body, view, done):
        def finished(v, result):
            try:
                value = v.call_async_javascript_function_finish(result)
                done(value.to_double())
            except GLib.Error as e:
                failure.append(str(e))
                Gtk.main_quit()
        view.call_async_javascript_function(body, -1, None, None, None, None, finished)

    def step(i):
        if i == len(plan):
            Gtk.main_quit()
            return
        r, action, side, source = plan[i]
        if action == 'longest':
            body = f'return await ({source})();'
        else:
            body = f'return await ({driver})({json.dumps(action)});'

        def done(ms):
            if r >= 0 and action != 'prepare-keystroke':
                out.setdefault(action, {'small': [], 'large': []})[side].append(ms)
            GLib.idle_add(lambda: step(i + 1) and False)
        call(body, views[side], done)

    def wait_loaded():
        if len(loaded) < 2:
            return True
        # The index's jobs and the first save's texts are done before anything is timed.
        GLib.timeout_add(6000, lambda: step(0) and False)
        return False
    GLib.timeout_add(200, wait_loaded)
    Gtk.main()
    if failure:
        sys.exit('webkit_view.py: ' + failure[0])
    print(json.dumps(out), flush=True)


if __name__ == '__main__':
    main()
