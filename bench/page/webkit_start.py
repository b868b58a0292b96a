#!/usr/bin/python3
"""WebKitGTK's web view opening the page with 100,000 items against an empty ledger: from the
load to the first frame that shows the list (the page's performance mark), with the start-up
script (seed, version, stand-in host, bridge) handed over as a user script at document start
instead of inside the page's HTML. Rounds alternate between the two.

    /usr/bin/python3 bench/page/webkit_start.py PAGE.html SMALL.js LARGE.js ROUNDS

Prints one JSON object: { "empty": [seconds...], "large": [seconds...] }.
"""

import json
import sys
import time

import gi
gi.require_version('Gtk', '3.0')
gi.require_version('WebKit2', '4.1')
from gi.repository import GLib, Gtk, WebKit2  # noqa: E402

MARK = """const m = performance.getEntriesByName('zephrel-first-rows')[0];
return m ? performance.timeOrigin + m.startTime : 0;"""


def once(page, script_text):
    content = WebKit2.UserContentManager()
    content.add_script(WebKit2.UserScript.new(script_text, WebKit2.UserContentInjectedFrames.TOP_FRAME,
                                              WebKit2.UserScriptInjectionTime.START, None, None))
    view = WebKit2.WebView(web_context=WebKit2.WebContext.new_ephemeral(), user_content_manager=content)
    window = Gtk.Window()
    window.set_default_size(1180, 860)
    window.add(view)
    window.show_all()
    result = {}

    def poll():
        def finished(v, res):
            value = v.call_async_javascript_function_finish(res).to_double()
            if value > 0:
                result['painted'] = value / 1000
                Gtk.main_quit()
            else:
                GLib.timeout_add(20, poll)
        view.call_async_javascript_function(MARK, -1, None, None, None, None, finished)
        return False

    started = time.time()
    view.load_uri('file://' + page)
    GLib.timeout_add(20, poll)
    Gtk.main()
    window.destroy()
    return result['painted'] - started


def main():
    page, small, large, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    texts = {'empty': open(small, encoding='utf-8').read(), 'large': open(large, encoding='utf-8').read()}
    out = {'empty': [], 'large': []}
    for r in range(-1, rounds):
        for side in ('empty', 'large'):
            seconds = once(page, texts[side])
            if r >= 0:
                out[side].append(seconds)
    print(json.dumps(out), flush=True)


if __name__ == '__main__':
    main()
