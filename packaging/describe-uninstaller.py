#!/usr/bin/env python3
"""makensis writes the uninstaller from the installer's own header, version
resource included. Run by makensis on the finished uninstaller
(!uninstfinalize), this changes its file description in place to the
uninstaller's, a text of the same length so that the resource keeps its
layout, and writes the uninstaller's integrity checksum anew: a CRC-32 of
everything from byte 512 to the end of its data, stored after it. The
checksum is first verified as it was, so that a layout not understood fails
the build instead of giving an uninstaller that will not start.

    describe-uninstaller.py FILE NAME     ("NAME 安装程序" becomes "NAME 卸载程序")
"""
import struct
import sys
import zlib


def fail(message):
    sys.exit(f"describe-uninstaller: {message}")


path, name = sys.argv[1], sys.argv[2]
old, new = (name + " 安装程序\0").encode("utf-16-le"), (name + " 卸载程序\0").encode("utf-16-le")
data = bytearray(open(path, "rb").read())

# The data's first header sits on a 512-byte boundary after the exe header:
# flags, 0xDEADBEEF, "NullsoftInst", the header's length, the length of all
# that follows it (the checksum included).
for start in range(512, len(data), 512):
    if data[start + 4 : start + 20] == b"\xef\xbe\xad\xdeNullsoftInst":
        break
else:
    fail(f"no NSIS data header in {path}")
following = struct.unpack_from("<I", data, start + 24)[0]
end = start + following - 4
if end + 4 > len(data):
    fail(f"the data of {path} runs past its end")
stored = struct.unpack_from("<I", data, end)[0]
if zlib.crc32(data[512:end]) != stored:
    fail(f"the checksum of {path} is not the CRC-32 expected; nothing changed")
if data.count(old, 0, start) != 1:
    fail(f"'{name} 安装程序' is not once in the header of {path}")
at = data.index(old, 0, start)
data[at : at + len(old)] = new
struct.pack_into("<I", data, end, zlib.crc32(data[512:end]))
open(path, "wb").write(data)
