"""The desktop entry, the AppStream metainfo and the manual pages, as installed."""

import configparser
import os
import subprocess
import unittest
import xml.etree.ElementTree as ET

from installed import env_path, run, tool

XML_LANG = '{http://www.w3.org/XML/1998/namespace}lang'


class DesktopFilesTest(unittest.TestCase):

    def setUp(self):
        self.source = env_path('ZEPHREL_SOURCE_DIR')
        self.data = env_path('ZEPHREL_DATA_BUILD_DIR')
        self.version = os.environ['ZEPHREL_VERSION']

    def test_desktop_entry_is_valid_and_names_the_window(self):
        entry_file = self.source / 'data' / 'zephrel.desktop'
        done = run(self, [tool('DESKTOP_FILE_VALIDATE'), entry_file])
        self.assertEqual(done.stdout + done.stderr, '')

        parser = configparser.ConfigParser(interpolation=None)
        parser.optionxform = str
        parser.read(entry_file, encoding='utf-8')
        entry = parser['Desktop Entry']
        # What the program sets on its window (WM_CLASS "zephrel", "Zephrel"; icon "zephrel").
        self.assertEqual(entry['StartupWMClass'], 'Zephrel')
        self.assertEqual(entry['Icon'], 'zephrel')
        self.assertEqual(entry['Exec'], 'zephrel')
        self.assertEqual(entry['Name'], 'Zephrel')
        for key in ['Name[ja]', 'Comment', 'Comment[ja]']:
            self.assertTrue(entry.get(key), key)
        self.assertIn('Office', entry['Categories'].split(';'))

    def test_metainfo_is_valid_and_carries_this_version(self):
        app_id = os.environ['ZEPHREL_APP_ID']
        metainfo = self.data / f'{app_id}.metainfo.xml'
        run(self, [tool('APPSTREAMCLI'), 'validate', '--no-net', '--pedantic', metainfo])

        root = ET.parse(metainfo).getroot()
        self.assertEqual(root.findtext('id'), app_id)
        self.assertEqual(root.find('launchable').text, f'{app_id}.desktop')
        self.assertTrue(root.findtext('project_license'))
        self.assertEqual([r.get('version') for r in root.iter('release')], [self.version])
        for shot in root.iter('screenshot'):
            langs = sorted(c.get(XML_LANG, 'en') for c in shot.findall('caption'))
            self.assertEqual(langs, ['en', 'ja'])

    def test_manual_pages_format_cleanly(self):
        # Each page names what a user meets: every variable read and every file the program leaves.
        named = {
            'zephrel': ['ZEPHREL_HOME', 'APPDATA', 'XDG_DATA_HOME', 'ZEPHREL_SELFTEST', 'data.json',
                        'Zephrel_data_YYYY-MM-DD.json', 'before_restore_YYYYmmdd_HHMMSS.json',
                        'unreadable_data_YYYYmmdd_HHMMSS.json', 'app/index.html', 'webview/'],
            'zephrel-records': ['check', 'seed'],
        }
        for page in ['zephrel', 'zephrel-records']:
            with self.subTest(page):
                path = self.data / 'man' / f'{page}.1.gz'
                env = dict(os.environ, MANWIDTH='80', LC_ALL='C.UTF-8')
                done = subprocess.run(['man', '--warnings', '-E', 'UTF-8', '-l', str(path)], capture_output=True,
                                      text=True, env=env, timeout=60)
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stderr, '')
                self.assertIn(f'Zephrel {self.version}', done.stdout)
                self.assertIn('--version', done.stdout)
                for text in named[page]:
                    self.assertIn(text, done.stdout)


if __name__ == '__main__':
    unittest.main()
