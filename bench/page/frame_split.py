#!/usr/bin/python3
"""Where one action's frame goes in WebKitGTK (the real window's engine and settings), at 10 and
100,000 items: the page's handler (script, with any layout it forces), the style and layout it
leaves for the frame, and the frame's own rendering update (painting, in software without
accelerated compositing), each the median of some rounds.

    python3 bench/page/frame_split.py BUILD_DIR [--rounds N] [--items N,N] [--also OTHER_BUILD_DIR]
                                      [--css RULES] [--try RULES]...

The page is taken from BUILD_DIR/src/app (a CMake build) or BUILD_DIR/resources (where
node resources/build.mjs BUILD_DIR/resources puts it).
The floor's trivial page (bench/screen/floor.py) is timed too, for a change of its table.
SPLIT_ACTIONS=a,b,... in the environment picks the actions. --also times a second build's page in the same rounds;
--css adds rules to the page's sheet first (to try a change of style without building); each
--try adds one more window of the first build with those rules, in the same rounds.

Needs Xvfb and PyGObject with WebKit2 4.1 (runs itself under xvfb-run). The action is the
page's own event, dispatched from script: the key's and the picture's way between the X server,
the window and the web process is not in these figures (bench/bench_screen.py has the whole).
"""

import json
import os
import statistics
import subprocess
import sys
import tempfile
from pathlib import Path

HERE = Path(__file__).resolve().parent
sys.path.insert(0, str(HERE.parent))

SPLIT = r"""
async (action, css) => {
  const $ = (s) => document.querySelector(s);
  if (css && !window.__splitCss) {
    // Rules tried on the page (--css): added to its own sheet, as its policy allows.
    window.__splitCss = true;
    const sheet = document.styleSheets[0];
    for (const rule of css.split('}').filter((r) => r.trim())) sheet.insertRule(`${rule}}`, sheet.cssRules.length);
  }
  const fire = (el, type) => el.dispatchEvent(new Event(type, { bubbles: true }));
  const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));
  if (window.zephrelBridge) await window.zephrelBridge.flush();
  await pause(300);
  await new Promise((resolve) => requestAnimationFrame(() => setTimeout(resolve, 0)));
  const type = (text) => () => { $('#q').value = text; fire($('#q'), 'input'); };
  // The bare page of bench/screen/floor.py: every action types into its box.
  if (!$('#rows')) action = 'keystroke';
  const actions = {
    keystroke: type('n'),
    second: type('n1'),
    back: type('n'),
    clear: type(''),
    filter: () => {
      const s = $('#fCat');
      if (s.options.length < 2) throw new Error(`the category filter offers ${s.options.length} values`);
      s.value = s.value === '' ? s.options[1].value : '';
      fire(s, 'change');
    },
    plus: () => $('#rows tr[data-id] [data-act="more"]').click(),
    sort: () => { const s = $('#sortSel'); s.value = s.value === 'name:asc' ? 'name:desc' : 'name:asc'; fire(s, 'change'); },
    end: () => { window.scrollTo(0, document.documentElement.scrollHeight); },
    home: () => { window.scrollTo(0, 0); },
    // One figure of the summary changed: a frame of the smallest change the page makes.
    tiny: () => {
      const el = $('#sCount');
      el.textContent = el.textContent.endsWith('1') ? el.textContent.slice(0, -1) : `${el.textContent}1`;
    },
  };
  window.__marks = {};
  const t0 = performance.now();
  actions[action]();
  const t1 = performance.now();
  document.documentElement.getBoundingClientRect();
  const t2 = performance.now();
  let t3 = 0;
  let t4 = 0;
  await new Promise((resolve) => requestAnimationFrame(() => {
    t3 = performance.now();
    setTimeout(() => { t4 = performance.now(); resolve(); }, 0);
  }));
  // A build timed inside (marks of its own steps in window.__marks, milliseconds) says more.
  return JSON.stringify([t1 - t0, t2 - t1, t4 - t3, window.__marks || {}]);
}
"""

ACTIONS = ['tiny', 'keystroke', 'second', 'back', 'clear', 'filter', 'filter', 'plus', 'sort', 'sort', 'end', 'home']
if os.environ.get('SPLIT_ACTIONS'):
    ACTIONS = os.environ['SPLIT_ACTIONS'].split(',')


def inside():
    if os.environ.get('ZEPHREL_SPLIT_INSIDE') == '1':
        return
    env = dict(os.environ, ZEPHREL_SPLIT_INSIDE='1', DBUS_SESSION_BUS_ADDRESS='disabled:',
               GSETTINGS_BACKEND='memory', NO_AT_BRIDGE='1')
    done = subprocess.run(['xvfb-run', '-a', '-s', '-screen 0 6100x1000x24 -noreset', '/usr/bin/python3', *sys.argv], env=env)
    sys.exit(done.returncode)


def main():
    inside()
    import gi
    gi.require_version('Gtk', '3.0')
    gi.require_version('WebKit2', '4.1')
    from gi.repository import GLib, Gtk, WebKit2
    import bench_page
    import bench_screen
    import ledgers

    args = sys.argv[1:]
    build = Path(args[0])
    rounds = int(args[args.index('--rounds') + 1]) if '--rounds' in args else 7
    css = args[args.index('--css') + 1] if '--css' in args else ''
    sizes = [int(n) for n in (args[args.index('--items') + 1] if '--items' in args else '10,100000').split(',')]
    builds = [('', build)] + ([(' also', Path(args[args.index('--also') + 1]))] if '--also' in args else [])
    folder = tempfile.TemporaryDirectory(prefix='zephrel-split-')
    root = Path(folder.name)
    context = WebKit2.WebContext.new_ephemeral()
    views = {}
    loaded = set()
    sys.path.insert(0, str(HERE.parent / 'screen'))
    import floor
    # --try 'RULES': the first build's page once more with RULES added to its sheet (repeatable).
    tries = [args[i + 1] for i, a in enumerate(args) if a == '--try']
    styles = {}
    targets = [('floor', None, 0)] + [(f'{n} items{tag}', b, n) for n in sizes for tag, b in builds]
    for k, rules in enumerate(tries):
        for n in sizes:
            targets.append((f'{n} items try{k + 1}', build, n))
            styles[f'{n} items try{k + 1}'] = rules
    for place, (name, where, n) in enumerate(targets):
        settings = WebKit2.Settings()
        settings.set_hardware_acceleration_policy(WebKit2.HardwareAccelerationPolicy.NEVER)
        view = WebKit2.WebView(web_context=context, settings=settings)
        window = Gtk.Window()
        window.set_default_size(1180, 860)
        window.add(view)
        window.move(place * 1200, 0)
        window.show_all()
        view.connect('load-changed', lambda v, event, name=name: event == WebKit2.LoadEvent.FINISHED and loaded.add(name))
        views[name] = view
        if where is None:
            view.load_html(floor.PAGE, 'file:///floor.html')
            continue
        # A CMake build keeps the page beside the program; node resources/build.mjs DIR/resources also serves.
        source = where / 'src' / 'app' if (where / 'src' / 'app' / 'zephrel.html').exists() else where / 'resources'
        page = (source / 'zephrel.html').read_text(encoding='utf-8')
        bridge = (source / 'bridge.js').read_text(encoding='utf-8')
        record = bench_screen.english(ledgers.ledger('string', items=n))
        path = bench_page.assembled(page, bridge, record.decode(), root / f'{place}.html')
        # In one piece, as the program hands its page over (a large inline seed read from a file
        # URI in pieces takes minutes).
        view.load_bytes(GLib.Bytes.new(path.read_bytes()), 'text/html', 'UTF-8', path.as_uri())

    # Rounds interleaved: every window takes each action in turn, under the same load.
    plan = [(r, action, name) for r in range(-1, rounds) for action in ACTIONS for name, where, _ in targets
            if where is not None or action == 'tiny']
    out = {name: {} for name, _, _ in targets}
    failure = []

    def step(i):
        if i == len(plan):
            Gtk.main_quit()
            return
        r, action, n = plan[i]

        def finished(v, result):
            try:
                parts = json.loads(v.call_async_javascript_function_finish(result).to_string())
            except GLib.Error as e:
                failure.append(f'{n} {action}: {e}')
                Gtk.main_quit()
                return
            if r >= 0:
                out[n].setdefault(action, []).append(parts)
            GLib.idle_add(lambda: step(i + 1) and False)
        views[n].call_async_javascript_function(f'return await ({SPLIT})({json.dumps(action)}, {json.dumps(styles.get(n, css))});', -1, None, None, None, None, finished)

    def wait_loaded():
        if len(loaded) < len(targets):
            return True
        GLib.timeout_add(8000, lambda: step(0) and False)
        return False
    GLib.timeout_add(200, wait_loaded)
    Gtk.main()
    if failure:
        sys.exit('frame_split.py: ' + failure[0])
    for k, rules in enumerate(tries):
        print(f'try{k + 1}: {rules}')
    print(f'load average {os.getloadavg()[0]:.1f}; medians in ms: handler (script and the layout it forces) / '
          'style and layout left / the frame (paint)')
    for name, _, _ in targets:
        for action, samples in out[name].items():
            med = [statistics.median(s[k] for s in samples) for k in range(3)]
            marks = sorted({k for s in samples for k in s[3]})
            inner = ' '.join(f'{k} {statistics.median(s[3].get(k, 0) for s in samples):.1f}' for k in marks)
            print(f'{name:<18} {action:<10} {med[0]:7.1f} {med[1]:7.1f} {med[2]:7.1f}   total {sum(med):7.1f}  {inner}')


if __name__ == '__main__':
    main()
