#!/usr/bin/env python3
"""Lists code names (files, folders, identifiers) that hold a word of WORDS: Ukrainian or Russian
words written in Latin letters. String literals and comments are not read, so wire words, stored
keys, translation keys and log texts never count.

    tests/tools/foreign_names.py [folders...]   (default: app lib host tests bench)
"""
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.normpath(os.path.join(HERE, '..', '..'))
WORDS = {w.strip() for w in open(os.path.join(HERE, 'foreign_words.txt'), encoding='utf-8') if w.strip()}
CODE = ('.cpp', '.h', '.qml', '.js', '.py', '.txt', '.cmake', '.in')

TOKEN = re.compile(r'''R"([^(\s]*)\((?:.|\n)*?\)\1"|"(?:\\.|[^"\\\n])*"|'(?:\\.|[^'\\\n])*'|//[^\n]*|/\*(?:.|\n)*?\*/|[A-Za-z_][A-Za-z0-9_]*''')


def parts(name):
    return [p.lower() for p in re.findall(r'[A-Z]?[a-z]+|[A-Z]+(?![a-z])', name)]


def foreign(name):
    return any(p in WORDS for p in parts(name))


def identifiers(text):
    line = 1
    pos = 0
    for m in TOKEN.finditer(text):
        line += text.count('\n', pos, m.start())
        pos = m.start()
        token = m.group(0)
        if token[0] in '"\'/' or token.startswith('R"'):
            continue
        yield line, token


def strip_hash_comments(text):
    return '\n'.join(re.sub(r'#.*$', '', l) for l in text.split('\n'))


def main():
    folders = sys.argv[1:] or ['app', 'lib', 'host', 'tests', 'bench']
    found = 0
    for folder in folders:
        for dirpath, dirnames, filenames in os.walk(os.path.join(ROOT, folder)):
            dirnames[:] = [d for d in dirnames if d not in ('node_modules', 'fixtures', 'golden')]
            rel = os.path.relpath(dirpath, ROOT)
            for d in dirnames:
                if foreign(d):
                    print(f'{rel}/{d}/: folder'); found += 1
            for f in filenames:
                path = os.path.join(rel, f)
                if foreign(os.path.splitext(f)[0]):
                    print(f'{path}: file'); found += 1
                if not f.endswith(CODE) or f == 'foreign_words.txt':
                    continue
                text = open(os.path.join(ROOT, path), encoding='utf-8', errors='replace').read()
                if f.endswith(('.py', '.txt', '.cmake', '.in')):
                    text = strip_hash_comments(text)
                seen = set()
                for line, name in identifiers(text):
                    if name not in seen and foreign(name):
                        seen.add(name)
                        print(f'{path}:{line}: {name}'); found += 1
    print(f'{found} names', file=sys.stderr)
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
