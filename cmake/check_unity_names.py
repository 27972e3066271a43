#!/usr/bin/env python3
"""Fails when a file-local name of a library that compiles in unity batches could meet another
of the same name.  Joined into one source, a duplicate type or constant stops the build, but a
duplicate function name makes an overload set and a call may quietly take the neighbour's
function.  A file-local name is one declared at namespace scope in an anonymous namespace (or a
namespace within one), a static one, or a const one at global scope; it must not be declared by
another file of the library, nor by a header of the library or of the layers below it.  A macro
or a pragma a file sets must be undone by its end, and a using-directive must not leave it.

Usage: check_unity_names.py ROOT FOLDER... [--alone FILE...]
The files under each FOLDER (recursively) form one library; the files after --alone (paths
relative to ROOT) compile on their own and are left out.
"""
import os
import re
import sys
from collections import defaultdict

TOKEN = re.compile(r'''
    (?P<space>\s+)
  | (?P<comment>//[^\n]*|/\*.*?\*/)
  | (?P<raw>(?:u8|u|U|L)?R"(?P<delim>[^(\s]*)\(.*?\)(?P=delim)")
  | (?P<string>(?:u8|u|U|L)?"(?:\\.|[^"\\\n])*")
  | (?P<char>(?:u8|u|U|L)?'(?:\\.|[^'\\\n])*')
  | (?P<ident>[A-Za-z_]\w*)
  | (?P<number>\.?\d(?:[\w.']|[eEpP][+-])*)
  | (?P<punct>::|->|<<=|>>=|\.\.\.|[^\s\w])
''', re.S | re.X)

# Words before a declaration's name that are not the name.
NOT_NAMES = {
    'const', 'constexpr', 'consteval', 'constinit', 'inline', 'static', 'volatile', 'unsigned', 'signed',
    'struct', 'class', 'enum', 'union', 'typename', 'template', 'extern', 'thread_local', 'noexcept',
    'alignas', 'decltype', '__attribute__', 'operator', 'auto', 'mutable', 'final'
}


def tokens(text):
    # Preprocessor lines (with their continuations) are read apart.
    text = re.sub(r'^[ \t]*#(?:[^\n\\]|\\.)*', '', text, flags=re.M | re.S)
    for m in TOKEN.finditer(text):
        kind = m.lastgroup
        if kind in ('space', 'comment'):
            continue
        yield ('ident' if kind == 'ident' else 'other'), m.group()


def declared_name(statement):
    """The name a namespace-scope declaration introduces, or None."""
    words = [t for k, t in statement]
    if not words or words[0] in ('static_assert', 'using') and (len(words) < 2 or words[1] == 'namespace'):
        return None
    if words[0] == 'using' and len(words) > 2 and words[2] == '=':
        return words[1]
    # Skip template heads, attributes and parenthesised attribute arguments.
    cleaned = []
    i = 0
    while i < len(statement):
        kind, t = statement[i]
        if t == 'template' and i + 1 < len(statement) and statement[i + 1][1] == '<':
            depth, i = 0, i + 1
            while i < len(statement):
                if statement[i][1] == '<':
                    depth += 1
                elif statement[i][1] == '>':
                    depth -= 1
                elif statement[i][1] == '>>':
                    depth -= 2
                i += 1
                if depth <= 0:
                    break
            continue
        if t in ('__attribute__', 'alignas', '__declspec') or (t == '[' and i + 1 < len(statement) and statement[i + 1][1] == '['):
            # Skip to the matching close.
            opener = statement[i + 1][1] if t != '[' else '['
            close = ')' if opener == '(' else ']'
            depth, i = 0, i + 1 if t != '[' else i
            while i < len(statement):
                if statement[i][1] == opener:
                    depth += 1
                elif statement[i][1] == close:
                    depth -= 1
                i += 1
                if depth == 0:
                    break
            continue
        cleaned.append((kind, t))
        i += 1
    statement = cleaned
    words = [t for k, t in statement]
    for key in ('struct', 'class', 'union', 'enum'):
        if words and words[0] == key or (len(words) > 1 and words[0] in ('enum',) and words[1] in ('class', 'struct')):
            rest = [t for k, t in statement[1:] if k == 'ident' and t not in ('class', 'struct')]
            return rest[0] if rest else None
    if 'operator' in words:
        return None
    name = None
    angle = 0
    before = None
    for kind, t in statement:
        if t == '<':
            angle += 1
        elif t == '>':
            angle -= 1
        elif t == '>>':
            angle -= 2
        elif angle <= 0 and t in ('(', '=', ';', '{', '[', ':'):
            break
        elif angle <= 0 and kind == 'ident' and t not in NOT_NAMES:
            name = None if before == '::' else t
        before = t
    return name


def local_names(path):
    """The file-local names of a file, with problems of its macros and directives."""
    text = open(path, encoding='utf-8').read()
    problems = []
    for macro in sorted(set(re.findall(r'^[ \t]*#[ \t]*define[ \t]+(\w+)', text, re.M))):
        if not re.search(r'^[ \t]*#[ \t]*undef[ \t]+' + macro + r'\b', text, re.M):
            problems.append(f'macro {macro} is not undefined at the end of the file')
    # A pragma that changes warnings or code generation must end with its file.
    pragma = r'^[ \t]*#[ \t]*pragma[ \t]+GCC[ \t]+'
    pushes = len(re.findall(pragma + r'(?:push_options|diagnostic[ \t]+push)\b', text, re.M))
    pops = len(re.findall(pragma + r'(?:pop_options|diagnostic[ \t]+pop)\b', text, re.M))
    if re.search(pragma + r'(?:diagnostic[ \t]+(?:ignored|warning|error)|optimize|target)\b', text, re.M) and (
            pushes == 0 or pushes != pops):
        problems.append('a pragma is not undone (push and pop) by the end of the file')
    names = set()
    shared = set()  # names declared at namespace scope outside the anonymous namespace
    # Scopes: 'global', 'anon' (an anonymous namespace or one inside it), 'named', 'body'.
    scopes = ['global']
    statement = []
    own_namespaces = set()  # namespaces inside the anonymous one
    enumerators = 0  # the depth of an unscoped enumeration's body being read
    previous = None
    body_of = []  # for each 'body' scope: was it a function body opened at namespace scope
    for kind, t in tokens(text):
        scope = scopes[-1]
        if scope == 'body':
            if t == '{':
                scopes.append('body')
                body_of.append(False)
            elif t == '}':
                scopes.pop()
                was_function = body_of.pop()
                if scopes[-1] != 'body' and was_function:
                    statement = []
            elif enumerators and len(scopes) == enumerators and kind == 'ident' and previous in ('{', ','):
                # An unscoped enumeration's enumerators live in the enclosing scope.
                (names if scopes[-2] == 'anon' else shared).add(t)
            previous = t
            continue
        enumerators = 0
        # At namespace scope.  Braces and semicolons inside parentheses (default arguments) are
        # part of the declaration.
        words = [w for k, w in statement]
        if words.count('(') > words.count(')'):
            statement.append((kind, t))
            continue
        # A macro that defines things, invoked without a semicolon: its first argument is
        # taken for the name it defines.
        if (len(words) > 2 and re.fullmatch(r'[A-Z][A-Z0-9_]*', words[0]) and words[1] == '(' and
                words[-1] == ')' and t not in (';', '{', '=', '->', ':', 'const', 'noexcept', 'override')):
            argument = [w for k, w in statement[2:3] if k == 'ident']
            if argument and scope == 'anon':
                names.add(argument[0])
            statement = []
        if t == '{':
            words = [w for k, w in statement]
            if words[:1] == ['namespace'] or words[:2] == ['inline', 'namespace']:
                anonymous = words[-1] == 'namespace'
                scopes.append('anon' if anonymous or scope == 'anon' else 'named')
                if scope == 'anon' and not anonymous:
                    own_namespaces.add(words[-1])
                    names.add(words[-1])
                statement = []
                continue
            if words[:2] == ['extern', '"C"'] or (words[:1] == ['extern'] and len(words) == 2 and words[1].startswith('"')):
                scopes.append(scope)
                statement = []
                continue
            record(statement, scope, names, shared)
            paren = words.index('(') if '(' in words else len(words)
            equals = words.index('=') if '=' in words else len(words)
            function = paren < equals and words[0] not in ('struct', 'class', 'union', 'enum')
            scopes.append('body')
            body_of.append(function)
            if words[:1] == ['enum'] and words[1:2] not in (['class'], ['struct']):
                enumerators = len(scopes)
            previous = t
            # The rest of a record or an initializer is read to its semicolon.
            statement = [] if function else [('mark', 'recorded')]
            continue
        if t == '}':
            scopes.pop()
            statement = []
            continue
        if t == ';':
            words = [w for k, w in statement]
            if words[:2] == ['using', 'namespace'] and scope != 'body' and words[-1] not in own_namespaces:
                problems.append(f'using namespace {words[-1]} reaches the files after it')
            record(statement, scope, names, shared)
            statement = []
            continue
        statement.append((kind, t))
    return names, shared, problems


def record(statement, scope, names, shared):
    if not statement or statement[0][0] == 'mark':
        return
    words = [t for k, t in statement]
    if scope == 'anon':
        local = True
    elif scope == 'global':
        # Static, or a const variable (internal unless extern or inline).
        local = words[0] == 'static' or (('const' in words or 'constexpr' in words) and '(' not in words and
                                         not {'extern', 'inline', 'template'} & set(words) and
                                         words[0] not in ('using', 'typedef', 'struct', 'class', 'enum', 'union'))
        local = local and words[0] not in ('using', 'static_assert')
    else:
        local = False
    if not local:
        if words[0] not in ('using', 'static_assert', 'friend'):
            name = declared_name(statement)
            if name:
                shared.add(name)
        return
    if local:
        name = declared_name(statement)
        if name and scope == 'global' and words[0] != 'static':
            # A header's extern declaration would make it shared: the caller decides.
            names.add('const ' + name)
            return
        if name:
            names.add(name)
        # The further declarators of "int a = 1, b = 2;".
        if name and words[0] not in ('struct', 'class', 'union', 'enum', 'using', 'typedef', 'template'):
            depth = 0
            for k, (kind, t) in enumerate(statement):
                if t in ('(', '{', '[', '<'):
                    depth += 1
                elif t in (')', '}', ']', '>'):
                    depth -= 1
                elif t == ',' and depth == 0:
                    following = [w for c, w in statement[k + 1:] if c == 'ident' and w not in NOT_NAMES]
                    if following:
                        names.add(following[0])


def main(argv):
    root = argv[1]
    folders, alone = [], set()
    args = iter(argv[2:])
    for a in args:
        if a == '--alone':
            alone.update(os.path.normpath(x) for x in args)
            break
        folders.append(a)
    failed = False
    # The folders whose headers a library may include: its own and the layers below it.
    layers = re.search(r'^layers="([^"]*)"', open(os.path.join(root, 'cmake', 'check_layers.sh')).read(), re.M)
    layers = layers.group(1).split()
    for folder in folders:
        # What those headers declare: a file-local name that matches one of them could take a
        # call meant for it in the files after it.
        declared = defaultdict(set)
        for layer in layers[:layers.index(folder) + 1]:
            for dirpath, _, files in os.walk(os.path.join(root, layer)):
                for f in files:
                    if f.endswith('.h'):
                        rel = os.path.relpath(os.path.join(dirpath, f), root)
                        names, shared, _ = local_names(os.path.join(root, rel))
                        for n in names | shared:
                            declared[n.removeprefix('const ')].add(rel)
        owners = defaultdict(list)
        public = defaultdict(set)
        for dirpath, _, files in os.walk(os.path.join(root, folder)):
            for f in sorted(files):
                if not f.endswith(('.cpp', '.c')):
                    continue
                rel = os.path.relpath(os.path.join(dirpath, f), root)
                if rel in alone:
                    continue
                names, shared, problems = local_names(os.path.join(root, rel))
                for p in problems:
                    print(f'{rel}: {p}')
                    failed = True
                for n in names:
                    if n.startswith('const '):
                        n = n.removeprefix('const ')
                        if n in declared:
                            shared.add(n)
                            continue
                    owners[n].append(rel)
                for n in shared:
                    public[n].add(rel)
        for n, files in sorted(owners.items()):
            if len(files) > 1:
                print(f'{folder}: file-local name {n} in ' + ' '.join(sorted(files)))
                failed = True
            others = sorted(declared[n] | (public[n] - set(files)))
            if others:
                print(f'{folder}: file-local name {n} in ' + ' '.join(sorted(files)) + ' is also declared in ' +
                      ' '.join(others))
                failed = True
    if failed:
        print('Begin those names with the file\'s command or control name.')
        return 1
    print('Every file-local name of ' + ' '.join(folders) + ' is unique.')
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
