#!/usr/bin/env python3
"""Fails when a reader of outside input listed in fuzz/README.md has no fuzz target, when a
target named there does not exist or does not call the function it is said to reach the reader
through, or when a listed reader is no longer defined anywhere in the program.

Usage: check_fuzz_readers.py ROOT
"""
import os
import re
import sys

ROW = re.compile(r'^\|\s*`(?P<reader>\w+)`\s*\|[^|]*\|\s*(?P<target>[^|]*?)\s*\|\s*(?P<through>[^|]*?)\s*\|\s*$')
SOURCE_FOLDERS = ('color', 'controls', 'display', 'files', 'foundation', 'framework', 'image', 'masks',
                  'platform', 'print', 'profiles', 'raw', 'scripts', 'shell', 'tools', 'transformations')


def read(path):
    with open(path, encoding='utf-8') as f:
        return f.read()


def program_sources(root):
    for folder in SOURCE_FOLDERS:
        for base, _, names in os.walk(os.path.join(root, folder)):
            for name in names:
                if name.endswith(('.cpp', '.h')):
                    yield read(os.path.join(base, name))


def main():
    if len(sys.argv) != 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = sys.argv[1]
    rows = []
    for number, line in enumerate(read(os.path.join(root, 'fuzz', 'README.md')).splitlines(), 1):
        m = ROW.match(line)
        if m:
            rows.append((number, m['reader'], m['target'], m['through'] or m['reader']))
    faults = []
    if not rows:
        faults.append('fuzz/README.md: no table of readers')
    code = '\n'.join(program_sources(root))
    for number, reader, target, through in rows:
        where = f'fuzz/README.md:{number}: {reader}'
        if not target:
            faults.append(f'{where}: no fuzz target')
            continue
        path = os.path.join(root, 'fuzz', target + '.cpp')
        if not re.fullmatch(r'fuzz_\w+', target) or not os.path.isfile(path):
            faults.append(f'{where}: no target fuzz/{target}.cpp')
            continue
        text = read(path)
        # The shared helper of the codec targets counts as the target's own code.
        for header in re.findall(r'#include "(fuzz/[\w.]+\.h)"', text):
            text += read(os.path.join(root, header))
        if not re.search(r'\b' + re.escape(through) + r'\s*\(', text):
            faults.append(f'{where}: {target} does not call {through}')
        # A definition: the name followed by its parameters and, after them, a body.
        if not re.search(r'\b' + re.escape(reader) + r'\s*\([^;{]*\)[^;{]*\{', code):
            faults.append(f'{where}: not defined in the program')
    for fault in faults:
        print(fault, file=sys.stderr)
    return 1 if faults else 0


if __name__ == '__main__':
    sys.exit(main())
