"""Checks that each ELF executable given is hardened as the build asks:
position-independent (type DYN with the PIE flag), all symbols bound at load
(BIND_NOW / NOW), relocations read-only after load (a GNU_RELRO segment),
stack canaries (it calls __stack_chk_fail) and, with --fortified, the
checked string and memory functions (it calls some __*_chk).

    check_hardening.py --readelf PATH [--fortified] BINARY...
"""
import argparse
import re
import subprocess
import sys


def readelf(tool, *args):
    return subprocess.run([tool, "-W", *args], check=True, stdout=subprocess.PIPE, text=True).stdout


def faults(tool, binary, fortified):
    found = []
    header = readelf(tool, "--file-header", binary)
    dynamic = readelf(tool, "--dynamic", binary)
    segments = readelf(tool, "--program-headers", binary)
    # "  12: 0000000000000000  0 FUNC  GLOBAL DEFAULT  UND __stack_chk_fail@GLIBC_2.4 (3)"
    symbols = {fields[7].split("@")[0] for fields in map(str.split, readelf(tool, "--dyn-syms", binary).splitlines())
               if len(fields) >= 8 and fields[0].endswith(":")}
    if not re.search(r"Type:\s+DYN\b", header) or not re.search(r"\(FLAGS_1\).*\bPIE\b", dynamic):
        found.append("not a position-independent executable")
    if not re.search(r"\(FLAGS\).*\bBIND_NOW\b", dynamic) or not re.search(r"\(FLAGS_1\).*\bNOW\b", dynamic):
        found.append("symbols are not all bound at load (-z now)")
    if not re.search(r"^\s*GNU_RELRO\b", segments, re.M):
        found.append("no read-only relocations segment (-z relro)")
    if "__stack_chk_fail" not in symbols:
        found.append("no stack protector (__stack_chk_fail is never called)")
    if fortified and not any(re.fullmatch(r"__\w+_chk", s) and s != "__stack_chk_fail" for s in symbols):
        found.append("no checked string or memory function (__*_chk): not fortified")
    return found


def main():
    ap = argparse.ArgumentParser(description=__doc__, formatter_class=argparse.RawDescriptionHelpFormatter)
    ap.add_argument("--readelf", default="readelf")
    ap.add_argument("--fortified", action="store_true")
    ap.add_argument("binaries", nargs="+")
    args = ap.parse_args()
    failed = False
    for binary in args.binaries:
        found = faults(args.readelf, binary, args.fortified)
        for fault in found:
            print(f"{binary}: {fault}")
        if not found:
            print(f"{binary}: hardened")
        failed = failed or bool(found)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
