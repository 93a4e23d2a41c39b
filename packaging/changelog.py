#!/usr/bin/env python3
"""Reads CHANGELOG.md and writes what is made from it.

  changelog.py version CHANGELOG.md
      prints the newest release's version
  changelog.py debian CHANGELOG.md --version V --package NAME --maintainer "NAME <MAIL>" OUT
      the Debian changelog of a native package (uncompressed)
  changelog.py appstream CHANGELOG.md --version V TEMPLATE OUT
      TEMPLATE with its line "@VORLO_RELEASES@" replaced by the <releases> element
  changelog.py check CHANGELOG.md PROGRAM...
      runs each PROGRAM --version and checks that it names the newest release

The file: an optional preamble, then one section per release, newest first:

  ## 2.1 - 2026-12-16

  A paragraph (optional).

  - An item, which may go on over
    indented lines.

Versions are dotted numbers and must decrease from one section to the next;
dates must not increase. Where the output names the version (debian,
appstream), the newest section must be that version: a package is never made
with a changelog that does not describe it.
"""

import argparse
import datetime
import email.utils
import os
import re
import subprocess
import sys
import textwrap
from xml.sax.saxutils import escape

HEADING = re.compile(r"^## (\d+(?:\.\d+)+) - (\d{4}-\d{2}-\d{2})$")
MAX_BYTES = 1 << 20


class ChangelogError(Exception):
    pass


class Release:
    def __init__(self, version, date, line):
        self.version = version
        self.date = date
        self.line = line
        self.blocks = []  # ("item" | "para", text on one line)

    def key(self):
        return tuple(int(part) for part in self.version.split("."))


def parse(path):
    with open(path, "rb") as f:
        data = f.read(MAX_BYTES + 1)
    if len(data) > MAX_BYTES:
        raise ChangelogError(f"{path}: larger than {MAX_BYTES} bytes")
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError as e:
        raise ChangelogError(f"{path}: not UTF-8 ({e})") from None

    releases = []
    block = None  # the block that indented lines continue
    for number, line in enumerate(text.splitlines(), start=1):
        where = f"{path}:{number}"
        if line.startswith("## "):
            m = HEADING.match(line)
            if not m:
                raise ChangelogError(f'{where}: a release heading reads "## VERSION - YYYY-MM-DD"')
            try:
                date = datetime.date.fromisoformat(m.group(2))
            except ValueError:
                raise ChangelogError(f"{where}: no such date {m.group(2)}") from None
            releases.append(Release(m.group(1), date, number))
            block = None
            continue
        if not releases:
            continue  # the preamble
        current = releases[-1]
        if not line.strip():
            block = None
        elif line.startswith("- "):
            block = ["item", line[2:].strip()]
            current.blocks.append(block)
        elif line.startswith("  ") and block is not None:
            block[1] += " " + line.strip()
        elif line.startswith((" ", "\t", "#")):
            raise ChangelogError(f"{where}: neither an item, its continuation nor a paragraph")
        elif block is not None and block[0] == "para":
            block[1] += " " + line.strip()
        else:
            block = ["para", line.strip()]
            current.blocks.append(block)

    if not releases:
        raise ChangelogError(f"{path}: no release section")
    for newer, older in zip(releases, releases[1:]):
        if newer.key() <= older.key():
            raise ChangelogError(
                f"{path}:{older.line}: {older.version} follows {newer.version}: newest first")
        if newer.date < older.date:
            raise ChangelogError(
                f"{path}:{newer.line}: {newer.version} is dated before {older.version}")
    for release in releases:
        if not any(kind == "item" for kind, _ in release.blocks):
            raise ChangelogError(f"{path}:{release.line}: {release.version} lists no change")
    return releases


def require_newest(releases, version, path):
    if releases[0].version != version:
        raise ChangelogError(
            f"{path}: the newest release is {releases[0].version}, the project's version is "
            f"{version}: add a section for {version} at the top")


def debian(releases, package, maintainer):
    # The Debian format wants a time, and a newer entry must be later than
    # the one before it: each day's releases are stamped 12:00 UTC, one
    # minute later for each older release of that day.
    out = []
    for index, release in enumerate(releases):
        same_day_older = sum(1 for r in releases[index + 1:] if r.date == release.date)
        stamp = datetime.datetime.combine(release.date, datetime.time(12, same_day_older),
                                          tzinfo=datetime.timezone.utc)
        out.append(f"{package} ({release.version}) unstable; urgency=medium\n\n")
        previous = None
        for kind, text in release.blocks:
            if previous is not None and kind != previous:
                out.append("\n")
            previous = kind
            first = "  * " if kind == "item" else "  "
            later = "    " if kind == "item" else "  "
            out.append(textwrap.fill(text, width=79, initial_indent=first, subsequent_indent=later,
                                     break_long_words=False, break_on_hyphens=False) + "\n")
        out.append(f"\n -- {maintainer}  {email.utils.format_datetime(stamp)}\n")
        if index + 1 < len(releases):
            out.append("\n")
    return "".join(out)


def inline_markup(text):
    # `name` is code; everything else is plain text.
    parts = text.split("`")
    if len(parts) % 2 == 0:
        return escape(text)
    return "".join(escape(part) if i % 2 == 0 else f"<code>{escape(part)}</code>"
                   for i, part in enumerate(parts))


def appstream_releases(releases, indent="  "):
    out = [f"{indent}<releases>"]
    for release in releases:
        out.append(f'{indent}  <release version="{release.version}" date="{release.date.isoformat()}">')
        out.append(f"{indent}    <description>")
        items_open = False
        for kind, text in release.blocks:
            if kind == "item" and not items_open:
                out.append(f"{indent}      <ul>")
                items_open = True
            elif kind == "para" and items_open:
                out.append(f"{indent}      </ul>")
                items_open = False
            if kind == "item":
                out.append(f"{indent}        <li>{inline_markup(text)}</li>")
            else:
                out.append(f"{indent}      <p>{inline_markup(text)}</p>")
        if items_open:
            out.append(f"{indent}      </ul>")
        out.append(f"{indent}    </description>")
        out.append(f"{indent}  </release>")
    out.append(f"{indent}</releases>")
    return "\n".join(out)


def appstream(releases, template_path):
    with open(template_path, encoding="utf-8") as f:
        lines = f.read().split("\n")
    marks = [i for i, line in enumerate(lines) if line.strip() == "@VORLO_RELEASES@"]
    if len(marks) != 1:
        raise ChangelogError(f"{template_path}: one line @VORLO_RELEASES@ is needed")
    line = lines[marks[0]]
    lines[marks[0]] = appstream_releases(releases, line[:len(line) - len(line.lstrip())])
    return "\n".join(lines)


def check(releases, programs):
    newest = releases[0].version
    failures = []
    for program in programs:
        name = os.path.basename(program)
        try:
            run = subprocess.run([program, "--version"], capture_output=True, text=True,
                                 timeout=30, check=False)
        except (OSError, subprocess.TimeoutExpired) as e:
            failures.append(f"{name} --version: {e}")
            continue
        pattern = re.compile(rf"{re.escape(name)} {re.escape(newest)}( \(commit [0-9a-f]+(-dirty)?\))?\n")
        if run.returncode != 0 or not pattern.fullmatch(run.stdout):
            failures.append(f"{name} --version said {run.stdout!r} (status {run.returncode}), "
                            f"the newest release in CHANGELOG.md is {newest}")
        else:
            print(run.stdout, end="")
    return failures


def write(path, text):
    # Rewritten only when it changes, so that what depends on it is not remade.
    try:
        with open(path, encoding="utf-8") as f:
            if f.read() == text:
                return
    except FileNotFoundError:
        pass
    with open(path, "w", encoding="utf-8") as f:
        f.write(text)


def main():
    parser = argparse.ArgumentParser(description="Reads CHANGELOG.md and writes what is made from it.")
    sub = parser.add_subparsers(dest="command", required=True)
    p = sub.add_parser("version")
    p.add_argument("changelog")
    p = sub.add_parser("debian")
    p.add_argument("changelog")
    p.add_argument("--version", required=True)
    p.add_argument("--package", required=True)
    p.add_argument("--maintainer", required=True)
    p.add_argument("out")
    p = sub.add_parser("appstream")
    p.add_argument("changelog")
    p.add_argument("--version", required=True)
    p.add_argument("template")
    p.add_argument("out")
    p = sub.add_parser("check")
    p.add_argument("changelog")
    p.add_argument("programs", nargs="+")
    args = parser.parse_args()

    try:
        releases = parse(args.changelog)
        if args.command == "version":
            print(releases[0].version)
        elif args.command == "debian":
            require_newest(releases, args.version, args.changelog)
            write(args.out, debian(releases, args.package, args.maintainer))
        elif args.command == "appstream":
            require_newest(releases, args.version, args.changelog)
            write(args.out, appstream(releases, args.template))
        elif args.command == "check":
            failures = check(releases, args.programs)
            for failure in failures:
                print(f"changelog.py: {failure}", file=sys.stderr)
            return 1 if failures else 0
    except (ChangelogError, OSError) as e:
        print(f"changelog.py: {e}", file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main())
