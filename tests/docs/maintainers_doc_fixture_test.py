#!/usr/bin/env python3
"""The maintainers' map check on a small fixture: it names exactly the quotes
that name nothing in the tree, and none of those that do."""
import os
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from maintainers_doc_test import problems  # noqa: E402

FIXTURE = """# Map

| rule | where |
| --- | --- |
| keys | `KeyTable` in `ide/forms/KeyDispatch.cpp`, `TKeyDispatch::FormKeyDown` |
| menus | a row in `MenuDefs` with its key (or `NoKey`), `AddFileMenuItems` |
| tests | `tests/<library>/<What>Test.cpp`, `mcs51/Instructions`, `MainForm.cpp` |
| gone | `common/NoSuchFile.h`, `NoSuchFile.cpp`, `tests/nowhere/` |
| words | `orlotool pod`, `ORLO_LANG=en|zh`, `%s` |

```sh
`NotCheckedInsideCode`
```
"""


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else '.')
    with tempfile.TemporaryDirectory() as tmp:
        doc = os.path.join(tmp, 'MAP.md')
        with open(doc, 'w', encoding='utf-8') as f:
            f.write(FIXTURE)
        found = sorted((number, quote) for number, quote, _ in problems(root, doc))
    expected = [(6, 'AddFileMenuItems'), (6, 'NoKey'), (8, 'NoSuchFile.cpp'), (8, 'common/NoSuchFile.h'),
                (8, 'tests/nowhere/')]
    if found != expected:
        print('found   ', found)
        print('expected', expected)
        return 1
    print('the check names the five quotes that name nothing')
    return 0


if __name__ == '__main__':
    sys.exit(main())
