#!/usr/bin/env python3
"""The interface check on a fixture header: it names each method of an
interface that has a body or lacks "= 0", and nothing else."""
import importlib.util
import os
import sys
import tempfile

FIXTURE = """#pragma once
// class INotInComment { virtual void Hidden() {} };
class IHost {
public:
    virtual ~IHost() = default;
    virtual bool Chinese() const = 0;
    virtual void Inform(const std::string &text) {}
    virtual int Pc() const
    {
        return -1;
    }
    virtual void Declared(int n);
    virtual std::optional<int> Value(const std::string &expr) = 0;
    void Helper() {}
    struct TInner {
        virtual void Nested() {}
    };
};

class TNullHost : public IHost {
public:
    bool Chinese() const override { return false; }
    virtual void More() {}
};
"""


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else '.')
    spec = importlib.util.spec_from_file_location('check_interfaces', os.path.join(root, 'scripts',
                                                                                   'check-interfaces.py'))
    check = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(check)
    with tempfile.TemporaryDirectory() as tmp:
        header = os.path.join(tmp, 'Host.h')
        with open(header, 'w', encoding='utf-8') as f:
            f.write(FIXTURE)
        found = [(line, what) for _, line, what in check.problems(header, 'Host.h')]
    expected = [(7, 'IHost::Inform'), (8, 'IHost::Pc'), (12, 'IHost::Declared')]
    if found != expected:
        print('found   ', found)
        print('expected', expected)
        return 1
    print('the check names the three methods that are not pure')
    return 0


if __name__ == '__main__':
    sys.exit(main())
