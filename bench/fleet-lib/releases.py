#!/usr/bin/env python3
"""Makes the fleet benchmark's releases from real executables and libraries of this machine.

usage: releases.py OUT FILES MIB COUNT [EXTRA_EXECUTABLE ...]

OUT/r0 is the first release: about FILES real ELF programs and libraries (MIB MiB in all) from
/usr/lib, /usr/bin and the like, and the EXTRA_EXECUTABLEs (the project's own build outputs), laid
out like a Windows product ("modulos/vx_libfoo.so.1.dll", "bin/vx_tar.exe"). Each later release
OUT/r1 .. OUT/r<COUNT-1> is the one before with 2 % of its files changed the way a rebuild changes
them: two of the largest libraries and the other changed files get a string constant edited in
place and a version note added as a section of their own (objcopy), and one new program joins.
Files that do not change are hard links to the release before (nothing writes to them).
Prints one line per release: its folder, files, MiB and what changed.
"""
import hashlib
import os
import random
import re
import shutil
import struct
import subprocess
import sys

SOURCES = ["/usr/lib/x86_64-linux-gnu", "/usr/bin", "/usr/sbin", "/usr/libexec", "/usr/lib/gcc",
           "/usr/lib/jvm", "/usr/lib/llvm-14", "/usr/lib/python3"]
FOLDERS = ["", "modulos", "modulos/fiscal", "modulos/estoque", "bin", "lib", "plugins/p01", "plugins/p02",
           "relatorios", "drivers"]


def elf_sections(data):
    """name -> (offset, size) of an ELF64 little-endian file's sections."""
    if data[:4] != b"\x7fELF" or data[4] != 2 or data[5] != 1:
        return {}
    shoff, = struct.unpack_from("<Q", data, 0x28)
    shentsize, shnum, shstrndx = struct.unpack_from("<HHH", data, 0x3A)
    if shoff == 0 or shnum == 0 or shoff + shnum * shentsize > len(data):
        return {}
    headers = [struct.unpack_from("<IIQQQQIIQQ", data, shoff + i * shentsize) for i in range(shnum)]
    names_at = headers[shstrndx][4]
    sections = {}
    for h in headers:
        end = data.index(b"\0", names_at + h[0])
        sections[data[names_at + h[0]:end].decode(errors="replace")] = (h[4], h[5])
    return sections


def candidates(limit):
    seen, found = set(), []
    for root in SOURCES:
        for folder, subfolders, names in os.walk(root):
            subfolders.sort()
            for name in sorted(names):
                path = os.path.join(folder, name)
                try:
                    st = os.lstat(path)
                    if not os.path.isfile(path) or os.path.islink(path) or (st.st_dev, st.st_ino) in seen:
                        continue
                    if not 16 << 10 <= st.st_size <= limit:
                        continue
                    with open(path, "rb") as f:
                        if f.read(4) != b"\x7fELF":
                            continue
                except OSError:
                    continue
                seen.add((st.st_dev, st.st_ino))
                found.append((path, st.st_size))
    return found


def release_name(path, taken):
    base = re.sub(r"[^A-Za-z0-9._-]", "_", os.path.basename(path))
    library = ".so" in base or base.endswith(".a")
    stem = "vx_" + base
    for n in range(1000):
        name = stem + ("_%d" % n if n else "") + (".dll" if library else ".exe")
        if name.upper() not in taken:
            taken.add(name.upper())
            return name
    raise SystemExit("no name left for " + path)


def edit(data, release, rng):
    """The bytes as a rebuild with a small change gives them: one string constant of the read-only
    data changed (a letter or digit) and the compiler's note bumped; the caller adds a version note."""
    data = bytearray(data)
    sections = elf_sections(bytes(data))
    offset, size = sections.get(".rodata", (0, 0))
    if size < 64:
        offset, size = 0, len(data)
    strings = [m for m in re.finditer(rb"[A-Za-z][ -~]{11,}", bytes(data[offset:offset + size]))]
    if strings:
        m = strings[rng.randrange(len(strings))]
        at = offset + m.start() + rng.randrange(len(m.group()))
        while not chr(data[at]).isalnum():
            at -= 1
        c = chr(data[at])
        data[at] = ord("0123456789"[(int(c) + 1) % 10] if c.isdigit() else
                       ("b" if c == "a" else "a") if c.islower() else ("B" if c == "A" else "A"))
    comment = sections.get(".comment")
    if comment:
        text = bytes(data[comment[0]:comment[0] + comment[1]])
        m = re.search(rb"-(\d+)\)", text)
        if m:
            bumped = str((int(m.group(1)) + release) % 10 ** len(m.group(1))).zfill(len(m.group(1))).encode()
            start = comment[0] + m.start(1)
            data[start:start + len(bumped)] = bumped
    return bytes(data)


def rebuild(source, target, release, rng, work):
    """Writes the changed version of `source` to `target` (a new file, never the old one)."""
    with open(source, "rb") as f:
        data = edit(f.read(), release, rng)
    edited = os.path.join(work, "edited")
    note = os.path.join(work, "note")
    with open(edited, "wb") as f:
        f.write(data)
    with open(note, "w") as f:
        f.write("Vexa release r%d, built from the sources of %s\n" % (release, os.path.basename(target)))
    os.remove(target)
    result = subprocess.run(["objcopy", "--remove-section", ".note.vexa.release", "--add-section",
                             ".note.vexa.release=" + note, "--set-section-flags", ".note.vexa.release=readonly",
                             edited, target], capture_output=True)
    if result.returncode != 0:  # not a file objcopy writes back: the edited bytes alone
        shutil.copyfile(edited, target)
    os.chmod(target, 0o755)


def files_of(folder):
    found = []
    for here, _, names in os.walk(folder):
        for name in names:
            found.append(os.path.relpath(os.path.join(here, name), folder))
    return sorted(found)


def main():
    out, files, mib, count = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
    extra = [p for p in sys.argv[5:] if os.path.isfile(p)]
    target = mib << 20
    rng = random.Random(1205)
    largest = max(target // 10, 1 << 20)
    pool = candidates(largest)
    rng.shuffle(pool)
    # The project's own programs first, as far as they fit a fifth of the release.
    chosen, total = [], 0
    for path in extra:
        size = os.path.getsize(path)
        if size <= largest and total + size <= target // 5:
            chosen.append((path, size))
            total += size
    # Drawn at random, from the larger files while the release is below its share of the size
    # so far and from the smaller ones while above, so that it ends near both the count and size.
    average = target // max(files, 1)
    larger = [c for c in pool if c[1] >= average]
    smaller = [c for c in pool if c[1] < average]
    while len(chosen) < files and (larger or smaller):
        behind = total < target * (len(chosen) + 1) // files
        path, size = (larger if (behind and larger) or not smaller else smaller).pop()
        chosen.append((path, size))
        total += size
    r0 = os.path.join(out, "r0")
    os.makedirs(r0)
    taken, layout = set(), []
    for i, (path, size) in enumerate(chosen):
        folder = FOLDERS[int(hashlib.sha256(path.encode()).hexdigest(), 16) % len(FOLDERS)]
        rel = os.path.join(folder, release_name(path, taken))
        os.makedirs(os.path.join(r0, folder), exist_ok=True)
        shutil.copyfile(path, os.path.join(r0, rel))
        os.chmod(os.path.join(r0, rel), 0o755)
        layout.append((rel, size))
    print("%s: %d files, %d MiB (real programs and libraries)" % (r0, len(layout), total >> 20), flush=True)

    libraries = [rel for rel, _ in sorted(layout, key=lambda e: -e[1]) if rel.endswith(".dll")]
    unused = [p for p, _ in pool if p not in {c for c, _ in chosen}]
    work = os.path.join(out, "work")
    os.makedirs(work)
    previous = r0
    for n in range(1, count):
        current = os.path.join(out, "r%d" % n)
        shutil.copytree(previous, current, copy_function=os.link)
        present = files_of(current)
        big = libraries[2 * (n - 1):2 * n]
        changing = max(len(big) + 1, round(len(present) * 0.02))
        others = [rel for rel in present if rel not in big and rel not in libraries[:2 * count]]
        edited = big + rng.sample(others, min(len(others), changing - len(big) - 1))
        for rel in edited:
            rebuild(os.path.join(current, rel), os.path.join(current, rel), n, rng, work)
        newcomer = unused.pop(0)
        folder = FOLDERS[n % len(FOLDERS)]
        rel = os.path.join(folder, release_name(newcomer, taken))
        os.makedirs(os.path.join(current, folder), exist_ok=True)
        shutil.copyfile(newcomer, os.path.join(current, rel))
        os.chmod(os.path.join(current, rel), 0o755)
        size = sum(os.path.getsize(os.path.join(current, f)) for f in files_of(current))
        print("%s: %d files, %d MiB; changed %d (among them %s, %.1f MiB together), new %s"
              % (current, len(files_of(current)), size >> 20, len(edited), " and ".join(big),
                 sum(os.path.getsize(os.path.join(current, b)) for b in big) / (1 << 20), rel), flush=True)
        previous = current
    shutil.rmtree(work)


if __name__ == "__main__":
    main()
