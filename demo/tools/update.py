#!/usr/bin/env python3
"""Demo stand-in for the release updater: it pretends that release 1.4.0 has
come out. "check" prints the newer version (or nothing once it is installed),
"install" "downloads" it and prints the version now installed. The installed
version is kept in private/demo-version; VERSION is never touched, and deleting
private/demo-version makes 1.4.0 new again. Nothing outside this folder is read
or written. DEMO_UPDATE_SECONDS sets how long an install takes (default 3).
    update.py check|install
"""
import os
import sys
import time

# The folder it was started from, links kept: a player's own root links tools/
# from an installation they cannot write, and the player's version belongs in
# the player's private/.
ROOT = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LATEST = "1.4.0"


def version_key(text):
    """1.10.0 sorts after 1.9.0; anything that is not a number sorts first."""
    return [int(part) if part.isdigit() else -1 for part in text.split("-")[0].split(".")]


def installed_version():
    for path in (os.path.join(ROOT, "private", "demo-version"), os.path.join(ROOT, "VERSION")):
        try:
            with open(path, encoding="utf-8") as f:
                text = f.read().strip()
        except OSError:
            continue
        if text:
            return text
    return "0"


def main(argv):
    # Only the result goes to standard output: the launcher takes its last
    # line as the answer, and no output at all as "nothing newer".
    mode = argv[1] if len(argv) == 2 else ""
    if mode not in ("check", "install"):
        print("usage: update.py check|install")
        return 2
    try:
        seconds = max(0.0, float(os.environ.get("DEMO_UPDATE_SECONDS", "3")))
    except ValueError:
        print("DEMO_UPDATE_SECONDS is not a number")
        return 2
    newer = version_key(LATEST) > version_key(installed_version())
    if mode == "check":
        time.sleep(seconds / 3)
        if newer:
            print(LATEST)
        return 0
    if not newer:
        return 0
    time.sleep(seconds)  # the "download"
    os.makedirs(os.path.join(ROOT, "private"), exist_ok=True)
    temporary = os.path.join(ROOT, "private", "demo-version.tmp")
    with open(temporary, "w", encoding="utf-8") as f:
        f.write(LATEST + "\n")
    os.replace(temporary, os.path.join(ROOT, "private", "demo-version"))
    print(LATEST)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
