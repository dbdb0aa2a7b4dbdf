"""Zips a folder so that the same files always give the same bytes: entries
in byte order of their paths, one time stamp, fixed permissions, no extra
fields (zip tools add access and change times there), no directory entries.

Usage: zip_tree.py ZIP FOLDER EPOCH
The entries are FOLDER's own name and the paths below it.
"""
import os
import sys
import time
import zipfile


def main():
    out, folder, epoch = sys.argv[1], os.path.abspath(sys.argv[2]), int(sys.argv[3])
    # A zip time is local time in two-second steps from 1980; UTC is used.
    stamp = time.gmtime(max(epoch, 315532800))[:6]
    top = os.path.basename(folder)
    files = []
    for base, _, names in os.walk(folder):
        for name in names:
            path = os.path.join(base, name)
            files.append((top + "/" + os.path.relpath(path, folder).replace(os.sep, "/"), path))
    files.sort(key=lambda entry: entry[0].encode())
    with zipfile.ZipFile(out + ".part", "w") as archive:
        for entry, path in files:
            info = zipfile.ZipInfo(entry, stamp)
            info.compress_type = zipfile.ZIP_DEFLATED
            info.create_system = 3
            mode = 0o755 if os.access(path, os.X_OK) else 0o644
            info.external_attr = (0o100000 | mode) << 16
            with open(path, "rb") as data:
                archive.writestr(info, data.read(), compresslevel=9)
    os.replace(out + ".part", out)


if __name__ == "__main__":
    main()
