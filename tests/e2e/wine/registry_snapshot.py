"""A hive as `reg export` writes it, less what wine and Windows change on
their own from one run of a program to the next, for the installer test's
before-and-after comparison. Each value on one line.

Usage: registry_snapshot.py EXPORT.reg >SNAPSHOT

Left out, each for its reason:
- ...\\Control\\Video\\... and the display adapters' class
  {4D36E968-E325-11CE-BFC1-08002BE10318}: wine's display driver registers its
  adapter anew, with a new key and date, each time its desktop starts;
- PendingFileRenameOperations naming files in a temporary folder only: an
  NSIS uninstaller runs from a copy of itself there and leaves that copy for
  Windows to delete at the next start, as it must (a running file cannot be
  deleted). Anything else in it stays, so that the comparison shows it.
"""
import re
import sys

SKIPPED_KEYS = re.compile(
    r"\\Control\\Video\\|\\Control\\Class\\\{4D36E968-E325-11CE-BFC1-08002BE10318\}",
    re.IGNORECASE,
)
PENDING = '"PendingFileRenameOperations"=hex(7):'


def only_temporary(value):
    data = bytes(int(b, 16) for b in value[len(PENDING):].split(",") if b.strip())
    names = [n for n in data.decode("utf-16-le").split("\0") if n]
    # Each pair is a file and where it goes; an empty target (a deletion)
    # reads as no name at all here.
    return bool(names) and all(re.search(r"\\Temp\\", n, re.IGNORECASE) for n in names)


def main(path):
    with open(path, "rb") as export:
        text = export.read().decode("utf-16")
    lines = text.replace("\r\n", "\n").split("\n")
    skip = False
    value = ""
    for line in lines:
        value += line.lstrip() if value else line
        if value.endswith("\\"):
            value = value[:-1]
            continue
        if value.startswith("["):
            skip = bool(SKIPPED_KEYS.search(value))
        if not skip and not (value.startswith(PENDING) and only_temporary(value)):
            print(value)
        value = ""


if __name__ == "__main__":
    main(*sys.argv[1:])
