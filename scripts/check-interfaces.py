#!/usr/bin/env python3
"""Every method of an interface is pure.

An interface is a class whose name is I followed by a capital (ICodeViewHost,
IViewHost, ...). A virtual method with a body or without "= 0" lets an
implementer skip a duty without notice: the program that forgets it still
compiles, and the default silently answers for it. Where an implementer has
nothing to do, it says so in an explicit empty implementation; tests use
null objects named as such.

Usage: check-interfaces.py SOURCE_DIR [FILE...]
Prints FILE:LINE: Interface::method for each method that is not pure and
exits 1 when there is one. With files, only those are read."""
import os
import re
import subprocess
import sys

CLASS = re.compile(r'\b(?:class|struct)\s+(I[A-Z]\w*)\b[^;{]*\{')


def strip_comments(text):
    # Keep the line breaks so that line numbers stay right.
    text = re.sub(r'/\*.*?\*/', lambda m: '\n' * m.group(0).count('\n'), text, flags=re.S)
    text = re.sub(r'//[^\n]*', '', text)
    return re.sub(r'"(?:\\.|[^"\\\n])*"', '""', text)


def class_body(text, start):
    """The text between the class's braces, from the brace at start."""
    depth = 0
    for i in range(start, len(text)):
        if text[i] == '{':
            depth += 1
        elif text[i] == '}':
            depth -= 1
            if depth == 0:
                return text[start + 1:i]
    return text[start + 1:]


def members(body):
    """The body's declarations at depth 0, each with its offset: the text up to
    a ';' or up to a body's '{' (the body skipped)."""
    depth = 0
    begin = 0
    i = 0
    while i < len(body):
        c = body[i]
        if c == '{':
            if depth == 0:
                yield begin, body[begin:i] + '{'
            depth += 1
        elif c == '}':
            depth -= 1
            if depth == 0:
                begin = i + 1
                # "};" after a nested body belongs to it.
                if body[begin:begin + 1] == ';':
                    begin += 1
                    i += 1
        elif c == ';' and depth == 0:
            yield begin, body[begin:i + 1]
            begin = i + 1
        i += 1


def problems(path, rel):
    with open(path, encoding='utf-8', errors='replace') as f:
        text = strip_comments(f.read())
    found = []
    for m in CLASS.finditer(text):
        name = m.group(1)
        brace = m.end() - 1
        body = class_body(text, brace)
        for offset, decl in members(body):
            d = ' '.join(decl.split())
            d = re.sub(r'^(?:public|protected|private)\s*:\s*', '', d)
            if not re.match(r'virtual\b', d):
                continue
            if re.match(r'virtual\s+~', d):
                continue
            if re.search(r'=\s*0\s*;$', d):
                continue
            method = re.search(r'(\w+)\s*\(', d)
            line = text.count('\n', 0, brace + 1 + offset) + 1 + (len(decl) - len(decl.lstrip('\n')) and 0)
            # The declaration's own line: past the blank lines before it.
            line += decl[:len(decl) - len(decl.lstrip())].count('\n')
            found.append((rel, line, f'{name}::{method.group(1) if method else d}'))
    return found


def headers(root):
    try:
        out = subprocess.run(['git', '-C', root, 'ls-files', '*.h'], check=True, capture_output=True,
                             text=True).stdout
        return [line for line in out.splitlines() if line]
    except (OSError, subprocess.CalledProcessError):
        found = []
        for top, dirs, files in os.walk(root):
            dirs[:] = [d for d in dirs if not d.startswith('.') and not d.startswith('build')]
            found += [os.path.relpath(os.path.join(top, f), root) for f in files if f.endswith('.h')]
        return found


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else '.')
    files = sys.argv[2:] or [h for h in headers(root) if not h.startswith(('tests/', 'fuzz/', 'bench/'))]
    found = []
    for rel in files:
        path = rel if os.path.isabs(rel) else os.path.join(root, rel)
        found += problems(path, os.path.relpath(path, root))
    for rel, line, what in found:
        print(f'{rel}:{line}: {what} is not pure')
    return 1 if found else 0


if __name__ == '__main__':
    sys.exit(main())
