"""The Debian package made by cpack: its control data, its files, and binaries without symbols."""

import os
import re
import subprocess
import unittest

from installed import env_path, env_text, run, temp_folder, tool


def control_fields(text):
    fields = {}
    for line in text.splitlines():
        match = re.match(r'^ ([A-Za-z-]+): (.*)$', line)
        if match:
            fields[match.group(1)] = match.group(2)
    return fields


def alternatives(relation):
    """'a (>= 1), b | c' -> [{'a'}, {'b', 'c'}]: the package names of each dependency."""
    return [{re.sub(r'\s*\(.*\)', '', name).strip() for name in item.split('|')} for item in relation.split(',')]


class DebianPackageTest(unittest.TestCase):

    def test_package_control_data_and_files(self):
        out = temp_folder(self)
        build = env_path('ZEPHREL_BUILD_DIR')
        run(self, [env_text('CPACK_COMMAND'), '-G', 'DEB', '--config', build / 'CPackConfig.cmake', '-B', out],
            cwd=build)
        packages = sorted(out.glob('zephrel_*.deb'))
        self.assertEqual(len(packages), 1, sorted(p.name for p in out.iterdir()))
        deb = packages[0]
        version = os.environ['ZEPHREL_VERSION']
        self.assertTrue(deb.name.startswith(f'zephrel_{version}'), deb.name)

        info = control_fields(run(self, ['dpkg-deb', '-I', deb]).stdout)
        self.assertEqual(info['Package'], 'zephrel')
        self.assertEqual(info['Version'], version)
        depends = alternatives(info['Depends'])
        for library in ['libwebkit2gtk-4.1-0', 'libgtk-3-0', 'libglib2.0-0', 'libc6', 'libstdc++6']:
            self.assertIn({library}, depends, info['Depends'])
        self.assertEqual(alternatives(info['Recommends']), [{'fonts-noto-cjk', 'fonts-vlgothic'}, {'xdg-utils'}])

        listing = run(self, ['dpkg-deb', '-c', deb]).stdout
        files = {line.split()[-1] for line in listing.splitlines()}
        for path in ['./usr/bin/zephrel', './usr/bin/zephrel-records', './usr/share/zephrel/zephrel.html',
                     './usr/share/zephrel/bridge.js', f'./usr/share/applications/{os.environ["ZEPHREL_APP_ID"]}.desktop',
                     './usr/share/icons/hicolor/scalable/apps/zephrel.svg',
                     './usr/share/icons/hicolor/256x256/apps/zephrel.png', './usr/share/man/man1/zephrel.1.gz',
                     './usr/share/doc/zephrel/copyright', './usr/share/doc/zephrel/changelog.gz',
                     f'./usr/share/metainfo/{os.environ["ZEPHREL_APP_ID"]}.metainfo.xml']:
            self.assertIn(path, files)

        # Debian's own checks, pedantic ones included: nothing worse than a note may remain.
        checked = subprocess.run([tool('LINTIAN'), '--pedantic', '--tag-display-limit', '0', str(deb)],
                                 capture_output=True, text=True, timeout=600)
        findings = [line for line in checked.stdout.splitlines() if re.match(r'^[EW]: ', line)]
        self.assertEqual(findings, [], checked.stdout + checked.stderr)

        unpacked = out / 'unpacked'
        run(self, ['dpkg-deb', '-x', deb, unpacked])
        for program in ['zephrel', 'zephrel-records']:
            with self.subTest(program):
                sections = run(self, ['readelf', '-S', '-W', unpacked / 'usr' / 'bin' / program]).stdout
                self.assertNotIn('.symtab', sections)
                self.assertNotIn('.debug_info', sections)
                # Built with Debian's hardening: position-independent, relocations read-only and
                # bound at start (the fortified calls and the stack protector are lintian's).
                binary = unpacked / 'usr' / 'bin' / program
                self.assertIn('Position-Independent Executable', run(self, ['readelf', '-h', binary]).stdout)
                self.assertIn('GNU_RELRO', run(self, ['readelf', '-l', '-W', binary]).stdout)
                self.assertIn('BIND_NOW', run(self, ['readelf', '-d', '-W', binary]).stdout)
                done = subprocess.run([str(unpacked / 'usr' / 'bin' / program), '--version'], capture_output=True,
                                      text=True, timeout=30)
                self.assertEqual((done.returncode, done.stdout), (0, f'{program} {version}\n'))


if __name__ == '__main__':
    unittest.main()
