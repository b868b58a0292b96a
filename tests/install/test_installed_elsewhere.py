"""An install with its own data folder layout, moved to another prefix, still finds its resources.

The way from the installed program to its resources is fixed when the build is configured (from
CMAKE_INSTALL_BINDIR and CMAKE_INSTALL_DATADIR), so this configures and builds a tree of its own.
"""

import json
import os
import shutil
import subprocess
import unittest

from installed import env_path, env_text, quiet_desktop_env, run, temp_folder

PREFIX = 'opt/zephrel'


def games_tree():
    # Beside the main build folder, at the same depth: with ccache (scripts/build.sh sets it up so)
    # every source compiled alike there is taken from the cache, and only the program's entry,
    # which holds the way to the resources, is compiled again.
    build = env_path('ZEPHREL_BUILD_DIR')
    return build.parent / f'{build.name}-install-games'


class GamesTreeBuild(unittest.TestCase):
    """Configures and builds the tree (a ctest fixture of its own, so that the build does not hold
    the lock port that the run below needs): what an install takes and nothing else, without tests
    or benchmarks. It also shows that the program builds without the test packages' tools."""

    def test_configure_and_build_without_tests(self):
        configure = [env_text('CMAKE_COMMAND'), '-S', env_path('ZEPHREL_SOURCE_DIR'), '-B', games_tree(),
                     '-DCMAKE_BUILD_TYPE=RelWithDebInfo', '-DBUILD_TESTING=OFF', '-DZEPHREL_BUILD_BENCH=OFF',
                     f'-DCMAKE_INSTALL_PREFIX=/{PREFIX}', '-DCMAKE_INSTALL_DATADIR=share/games']
        launcher = os.environ.get('ZEPHREL_CXX_LAUNCHER')
        if launcher:
            configure.append(f'-DCMAKE_CXX_COMPILER_LAUNCHER={launcher}')
        run(self, configure)
        cache = dict(os.environ, CCACHE_BASEDIR=env_text('ZEPHREL_SOURCE_DIR'), CCACHE_NOHASHDIR='true')
        run(self, [env_text('CMAKE_COMMAND'), '--build', games_tree(), '-j', '2'], timeout=1800, env=cache)


class InstalledElsewhereTest(unittest.TestCase):

    def test_games_data_folder_in_a_moved_prefix(self):
        root = temp_folder(self)
        stage = root / 'stage'
        run(self, [env_text('CMAKE_COMMAND'), '--install', games_tree()], env=dict(os.environ, DESTDIR=str(stage)))

        installed = stage / PREFIX
        for path in ['bin/zephrel', 'bin/zephrel-records', 'share/games/zephrel/zephrel.html',
                     'share/games/zephrel/bridge.js', f'share/applications/{os.environ["ZEPHREL_APP_ID"]}.desktop',
                     'share/icons/hicolor/scalable/apps/zephrel.svg', 'share/icons/hicolor/48x48/apps/zephrel.png',
                     'share/man/man1/zephrel.1.gz', 'share/man/man1/zephrel-records.1.gz',
                     f'share/metainfo/{os.environ["ZEPHREL_APP_ID"]}.metainfo.xml']:
            self.assertTrue((installed / path).is_file(), path)
        self.assertFalse((installed / 'share' / 'zephrel').exists())

        # Moved as a whole: nothing in it may point back to where it was installed.
        moved = root / 'elsewhere' / 'zephrel'
        moved.parent.mkdir()
        shutil.move(installed, moved)
        home = root / 'home'
        # The self-test's fixed waits can pass before a sound page is ready on a loaded machine
        # ("no result"): such a run is undone and made once more; a second one stands.
        for attempt in (1, 2):
            shutil.rmtree(home, ignore_errors=True)
            done = subprocess.run([str(moved / 'bin' / 'zephrel')], capture_output=True, text=True, timeout=120,
                                  cwd=root, env=quiet_desktop_env(ZEPHREL_HOME=str(home), ZEPHREL_SELFTEST='write'))
            self.assertEqual(done.returncode, 0, done.stderr)
            if (home / 'selftest_write.json').read_bytes() != b'{"error": "no result"}':
                break
        result = json.loads((home / 'selftest_write.json').read_text(encoding='utf-8'))
        self.assertIs(result.get('native'), True, result)
        self.assertRegex(result.get('count', ''), r'^\D*1\D*$', result)
        self.assertIn('Exe test item', (home / 'data.json').read_text(encoding='utf-8'))


if __name__ == '__main__':
    unittest.main()
