#!/usr/bin/python3
"""WebKitGTK's web view opening the page with 100,000 items against an empty ledger: from the
load to the first frame that shows the list (the page's performance mark), with the start-up
script (seed, version, stand-in host, bridge) handed over as a user script at document start
instead of inside the page's HTML. Rounds alternate between the two.

    /usr/bin/python3 bench/page/webkit_start.py PAGE.html SMALL.js LARGE.js ROUNDS

Prints one JSON object: { "empty": [seconds...], "large": [seconds...], "pss_empty": [kB...],
"pss_large": [kB...] }, the web process's proportional set size taken SETTLE seconds after the
first rows.
"""

import json
import os
import sys
import time

SETTLE = 8


def web_process_pss_kb():
    """The PSS of this process's WebKit web processes (one view lives at a time)."""
    children = {}
    for name in os.listdir('/proc'):
        if not name.isdigit():
            continue
        try:
            stat = open(f'/proc/{name}/stat').read()
        except OSError:
            continue
        children.setdefault(int(stat[stat.rindex(')') + 2:].split()[1]), []).append(int(name))
    total, todo = 0, [os.getpid()]
    while todo:
        for child in children.get(todo.pop(), []):
            todo.append(child)
            try:
                if not open(f'/proc/{child}/comm').read().startswith('WebKitWebProces'):
                    continue
                for line in open(f'/proc/{child}/smaps_rollup'):
                    if line.startswith('Pss:'):
                        total += int(line.split()[1])
            except OSError:
                pass
    return total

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

                def measure():
                    result['pss'] = web_process_pss_kb()
                    Gtk.main_quit()
                    return False
                GLib.timeout_add(SETTLE * 1000, measure)
            else:
                GLib.timeout_add(20, poll)
        view.call_async_javascript_function(MARK, -1, None, None, None, None, finished)
        return False

    started = time.time()
    view.load_uri('file://' + page)
    GLib.timeout_add(20, poll)
    Gtk.main()
    view.terminate_web_process()
    window.destroy()
    return result['painted'] - started, result['pss']


def main():
    page, small, large, rounds = sys.argv[1], sys.argv[2], sys.argv[3], int(sys.argv[4])
    texts = {'empty': open(small, encoding='utf-8').read(), 'large': open(large, encoding='utf-8').read()}
    out = {'empty': [], 'large': [], 'pss_empty': [], 'pss_large': []}
    for r in range(-1, rounds):
        for side in ('empty', 'large'):
            seconds, pss = once(page, texts[side])
            if r >= 0:
                out[side].append(seconds)
                out[f'pss_{side}'].append(pss)
    print(json.dumps(out), flush=True)


if __name__ == '__main__':
    main()
