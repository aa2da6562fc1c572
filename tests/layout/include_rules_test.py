#!/usr/bin/env python3
"""The include check on small trees of its own: what it lets through, what it reports and
how it reads the table."""

import os
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import include_rules  # noqa: E402

TABLE = """# Contributing

```dependencies
platform:    -
platform/qt: platform, Qt
engine:      platform, varnolt
app:         engine, platform, platform/qt, Qt
tests:       any
```
"""


class IncludeRulesTest(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.addCleanup(self.folder.cleanup)
        self.new_tree()

    def new_tree(self):
        """A fresh tree with the table and nothing else."""
        self.root = tempfile.mkdtemp(dir=self.folder.name)
        self.write("CONTRIBUTING.md", TABLE)

    def write(self, path, text):
        full = os.path.join(self.root, path)
        os.makedirs(os.path.dirname(full), exist_ok=True)
        with open(full, "w", encoding="utf-8") as file:
            file.write(text)

    def check(self, known=()):
        return include_rules.check(self.root, list(known))

    def test_allowed_includes_pass(self):
        self.write("platform/file.cpp", '#include "platform/file.h"\n#include <vector>\n')
        self.write("platform/qt/window.cpp", '#include "platform/file.h"\n#include <QWidget>\n')
        self.write(
            "engine/run.cpp",
            '#include "engine/run.h"\n#include "platform/file.h"\n#include "varnolt/product.h"\n',
        )
        self.write(
            "app/main.cpp",
            '#include <QtTest>\n#  include "platform/qt/window.h"\n#include "engine/run.h"\n',
        )
        self.write("tests/app/test.cpp", '#include "app/main.h"\n#include "test.moc"\n')
        self.assertEqual(self.check(), [])

    def test_each_broken_rule_names_file_line_and_rule(self):
        cases = [
            (
                "engine/run.cpp",
                '// what it needs\n#include "app/main.h"\n',
                'engine/run.cpp:2: includes "app/main.h" (app), '
                'but "engine: platform, varnolt" does not allow it',
            ),
            (
                "platform/file.cpp",
                '#include "platform/qt/window.h"\n',
                'platform/file.cpp:1: includes "platform/qt/window.h" (platform/qt), '
                'but "platform: -" does not allow it',
            ),
            (
                "engine/scan.h",
                "#pragma once\n#include <QString>\n",
                'engine/scan.h:2: includes <QString>, a Qt header, '
                'but "engine: platform, varnolt" does not allow Qt',
            ),
            (
                "platform/qt/window.cpp",
                '#include "varnolt/product.h"\n',
                'platform/qt/window.cpp:1: includes "varnolt/product.h" (varnolt), '
                'but "platform/qt: platform, Qt" does not allow it',
            ),
            (
                "app/main.cpp",
                '#include "vendor/lib.h"\n',
                'app/main.cpp:1: includes "vendor/lib.h" (a header of no folder in the '
                'table), but "app: engine, platform, platform/qt, Qt" does not allow it',
            ),
            (
                "vendor/lib.cpp",
                "int x;\n",
                "vendor/lib.cpp: its folder has no line in CONTRIBUTING.md's dependencies",
            ),
        ]
        for path, text, problem in cases:
            with self.subTest(path=path):
                self.new_tree()
                self.write(path, text)
                self.assertEqual(self.check(), [problem])

    def test_build_and_hidden_folders_are_not_read(self):
        self.write("build/release/engine/gen.cpp", '#include "app/main.h"\n')
        self.write("out/CMakeCache.txt", "")
        self.write("out/engine/gen.cpp", '#include "app/main.h"\n')
        self.write(".git/x.cpp", '#include "app/main.h"\n')
        self.assertEqual(self.check(), [])

    def test_a_known_violation_passes_until_it_is_gone(self):
        self.write("engine/run.cpp", '#include "app/main.h"\n')
        self.assertEqual(self.check([("engine/run.cpp", "app/main.h")]), [])
        self.write("engine/run.cpp", '#include "platform/file.h"\n')
        self.assertEqual(
            self.check([("engine/run.cpp", "app/main.h")]),
            [
                'engine/run.cpp: no longer includes "app/main.h": remove it from '
                "KNOWN_VIOLATIONS in include_rules.py"
            ],
        )

    def test_a_table_it_cannot_read_fails_the_check(self):
        cases = [
            ("no block", "# Contributing\n", "CONTRIBUTING.md: no ```dependencies block"),
            (
                "not a rule",
                "```dependencies\nplatform -\n```\n",
                "CONTRIBUTING.md:2: not 'folder: allowed, ...': platform -",
            ),
            (
                "twice",
                "```dependencies\nengine: -\nengine: platform\n```\n",
                "CONTRIBUTING.md:3: engine has a second line",
            ),
            (
                "empty name",
                "```dependencies\nengine: platform,\n```\n",
                "CONTRIBUTING.md:2: 'engine: platform,' lists an empty name",
            ),
            (
                "not closed",
                "```dependencies\nengine: -\n",
                "CONTRIBUTING.md: the ```dependencies block is not closed",
            ),
        ]
        for name, table, problem in cases:
            with self.subTest(name):
                self.write("CONTRIBUTING.md", table)
                self.assertEqual(self.check(), [problem])


if __name__ == "__main__":
    unittest.main()
