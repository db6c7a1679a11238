#!/usr/bin/env python3
"""Fails on a co_await combined with &&, || or ?: in a loop condition (README.md beside this file).

  check.py [--root DIR]   every tracked C++ source under DIR (default: this checkout)
  check.py FILE...        the named files

Prints file:line of each such loop and exits 1 when there is one.
"""
import argparse
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
SOURCE_SUFFIXES = (".cpp", ".hpp", ".cc", ".h")
SKIPPED_DIRS = {".git", "node_modules"}

LOOP_KEYWORD = re.compile(r"\b(while|for)\s*\(")
CO_AWAIT = re.compile(r"\bco_await\b")
# `auto&& x = co_await ...` declares a reference; it is no logical and.
REFERENCE_DECLARATION = re.compile(r"\bauto\s*&&")
SHORT_CIRCUIT = re.compile(r"&&|\|\||\?|\band\b|\bor\b")


def blank_literals_and_comments(text):
    """The text with comments, string and character literals turned into spaces, newlines kept,
    so that offsets and line numbers stay those of the file."""
    out = []
    i, n = 0, len(text)

    def blank(segment):
        out.append(re.sub(r"[^\n]", " ", segment))

    while i < n:
        c = text[i]
        if text.startswith("//", i):
            end = text.find("\n", i)
            end = n if end < 0 else end
            blank(text[i:end])
            i = end
        elif text.startswith("/*", i):
            end = text.find("*/", i + 2)
            end = n if end < 0 else end + 2
            blank(text[i:end])
            i = end
        elif (raw := re.match(r'R"([^(\s]*)\(', text[i:])) and (i == 0 or not text[i - 1].isalnum()):
            closing = ")" + raw.group(1) + '"'
            end = text.find(closing, i + raw.end())
            end = n if end < 0 else end + len(closing)
            blank(text[i:end])
            i = end
        elif c in "\"'":
            # A digit separator (1'000) is no character literal.
            if c == "'" and i > 0 and text[i - 1].isalnum() and i + 1 < n and text[i + 1].isalnum():
                out.append(c)
                i += 1
                continue
            j = i + 1
            while j < n and text[j] != c and text[j] != "\n":
                j += 2 if text[j] == "\\" else 1
            blank(text[i:j + 1])
            i = j + 1
        else:
            out.append(c)
            i += 1
    return "".join(out)


def closing_paren(text, open_at):
    depth = 0
    for j in range(open_at, len(text)):
        if text[j] == "(":
            depth += 1
        elif text[j] == ")":
            depth -= 1
            if depth == 0:
                return j
    return None


def split_top_level(header, separator):
    parts, depth, start = [], 0, 0
    for j, c in enumerate(header):
        if c in "([{":
            depth += 1
        elif c in ")]}":
            depth -= 1
        elif c == separator and depth == 0:
            parts.append(header[start:j])
            start = j + 1
    parts.append(header[start:])
    return parts


def evaluated_each_round(keyword, header):
    """The parts of a loop header evaluated on every round: a while's condition; a for's
    condition and increment. A range-for's range is evaluated once, like an initialiser."""
    if keyword == "while":
        return [header]
    parts = split_top_level(header, ";")
    return parts[1:] if len(parts) == 3 else []


def is_faulty(expression):
    if not CO_AWAIT.search(expression):
        return False
    return bool(SHORT_CIRCUIT.search(REFERENCE_DECLARATION.sub("", expression)))


def findings(path):
    with open(path, encoding="utf-8", errors="replace") as f:
        code = blank_literals_and_comments(f.read())
    for match in LOOP_KEYWORD.finditer(code):
        open_at = match.end() - 1
        close_at = closing_paren(code, open_at)
        if close_at is None:
            continue
        header = code[open_at + 1:close_at]
        if any(is_faulty(part) for part in evaluated_each_round(match.group(1), header)):
            line = code.count("\n", 0, match.start()) + 1
            yield line, " ".join(header.split())


def tracked_sources(root):
    """Tracked C++ sources when root is a git checkout, else every C++ file found under it;
    this folder is left out, since its reproducer and fixtures hold the shapes on purpose."""
    try:
        listed = subprocess.run(
            ["git", "-C", root, "ls-files", "-z", "--", *("*" + s for s in SOURCE_SUFFIXES)],
            check=True, capture_output=True, text=True).stdout.split("\0")
        paths = [os.path.join(root, p) for p in listed if p]
    except (OSError, subprocess.CalledProcessError):
        paths = []
        for directory, subdirs, files in os.walk(root):
            subdirs[:] = [d for d in subdirs
                          if d not in SKIPPED_DIRS and not d.startswith("build")]
            paths += [os.path.join(directory, f) for f in files if f.endswith(SOURCE_SUFFIXES)]
    return sorted(p for p in paths
                  if os.path.commonpath([os.path.abspath(p), HERE]) != HERE and os.path.isfile(p))


def main(argv):
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--root", default=os.path.dirname(os.path.dirname(HERE)))
    parser.add_argument("files", nargs="*")
    args = parser.parse_args(argv)
    paths = args.files or tracked_sources(args.root)
    bad = [(path, line, header) for path in paths for line, header in findings(path)]
    for path, line, header in bad:
        print(f"{path}:{line}: co_await beside &&, || or ?: in a loop condition: ({header})")
    if bad:
        print(f"{len(bad)} loop(s) that GCC 12 gets wrong; see {os.path.join(HERE, 'README.md')}")
        return 1
    print(f"no co_await beside &&, || or ?: in a loop condition ({len(paths)} files)")
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
