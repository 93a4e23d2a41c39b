#!/usr/bin/env python3
"""packaging/changelog.py: what it accepts, and the Debian and AppStream texts it makes."""

import os
import subprocess
import sys
import tempfile
import unittest
import xml.dom.minidom

TOOL = os.path.join(os.path.dirname(__file__), "..", "..", "packaging", "changelog.py")

GOOD = """# Changelog

Preamble text, not a release.

## 2.1 - 2026-12-16

- An item with `code` & <angle> text that goes on long enough to be wrapped
  over an indented line in the file, and again in the Debian changelog.

## 2.0 - 2026-12-16

The first release.

- One item.
"""


class Changelog(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.TemporaryDirectory()
        self.addCleanup(self.dir.cleanup)

    def path(self, name):
        return os.path.join(self.dir.name, name)

    def run_tool(self, text, *args):
        with open(self.path("CHANGELOG.md"), "w", encoding="utf-8") as f:
            f.write(text)
        return subprocess.run([sys.executable, TOOL, args[0], self.path("CHANGELOG.md"), *args[1:]],
                              capture_output=True, text=True, timeout=30, check=False)

    def test_refused_files_name_the_line(self):
        cases = [
            ("no release", "# Changelog\n", "no release section"),
            ("heading without date", "## 2.1\n\n- x\n", ":1: a release heading"),
            ("no such date", "## 2.1 - 2026-02-30\n\n- x\n", ":1: no such date"),
            ("oldest first", "## 2.0 - 2026-12-16\n\n- x\n\n## 2.1 - 2026-12-16\n\n- y\n",
             ":5: 2.1 follows 2.0"),
            ("same version twice", "## 2.1 - 2026-12-16\n\n- x\n\n## 2.1 - 2026-12-15\n\n- y\n",
             "newest first"),
            ("newer release dated earlier", "## 2.1 - 2026-12-15\n\n- x\n\n## 2.0 - 2026-12-16\n\n- y\n",
             ":1: 2.1 is dated before 2.0"),
            ("release without items", "## 2.1 - 2026-12-16\n\nOnly words.\n", "2.1 lists no change"),
            ("stray subheading", "## 2.1 - 2026-12-16\n\n### Added\n- x\n", ":3: neither an item"),
        ]
        for name, text, message in cases:
            with self.subTest(name):
                run = self.run_tool(text, "version")
                self.assertEqual(run.returncode, 1, run.stdout)
                self.assertIn(message, run.stderr)

    def test_newest_version(self):
        run = self.run_tool(GOOD, "version")
        self.assertEqual((run.returncode, run.stdout), (0, "2.1\n"), run.stderr)

    def test_outputs_refuse_a_changelog_that_is_not_of_this_version(self):
        for args in (["debian", "--version", "2.2", "--package", "vorlo", "--maintainer", "M <m@x.y>",
                      self.path("out")],
                     ["appstream", "--version", "2.2", self.path("in"), self.path("out")]):
            with self.subTest(args[0]):
                run = self.run_tool(GOOD, *args)
                self.assertEqual(run.returncode, 1)
                self.assertIn("the newest release is 2.1, the project's version is 2.2", run.stderr)
                self.assertFalse(os.path.exists(self.path("out")))

    def test_debian_changelog(self):
        run = self.run_tool(GOOD, "debian", "--version", "2.1", "--package", "vorlo",
                            "--maintainer", "Vorlo PC side <pc-side@vorlo.invalid>", self.path("out"))
        self.assertEqual(run.returncode, 0, run.stderr)
        with open(self.path("out"), encoding="utf-8") as f:
            lines = f.read().split("\n")
        self.assertEqual(lines[0], "vorlo (2.1) unstable; urgency=medium")
        self.assertEqual(lines[2], "  * An item with `code` & <angle> text that goes on long enough to be wrapped")
        self.assertEqual(lines[3], "    over an indented line in the file, and again in the Debian changelog.")
        self.assertTrue(all(len(line) < 80 for line in lines))
        # A newer entry of the same day is stamped later; the weekday is right.
        trailers = [line for line in lines if line.startswith(" -- ")]
        self.assertEqual(trailers, [
            " -- Vorlo PC side <pc-side@vorlo.invalid>  Wed, 16 Dec 2026 12:01:00 +0000",
            " -- Vorlo PC side <pc-side@vorlo.invalid>  Wed, 16 Dec 2026 12:00:00 +0000"])
        self.assertIn("  The first release.\n\n  * One item.", "\n".join(lines))

    def test_appstream_releases(self):
        with open(self.path("in"), "w", encoding="utf-8") as f:
            f.write("<component>\n  <id>x</id>\n  @VORLO_RELEASES@\n</component>\n")
        run = self.run_tool(GOOD, "appstream", "--version", "2.1", self.path("in"), self.path("out"))
        self.assertEqual(run.returncode, 0, run.stderr)
        doc = xml.dom.minidom.parse(self.path("out"))
        releases = doc.getElementsByTagName("release")
        self.assertEqual([(r.getAttribute("version"), r.getAttribute("date")) for r in releases],
                         [("2.1", "2026-12-16"), ("2.0", "2026-12-16")])
        item = releases[0].getElementsByTagName("li")[0]
        self.assertEqual(item.getElementsByTagName("code")[0].firstChild.data, "code")
        self.assertIn(" & <angle> text", "".join(n.data for n in item.childNodes if n.nodeType == n.TEXT_NODE))
        self.assertEqual(releases[1].getElementsByTagName("p")[0].firstChild.data, "The first release.")


if __name__ == "__main__":
    unittest.main()
