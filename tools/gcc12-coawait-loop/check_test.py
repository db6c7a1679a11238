#!/usr/bin/env python3
"""The loop check against a fixture of loop shapes, and its search of a tree for sources."""
import os
import shutil
import subprocess
import sys
import tempfile
import unittest

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
import check  # noqa: E402

FIXTURE = os.path.join(HERE, "loop_shapes.txt")
PLANTED = "asio::awaitable<void> f(Rx& rx, int n) {\n  int i = 0;\n  while (i < n && co_await rx.receive()) ++i;\n}\n"


def marked_lines(path):
    with open(path, encoding="utf-8") as f:
        return {n for n, text in enumerate(f, start=1) if text.rstrip().endswith("// flagged")}


class FixtureShapes(unittest.TestCase):
    def test_reports_exactly_the_marked_loops(self):
        expected = marked_lines(FIXTURE)
        self.assertGreater(len(expected), 0)
        reported = {line for line, _ in check.findings(FIXTURE)}
        self.assertEqual(reported, expected)

    def test_fails_and_names_file_and_line(self):
        run = subprocess.run([sys.executable, os.path.join(HERE, "check.py"), FIXTURE],
                             capture_output=True, text=True)
        self.assertEqual(run.returncode, 1, run.stdout)
        first = min(marked_lines(FIXTURE))
        self.assertIn(f"{FIXTURE}:{first}:", run.stdout)


class TreeSearch(unittest.TestCase):
    """A loop planted in a source tree is found, whether or not the tree is a git checkout,
    and the tool's own folder (whose files hold the shapes on purpose) is left out."""

    def setUp(self):
        self.root = tempfile.mkdtemp()
        self.addCleanup(shutil.rmtree, self.root)
        os.makedirs(os.path.join(self.root, "src"))
        with open(os.path.join(self.root, "src", "ok.cpp"), "w") as f:
            f.write("asio::awaitable<void> g(Rx& rx) {\n  while (auto r = co_await rx.receive()) {}\n}\n")

    def plant(self, name):
        with open(os.path.join(self.root, "src", name), "w") as f:
            f.write(PLANTED)

    def run_check(self):
        return subprocess.run([sys.executable, os.path.join(HERE, "check.py"), "--root", self.root],
                              capture_output=True, text=True)

    def test_plain_folder(self):
        self.assertEqual(self.run_check().returncode, 0)
        self.plant("bad.hpp")
        run = self.run_check()
        self.assertEqual(run.returncode, 1, run.stdout)
        self.assertIn(os.path.join("src", "bad.hpp") + ":3:", run.stdout)

    @unittest.skipUnless(shutil.which("git"), "git is not installed")
    def test_git_checkout_reads_tracked_files_only(self):
        git = ["git", "-C", self.root, "-c", "user.name=t", "-c", "user.email=t@localhost"]
        subprocess.run(git + ["init", "-q"], check=True)
        self.plant("untracked.cpp")
        subprocess.run(git + ["add", "src/ok.cpp"], check=True)
        self.assertEqual(self.run_check().returncode, 0)
        subprocess.run(git + ["add", "src/untracked.cpp"], check=True)
        self.assertEqual(self.run_check().returncode, 1)

    def test_leaves_out_its_own_folder(self):
        sources = check.tracked_sources(os.path.dirname(os.path.dirname(HERE)))
        self.assertTrue(sources)
        self.assertFalse([p for p in sources if os.path.abspath(p).startswith(HERE + os.sep)])


if __name__ == "__main__":
    unittest.main()
