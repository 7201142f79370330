#!/usr/bin/env python3
"""NILFILE's job as a sysop would write it in a few lines of Python: every file that a saved DIR listing
names is opened to see that it is there (its access time left alone, as the floor does), and created empty
when it is not. Usage: peer.py LISTING"""
import errno
import os
import sys

def open_for_reading(path):
    """Opens without touching the access time where the kernel allows it."""
    try:
        return os.open(path, os.O_RDONLY | os.O_NOATIME)
    except PermissionError as e:
        if e.errno != errno.EPERM:
            raise
        return os.open(path, os.O_RDONLY)

def main(listing_path):
    with open(listing_path, "rb") as listing:
        lines = listing.read().split(b"\r\n")
    created = skipped = 0
    entries = iter(lines)
    # The header ends with the ".." line.
    for line in entries:
        if line.startswith(b".."):
            break
    for line in entries:
        if line.startswith(b" ") or not line:
            break  # the summary line
        if line[13:18] == b"<DIR>":
            continue
        name = line[0:8].rstrip()
        extension = line[9:12].rstrip()
        path = name + b"." + extension if extension else name
        try:
            fd = open_for_reading(path)
        except FileNotFoundError:
            fd = os.open(path, os.O_WRONLY | os.O_CREAT | os.O_EXCL, 0o666)
            created += 1
        else:
            os.read(fd, 128)
            skipped += 1
        os.close(fd)
    print(f"created {created} skipped {skipped}")

if __name__ == "__main__":
    main(sys.argv[1])
