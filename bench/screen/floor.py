#!/usr/bin/python3
"""The floor for bench_screen.py: a bare WebKitGTK window (accelerated compositing never, as the
program sets it) with a trivial page whose search box and buttons rewrite 30 table cells.

    /usr/bin/python3 bench/screen/floor.py [--compositing]
"""

import sys

import gi
gi.require_version('Gtk', '3.0')
gi.require_version('WebKit2', '4.1')
from gi.repository import Gtk, WebKit2  # noqa: E402

PAGE = """<!doctype html><html><head><meta charset="utf-8"><title>floor</title>
<style>body{font:14px sans-serif;margin:16px} td{padding:4px 8px;border-bottom:1px solid #ddd}
input{width:600px;font:inherit;padding:6px} button{font:inherit;padding:6px 12px}</style></head>
<body><input id="q" autofocus> <button id="b">+</button><table id="t"></table>
<script>
const t = document.getElementById('t');
const cells = [];
for (let r = 0; r < 10; r += 1) { const tr = t.insertRow(); for (let c = 0; c < 3; c += 1) cells.push(tr.insertCell()); }
let n = 0;
function fill(text) { n += 1; cells.forEach((td, i) => { td.textContent = text + ' ' + (i * 7 + n); }); }
fill('');
document.getElementById('q').addEventListener('input', (e) => fill(e.target.value));
document.getElementById('b').addEventListener('click', () => fill('clicked'));
</script></body></html>"""


def main():
    settings = WebKit2.Settings()
    if '--compositing' not in sys.argv:
        settings.set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)
    view = WebKit2.WebView(settings=settings)
    window = Gtk.Window(title='Zephrel floor')
    window.set_default_size(1180, 860)
    window.add(view)
    window.connect('destroy', Gtk.main_quit)
    window.show_all()
    view.load_html(PAGE, 'file:///floor.html')
    Gtk.main()


if __name__ == '__main__':
    main()
