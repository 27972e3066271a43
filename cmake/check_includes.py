#!/usr/bin/env python3
"""Compiles every source of a tree on its own, and every header alone, with -fsyntax-only.

The test trees build from unity sources, where a file that leaves out a header it uses still
compiles when a neighbour in the same unity source includes it; a build file by file, as the
README's run command and every packager makes, then fails.  This check takes the compile commands
of a tree configured without unity sources and fails on such a file or header.

Usage: check_includes.py SOURCE_DIR BUILD_DIR [JOBS] [--all] [--headers] [--nice-while FILE]

By default it checks the program's sources, which the README's run command compiles one by one;
--all checks the tests', the fuzz targets' and the benchmarks' too, those the tree configures;
--headers also parses each header alone, which costs nearly as much again and guards no build.

Each file is parsed with a precompiled header of the standard headers most files read (and, for
the tests, GoogleTest's), which halves the cost.  A missing project header is caught exactly; a
missing standard header that the precompiled one holds is not (the test trees' own precompiled
headers hold the same).  Of the warnings, only those a unity source hides are checked (clang
gives them for the file compiled, not for the files it includes); the rest are left to the builds.  While FILE exists the compiles run at
the lowest priority, so that the check takes only what the tests beside it leave.
"""
import concurrent.futures
import json
import os
import re
import shlex
import subprocess
import sys
import tempfile
import time

# The standard headers of the test trees' precompiled header (cmake/build_speed.cmake).
STANDARD = ['algorithm', 'atomic', 'cmath', 'cstddef', 'cstdint', 'cstdio', 'cstdlib', 'cstring', 'memory',
            'mutex', 'string', 'string_view', 'thread', 'vector']
TESTS = ['gtest/gtest.h', 'gmock/gmock.h']
# The program's folders; --all adds those of the tests, the fuzz targets and the benchmarks.
PROGRAM = ['platform', 'foundation', 'image', 'framework', 'color', 'display', 'files', 'raw', 'controls', 'masks',
           'print', 'profiles', 'transformations', 'tools', 'scripts', 'shell']
OTHERS = ['tests', 'fuzz', 'bench']
# Warnings that clang gives only for the file it compiles, never for what that file includes: a
# unity source includes every file, so its build never shows them; here each file is compiled.
UNITY_HIDDEN = ['-Wno-everything', '-Werror=unused-const-variable', '-Werror=unused-function',
                '-Werror=unneeded-internal-declaration']


def flags_of(entry):
    """The compile command without its source, output and optimisation."""
    args = shlex.split(entry['command']) if 'command' in entry else list(entry['arguments'])
    flags, i = [], 0
    while i < len(args):
        a = args[i]
        if a in ('-o', '-MF', '-MT', '-MQ'):
            i += 2
            continue
        if a in ('-c', '-MD', '-MMD', entry['file']) or a.startswith('-flto') or a.startswith('-O'):
            i += 1
            continue
        flags.append(a)
        i += 1
    return flags


def pch_key(flags):
    """Flags that a precompiled header must share with the files that read it: all but the paths."""
    key, i = [], 0
    while i < len(flags):
        if flags[i] in ('-I', '-isystem'):
            i += 2
            continue
        if not flags[i].startswith('-I'):
            key.append(flags[i])
        i += 1
    return tuple(key)


def main():
    args = sys.argv[1:]
    folders = PROGRAM
    if '--all' in args:
        args.remove('--all')
        folders = PROGRAM + OTHERS
    with_headers = '--headers' in args
    if with_headers:
        args.remove('--headers')
    nice_file = None
    if '--nice-while' in args:
        at = args.index('--nice-while')
        nice_file = args[at + 1]
        del args[at:at + 2]
    source_dir = os.path.realpath(args[0])
    build_dir = os.path.realpath(args[1])
    jobs = int(args[2]) if len(args) > 2 else os.cpu_count()
    start = time.time()

    with open(os.path.join(build_dir, 'compile_commands.json')) as f:
        entries = json.load(f)
    # Each source of the project once, with its own flags.
    sources = {}
    for e in entries:
        path = os.path.realpath(os.path.join(e['directory'], e['file']))
        rel = os.path.relpath(path, source_dir)
        if rel.split(os.sep)[0] in folders and path not in sources:
            sources[path] = flags_of(e)

    # A header takes the flags of a source that includes it (a header of the benchmarks needs
    # OpenCV's path), else those of a source in its folder or the nearest folder above.
    include_line = re.compile(r'^\s*#\s*include\s*"([^"]+)"', re.M)
    includer = {}
    for path, flags in sources.items():
        with open(path, errors='replace') as f:
            for name in include_line.findall(f.read()):
                includer.setdefault(os.path.join(source_dir, name), flags)
    by_folder = {}
    for path, flags in sources.items():
        by_folder.setdefault(os.path.dirname(path), flags)
    headers = {}
    for folder in folders if with_headers else []:
        for dirpath, dirnames, filenames in os.walk(os.path.join(source_dir, folder)):
            dirnames.sort()
            for name in sorted(filenames):
                if not name.endswith('.h'):
                    continue
                path = os.path.join(dirpath, name)
                flags = includer.get(path)
                d = dirpath
                while flags is None and d.startswith(source_dir):
                    flags = by_folder.get(d)
                    d = os.path.dirname(d)
                if flags is not None:
                    headers[path] = flags

    def is_test(path):
        return os.path.relpath(path, source_dir).startswith('tests' + os.sep)

    work = tempfile.mkdtemp(prefix='lumora-includes-')
    # One precompiled header per set of flags.
    groups = {}
    for path, flags in list(sources.items()) + list(headers.items()):
        groups.setdefault((pch_key(flags), is_test(path)), flags)

    def priority():
        return ['nice', '-n', '19'] if nice_file and os.path.exists(nice_file) else []

    def run(command):
        done = subprocess.run(priority() + command, stdout=subprocess.PIPE, stderr=subprocess.STDOUT, text=True)
        return done.returncode, done.stdout

    pch = {}

    def build_pch(index, key, flags):
        text = os.path.join(work, f'pch{index}.h')
        with open(text, 'w') as f:
            for h in STANDARD + (TESTS if key[1] else []):
                f.write(f'#include <{h}>\n')
        status, output = run(flags + ['-x', 'c++-header', text, '-o', text + '.pch'])
        if status:
            sys.exit(f'includes: the precompiled header {text} did not build:\n{output}')
        pch[key] = ['-include-pch', text + '.pch', '-include', text]

    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        list(pool.map(lambda item: build_pch(item[0], *item[1]), enumerate(groups.items())))

    def check(item):
        path, flags, is_header = item
        key = (pch_key(flags), is_test(path))
        target = ['-x', 'c++', '-include', path, os.devnull] if is_header else [path]
        status, output = run(flags + pch[key] + ['-fsyntax-only'] + (['-w'] if is_header else UNITY_HIDDEN) + target)
        return path, is_header, status, output

    items = [(p, f, False) for p, f in sources.items()] + [(p, f, True) for p, f in headers.items()]
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(jobs) as pool:
        for path, is_header, status, output in pool.map(check, items):
            if status:
                failed += 1
                kind = 'header' if is_header else 'source'
                print(f'includes: the {kind} {os.path.relpath(path, source_dir)} does not compile on its own:')
                print(output)
    for name in os.listdir(work):
        os.remove(os.path.join(work, name))
    os.rmdir(work)

    times = os.times()
    summary = (f'{len(sources)} sources and {len(headers)} headers, each on its own, in {time.time() - start:.0f} s '
               f'wall, {times.children_user + times.children_system:.0f} CPU-s')
    if failed:
        print(f'includes: {failed} files do not compile on their own ({summary})')
        return 1
    print(f'includes: {summary}')
    return 0


if __name__ == '__main__':
    sys.exit(main())
