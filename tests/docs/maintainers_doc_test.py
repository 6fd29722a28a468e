#!/usr/bin/env python3
"""The maintainers' map names files, folders and code by their names: every
path it quotes must exist in the tree, and every identifier it quotes must be
defined or used in the sources, so that the map cannot send a reader to a
place that was renamed or never was.

Usage: maintainers_doc_test.py SOURCE_DIR [DOC]
Prints each quote that names nothing as DOC:LINE: `quote` and exits 1."""
import glob
import os
import re
import subprocess
import sys

SOURCE_SUFFIXES = ('.h', '.cpp', '.py', '.sh', '.txt', '.cmake', '.msg', '.ini', '.INI')
IDENT = re.compile(r'[A-Za-z_][A-Za-z0-9_]*')
# A quote that is code: names joined by :: or ., optionally called: Foo::Bar(), Prompt().
CODE_QUOTE = re.compile(r'^[A-Za-z_][A-Za-z0-9_]*(?:(?:::|\.)[A-Za-z_][A-Za-z0-9_]*)*(?:\(\))?$')
# A quote that is a path: at least one slash or a file suffix, no blanks.
FILE_QUOTE = re.compile(r'^[A-Za-z0-9_\-]+\.(?:h|cpp|py|sh|md|msg|txt|INI|ini|PRJ|DSK|ASM|HEX)$')
PATH_QUOTE = re.compile(r'^[A-Za-z0-9_.<>*\-/]+$')


def tracked_files(root):
    try:
        out = subprocess.run(['git', '-C', root, 'ls-files'], check=True, capture_output=True, text=True).stdout
        return [line for line in out.splitlines() if line]
    except (OSError, subprocess.CalledProcessError):
        found = []
        for top, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith('.') and not d.startswith('build')]
            found += [os.path.relpath(os.path.join(top, f), root) for f in files]
        return found


def source_words(root, files):
    words = set()
    for rel in files:
        # The map's own checks and their fixtures name what is not there.
        if not rel.endswith(SOURCE_SUFFIXES) or rel.startswith('tests/docs/'):
            continue
        try:
            with open(os.path.join(root, rel), encoding='utf-8', errors='replace') as f:
                words.update(IDENT.findall(f.read()))
        except OSError:
            pass
    return words


def path_exists(root, files, quote):
    """A quoted path: a file or folder of the tree, where <placeholder> and *
    stand for any one name; `mcs51/Instructions` stands for its .h/.cpp."""
    pattern = re.sub(r'<[^>]*>', '*', quote.rstrip('/'))
    if glob.glob(os.path.join(root, pattern)):
        return True
    # A module named without its suffix.
    return any(glob.glob(os.path.join(root, pattern + suffix)) for suffix in ('.h', '.cpp', '.py'))


def problems(root, doc):
    files = tracked_files(root)
    words = source_words(root, files)
    found = []
    with open(doc, encoding='utf-8') as f:
        in_code_block = False
        for number, line in enumerate(f, 1):
            if line.startswith('```'):
                in_code_block = not in_code_block
                continue
            if in_code_block:
                continue
            for quote in re.findall(r'`([^`]+)`', line):
                if '/' in quote and PATH_QUOTE.match(quote):
                    if not path_exists(root, files, quote):
                        found.append((number, quote, 'no such file or folder'))
                elif FILE_QUOTE.match(quote):
                    # A file named without its folder.
                    if not any(os.path.basename(rel) == quote for rel in files):
                        found.append((number, quote, 'no such file'))
                elif CODE_QUOTE.match(quote):
                    missing = [part for part in IDENT.findall(quote) if part not in words]
                    if missing:
                        found.append((number, quote, 'not in the sources: ' + ', '.join(missing)))
    return found


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else '.')
    doc = sys.argv[2] if len(sys.argv) > 2 else os.path.join(root, 'docs', 'MAINTAINERS.md')
    found = problems(root, doc)
    for number, quote, why in found:
        print(f'{os.path.relpath(doc, root)}:{number}: `{quote}`: {why}')
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
