#!/usr/bin/env python3
"""scripts/publish-release against real 7zz, zstd and minisign: the files it writes, the deltas'
text read independently of the script, the patches applied with the zstd command line, the
signatures checked with minisign -V, and its refusals.

usage: publish_release_test.py PATH_OF_PUBLISH_RELEASE [unittest arguments]
"""
import hashlib
import importlib.machinery
import importlib.util
import os
import random
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

SCRIPT = os.path.abspath(sys.argv.pop(1)) if len(sys.argv) > 1 else None
EXPIRES = "2099-12-31"
SHA = re.compile(r"[0-9a-f]{64}")


def write(root, path, data):
    full = os.path.join(root, path)
    os.makedirs(os.path.dirname(full), exist_ok=True)
    with open(full, "wb") as f:
        f.write(data if isinstance(data, bytes) else data.encode())


def sha256(data):
    return hashlib.sha256(data).hexdigest()


def library(seed, size=96 * 1024):
    """Bytes that compress badly, like a binary, so a patch is far smaller than the file."""
    return random.Random(seed).randbytes(size)


def changed(data, at, text):
    return data[:at] + text + data[at + len(text):]


def tree(root):
    """{path: bytes or None for a folder} below root."""
    entries = {}
    for folder, subfolders, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        prefix = "" if relative == "." else relative + "/"
        for name in subfolders:
            entries[prefix + name] = None
        for name in files:
            with open(os.path.join(folder, name), "rb") as f:
                entries[prefix + name] = f.read()
    return entries


def snapshot(root):
    return {path: data for path, data in tree(root).items()} if os.path.exists(root) else None


class Delta:
    """A delta read by the rules of its format, without the publisher's code."""

    def __init__(self, path):
        with open(path, "rb") as f:
            data = f.read()
        self.header = []
        position = 0
        for _ in range(4):
            end = data.index(b"\n", position)
            self.header.append(data[position:end].decode())
            position = end + 1
        count = int(self.header[3].split("=")[1])
        self.lines = []
        for _ in range(count):
            end = data.index(b"\n", position)
            self.lines.append(data[position:end].decode())
            position = end + 1
        end = data.index(b"\n", position)
        self.end = data[position:end]
        position = end + 1
        self.entries = []
        for line in self.lines:
            kind, mode, size, digest, base, length, path = line.split(" ", 6)
            blob = data[position:position + int(length)]
            position += int(length)
            self.entries.append(dict(kind=kind, mode=mode, size=int(size), sha=digest, base=base, length=int(length),
                                     path=path, blob=blob))
        self.trailing = data[position:]

    def kinds(self):
        return {e["path"]: e["kind"] for e in self.entries}


class PublishRelease(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        cls.work = tempfile.mkdtemp(prefix="publish-release-test.")
        w = cls.work
        subprocess.run(["minisign", "-G", "-W", "-p", w + "/maker.pub", "-s", w + "/maker.key"], check=True,
                       stdout=subprocess.DEVNULL)
        lib1 = library(1)
        lib2 = changed(lib1, 5000, b"version 1206")
        lib3 = changed(lib2, 70000, b"version 1207 of the library")
        cls.releases = {
            1205: {"Vexa.exe": library(7), "VexaPDV.dll": lib1, "Leia-me.txt": "notas 1205\n",
                   "Obsoleto.exe": "old tool\n", "Config/Terminal.cfg": "TERMINAL=01\n", "Relatorios/": None},
            1206: {"Vexa.exe": library(7), "VexaPDV.dll": lib2, "Leia-me.txt": "notas 1206\n",
                   "Config/Terminal.cfg": "TERMINAL=01\n", "Relatorios/": None, "Scripts/1206.sql": "ALTER 1;\n"},
            1207: {"Vexa.exe": library(7), "VexaPDV.dll": lib3, "Leia-me.txt": "notas 1207\n",
                   "Config/Terminal.cfg": "TERMINAL=01\n", "Relatorios/": None, "Scripts/1206.sql": "ALTER 1;\n",
                   "Scripts/1207 nova tabela.sql": "ALTER 2;\n", "Vazio.txt": ""},
        }
        for version, files in cls.releases.items():
            root = "%s/release-%d" % (w, version)
            os.makedirs(root)
            for path, data in files.items():
                if data is None:
                    os.makedirs(os.path.join(root, path))
                else:
                    write(root, path, data)
        # 1206 is published first; its package is what 1207 names as an earlier release.
        cls.first = cls.publish("--version", "1206", "--release", w + "/release-1206", "--out", w + "/pub-1206")
        # The publish folder already holds the last publication, as on a maker's server.
        shutil.copytree(w + "/pub-1206", w + "/pub")
        cls.result = cls.publish("--key", w + "/maker.key", "--expires", EXPIRES, "--version", "1207",
                                 "--release", w + "/release-1207", "--out", w + "/pub",
                                 "--previous", "1205=" + w + "/release-1205",
                                 "--previous", "1206=" + w + "/pub-1206/Atualiza_Vexa.7z")

    @classmethod
    def tearDownClass(cls):
        shutil.rmtree(cls.work)

    @classmethod
    def publish(cls, *args, env=None):
        return subprocess.run([sys.executable, SCRIPT, *args], capture_output=True, text=True, env=env,
                              stdin=subprocess.DEVNULL)

    def published(self, name):
        return os.path.join(self.work, "pub", name)

    def test_publishing_succeeds_and_writes_exactly_its_files(self):
        self.assertEqual(self.first.returncode, 0, self.first.stderr)
        self.assertEqual(sorted(os.listdir(self.work + "/pub-1206")), ["Atualiza_Vexa.7z", "versao.txt"])
        self.assertEqual(self.result.returncode, 0, self.result.stderr)
        self.assertEqual(sorted(os.listdir(self.work + "/pub")), [
            "Atualiza_Vexa.7z", "Atualiza_Vexa.7z.1205-1207.delta", "Atualiza_Vexa.7z.1205-1207.delta.minisig",
            "Atualiza_Vexa.7z.1206-1207.delta", "Atualiza_Vexa.7z.1206-1207.delta.minisig",
            "Atualiza_Vexa.7z.minisig", "versao.txt"])
        with open(self.published("versao.txt"), "rb") as f:
            self.assertEqual(f.read(), b"1207\r\n")

    def test_the_table_gives_each_file_and_what_older_clients_download(self):
        out = self.result.stdout
        for name in os.listdir(self.work + "/pub"):
            self.assertRegex(out, r"(?m)^  %s +%d bytes$" % (re.escape(name), os.path.getsize(self.published(name))))
        package = os.path.getsize(self.published("Atualiza_Vexa.7z"))
        for older in (1205, 1206):
            delta = os.path.getsize(self.published("Atualiza_Vexa.7z.%d-1207.delta" % older))
            self.assertLess(delta, package)
            self.assertIn("A client of version %d downloads %d bytes (delta) instead of %d (package).\n"
                          % (older, delta, package), out)

    def test_the_package_extracts_to_the_release_below_its_top_folder(self):
        target = self.work + "/extracted"
        subprocess.run(["7zz", "x", "-bd", "-o" + target, self.published("Atualiza_Vexa.7z")], check=True,
                       stdout=subprocess.DEVNULL)
        self.assertEqual(os.listdir(target), ["Atualiza_Vexa"])
        self.assertEqual(tree(target + "/Atualiza_Vexa"), tree(self.work + "/release-1207"))

    def test_each_delta_lists_the_whole_new_release_with_the_right_kinds(self):
        new = tree(self.work + "/release-1207")
        expected = {
            1205: {"Config": "folder", "Config/Terminal.cfg": "same", "Leia-me.txt": "whole",
                   "Relatorios": "folder", "Scripts": "folder", "Scripts/1206.sql": "whole",
                   "Scripts/1207 nova tabela.sql": "whole", "Vazio.txt": "whole", "Vexa.exe": "same",
                   "VexaPDV.dll": "patch"},
            1206: {"Config": "folder", "Config/Terminal.cfg": "same", "Leia-me.txt": "whole",
                   "Relatorios": "folder", "Scripts": "folder", "Scripts/1206.sql": "same",
                   "Scripts/1207 nova tabela.sql": "whole", "Vazio.txt": "whole", "Vexa.exe": "same",
                   "VexaPDV.dll": "patch"},
        }
        for older, kinds in expected.items():
            with self.subTest(older=older):
                old = tree("%s/release-%d" % (self.work, older))
                delta = Delta(self.published("Atualiza_Vexa.7z.%d-1207.delta" % older))
                self.assertEqual(delta.header, ["VexaDelta 2", "from=%d" % older, "version=1207",
                                                "files=%d" % len(new)])
                self.assertEqual(delta.end, b"end")
                self.assertEqual(delta.trailing, b"")
                self.assertEqual(delta.kinds(), kinds)
                paths = [e["path"] for e in delta.entries]
                self.assertEqual(paths, sorted(paths, key=lambda p: p.encode()))
                for e, line in zip(delta.entries, delta.lines):
                    data = new[e["path"]]
                    if e["kind"] == "folder":
                        self.assertEqual(line, "folder 755 0 - - 0 " + e["path"])
                        continue
                    self.assertEqual((e["size"], e["sha"]), (len(data), sha256(data)))
                    if e["kind"] == "same":
                        self.assertEqual((e["base"], e["length"]), (e["sha"], 0))
                    elif e["kind"] == "whole":
                        self.assertEqual((e["base"], e["length"], e["blob"]), ("-", len(data), data))
                    else:
                        self.assertEqual(e["base"], sha256(old[e["path"]]))
                        self.assertLess(e["length"], len(data))

    def test_applying_the_deltas_with_the_zstd_command_line_gives_the_new_release(self):
        for older in (1205, 1206):
            with self.subTest(older=older):
                old_root = "%s/release-%d" % (self.work, older)
                rebuilt = "%s/rebuilt-%d" % (self.work, older)
                os.makedirs(rebuilt)
                delta = Delta(self.published("Atualiza_Vexa.7z.%d-1207.delta" % older))
                for e in delta.entries:
                    target = os.path.join(rebuilt, e["path"])
                    if e["kind"] == "folder":
                        os.makedirs(target, exist_ok=True)
                    elif e["kind"] == "same":
                        shutil.copyfile(os.path.join(old_root, e["path"]), target)
                    elif e["kind"] == "whole":
                        write(rebuilt, e["path"], e["blob"])
                    else:
                        patch = target + ".zst"
                        write(rebuilt, e["path"] + ".zst", e["blob"])
                        listing = subprocess.run(["zstd", "-lv", patch], capture_output=True, text=True).stdout
                        self.assertIn("# Zstandard Frames: 1", listing)
                        self.assertRegex(listing, r"Decompressed Size: .* \(%d B\)" % e["size"])
                        subprocess.run(["zstd", "-d", "-q", "--long=29", "--patch-from=" + os.path.join(old_root, e["path"]),
                                        patch, "-o", target], check=True)
                        os.remove(patch)
                self.assertEqual(tree(rebuilt), tree(self.work + "/release-1207"))

    def test_signatures_verify_and_carry_the_trusted_comments(self):
        package = os.path.getsize(self.published("Atualiza_Vexa.7z"))
        comments = {"Atualiza_Vexa.7z": "version=1207 size=%d expires=%s" % (package, EXPIRES)}
        for older in (1205, 1206):
            name = "Atualiza_Vexa.7z.%d-1207.delta" % older
            comments[name] = "from=%d version=1207 size=%d expires=%s" % (older, os.path.getsize(self.published(name)),
                                                                          EXPIRES)
        for name, comment in comments.items():
            with self.subTest(name=name):
                check = subprocess.run(["minisign", "-V", "-p", self.work + "/maker.pub", "-m", self.published(name),
                                        "-x", self.published(name) + ".minisig"], capture_output=True, text=True)
                self.assertEqual(check.returncode, 0, check.stderr)
                self.assertIn("Trusted comment: %s\n" % comment, check.stdout)

    def test_require_pins_signing_on_in_every_signature(self):
        out = self.work + "/pub-require"
        result = self.publish("--key", self.work + "/maker.key", "--require", "--expires", EXPIRES, "--version", "1206",
                              "--release", self.work + "/release-1206", "--out", out,
                              "--previous", "1205=" + self.work + "/release-1205")
        self.assertEqual(result.returncode, 0, result.stderr)
        for name in ("Atualiza_Vexa.7z", "Atualiza_Vexa.7z.1205-1206.delta"):
            with open(os.path.join(out, name + ".minisig")) as f:
                self.assertRegex(f.read(), r"(?m)^trusted comment: .* expires=%s policy=require$" % EXPIRES)

    def refused(self, args, env=None, out=None):
        """Runs a publication that must fail; checks the publish folder is left as it was."""
        out = out or self.work + "/pub"
        before = snapshot(out)
        result = self.publish(*args, env=env)
        self.assertEqual(snapshot(out), before)
        self.assertEqual(result.stdout, "")
        return result

    def test_wrong_usage_is_refused_with_64(self):
        w = self.work
        base = ["--release", w + "/release-1207", "--out", w + "/pub"]
        cases = [
            ([], "the following arguments are required"),
            (["--version", "", *base], "--version needs a whole number"),
            (["--version", "12a", *base], "--version needs a whole number"),
            (["--version", "0", *base], "--version needs a whole number"),
            (["--version", "3000000000", *base], "--version needs a whole number"),
            (["--version", "1207", *base, "--previous", "1207=" + w + "/release-1206"], "--previous 1207 is not older"),
            (["--version", "1207", *base, "--previous", "1300=" + w + "/release-1206"], "--previous 1300 is not older"),
            (["--version", "1207", *base, "--previous", w + "/release-1206"], "--previous takes VERSION=PATH"),
            (["--version", "1207", *base, "--previous", "1205=" + w + "/release-1205",
              "--previous", "1205=" + w + "/release-1206"], "--previous 1205 is given twice"),
            (["--version", "1207", *base, "--require"], "--require pins signing on, so it needs --key"),
            (["--version", "1207", *base, "--expires", "31/12/2099"], "--expires needs a date YYYY-MM-DD"),
            (["--version", "1207", *base, "--expires", "2099-02-30"], "--expires needs a date YYYY-MM-DD"),
            (["--version", "1207", *base, "--expires", "2020-01-01"], "--expires 2020-01-01 is already past"),
            (["--version", "1207", *base, "--colour"], "unrecognized arguments: --colour"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                result = self.refused(args)
                self.assertEqual(result.returncode, 64, result.stderr)
                self.assertIn("publish-release: " + message, result.stderr)
                self.assertIn("usage: publish-release", result.stderr)

    def test_failures_end_with_1_and_leave_the_publish_folder_as_it_was(self):
        w = self.work
        os.makedirs(w + "/fake-zstd", exist_ok=True)
        write(w, "fake-zstd/zstd", "#!/bin/sh\necho 'zstd: out of room' >&2\nexit 1\n")
        os.chmod(w + "/fake-zstd/zstd", 0o755)
        write(w, "not-a-package.7z", "plain text")
        no_zstd = w + "/no-zstd"
        os.makedirs(no_zstd, exist_ok=True)
        for tool in ("7zz", "minisign"):
            if not os.path.exists(os.path.join(no_zstd, tool)):
                os.symlink(shutil.which(tool), os.path.join(no_zstd, tool))
        base = ["--version", "1207", "--out", w + "/pub"]
        release = ["--release", w + "/release-1207"]
        cases = [
            ([*base, "--release", w + "/no-such-release"], None, "the release folder %s/no-such-release does not exist" % w),
            ([*base, *release, "--previous", "1205=" + w + "/no-such-1205"], None,
             "the release 1205 at %s/no-such-1205 does not exist" % w),
            ([*base, *release, "--previous", "1205=" + w + "/not-a-package.7z"], None, "extracting %s/not-a-package.7z failed" % w),
            ([*base, *release, "--key", w + "/no-such.key"], None, "the secret key %s/no-such.key does not exist" % w),
            ([*base, *release], {"PATH": no_zstd}, "zstd is not installed or not on PATH"),
            (["--version", "1207", "--release", w, "--out", w + "/pub"], None,
             "the publish folder %s/pub is inside the release folder %s" % (w, w)),
            ([*base, *release, "--previous", "1205=" + w + "/release-1205"],
             {"PATH": w + "/fake-zstd:" + os.environ["PATH"]},
             "making a patch of %s/release-1207/Leia-me.txt failed (zstd exit code 1): zstd: out of room" % w),
        ]
        for args, env, message in cases:
            with self.subTest(message=message):
                result = self.refused(args, env=env)
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn("publish-release: " + message, result.stderr)
                self.assertNotIn("Traceback", result.stderr)
        # A publish folder the run made itself goes again.
        result = self.refused([*base[:2], "--out", w + "/new-pub", "--release", w + "/no-such-release"], out=w + "/new-pub")
        self.assertEqual(result.returncode, 1)

    def test_a_patch_that_does_not_rebuild_its_file_travels_whole(self):
        # A zstd that spoils the patches it makes (its last byte, in the frame's checksum).
        w = self.work
        os.makedirs(w + "/spoiling-zstd", exist_ok=True)
        write(w, "spoiling-zstd/zstd", "#!/bin/sh\n%s \"$@\" || exit\n"
              "case \" $* \" in *' -o '*) for last; do :; done\n"
              "  printf '\\377' | dd of=\"$last\" bs=1 seek=$(($(stat -c %%s \"$last\") - 1)) conv=notrunc 2>/dev/null ;;\n"
              "esac\n" % shutil.which("zstd"))
        os.chmod(w + "/spoiling-zstd/zstd", 0o755)
        out = w + "/pub-spoiled"
        result = self.publish("--version", "1206", "--release", w + "/release-1206", "--out", out,
                              "--previous", "1205=" + w + "/release-1205",
                              env=dict(os.environ, PATH=w + "/spoiling-zstd:" + os.environ["PATH"]))
        self.assertEqual(result.returncode, 0, result.stderr)
        delta = Delta(out + "/Atualiza_Vexa.7z.1205-1206.delta")
        self.assertEqual(delta.kinds()["VexaPDV.dll"], "whole")

    def test_a_release_a_windows_client_cannot_install_is_refused(self):
        cases = [("CON.txt", "a Windows device name"), ("lpt1", "a Windows device name"),
                 ("ends with a dot.", "a name ending"), ("ends with a blank ", "a name ending"),
                 ("a:b", "a character Windows does not allow"), ("back\\slash", "a character Windows does not allow"),
                 ("tab\tname", "a control character"), ("Dup.txt", "two names that Windows takes for one")]
        for number, (name, message) in enumerate(cases):
            with self.subTest(name=name):
                root = "%s/unfit-%d" % (self.work, number)
                write(root, "sub/" + name, "x")
                if name == "Dup.txt":
                    write(root, "sub/DUP.TXT", "y")
                result = self.refused(["--version", "1207", "--release", root, "--out", self.work + "/pub"])
                self.assertEqual(result.returncode, 1, result.stderr)
                self.assertIn(message, result.stderr)
        root = self.work + "/with-link"
        write(root, "real.txt", "x")
        os.symlink("real.txt", root + "/link.txt")
        result = self.refused(["--version", "1207", "--release", root, "--out", self.work + "/pub"])
        self.assertEqual(result.returncode, 1, result.stderr)
        self.assertIn("publish-release: the release holds a link, which a package does not carry: link.txt", result.stderr)


def modes(root):
    """{path: permission bits as three octal digits} below root."""
    entries = {}
    for folder, subfolders, files in os.walk(root):
        relative = os.path.relpath(folder, root)
        prefix = "" if relative == "." else relative + "/"
        for name in subfolders + files:
            entries[prefix + name] = "%03o" % (os.lstat(os.path.join(folder, name)).st_mode & 0o777)
    return entries


class ReleaseShapes(unittest.TestCase):
    """Every shape a release can take from the one before is published, the package always and a
    delta each time, with what changes shape printed; the delta says each entry's mode as the
    package holds it."""

    def setUp(self):
        self.work = tempfile.mkdtemp(prefix="publish-release-shapes.")
        self.old_umask = os.umask(0o022)

    def tearDown(self):
        os.umask(self.old_umask)
        shutil.rmtree(self.work)

    def release(self, name, entries):
        """Writes {path: bytes, or None for a folder} with {path: mode} where given."""
        root = os.path.join(self.work, name)
        os.makedirs(root)
        for path, data in entries.items():
            if data is None:
                os.makedirs(os.path.join(root, path), exist_ok=True)
            else:
                write(root, path, data)
        return root

    def test_each_shape_is_published_with_a_delta_and_named(self):
        lib = library(3)
        before = {"Vexa.exe": lib, "Leia-me.txt": "notas\n", "Relatorios/venda.fr3": "report", "Vazio": "cheio",
                  "Logs/": None}
        cases = [
            ("a file that becomes a folder", {**{k: v for k, v in before.items() if k != "Leia-me.txt"},
                                              "Leia-me.txt/pt.txt": "notas"},
             "1 file becomes a folder (Leia-me.txt)"),
            ("a folder that becomes a file", {**{k: v for k, v in before.items() if k != "Relatorios/venda.fr3"},
                                              "Relatorios": "now a file"},
             "1 folder becomes a file (Relatorios), 1 file removed (Relatorios/venda.fr3)"),
            ("a file that becomes empty", {**before, "Vazio": ""}, "1 file becomes empty (Vazio)"),
            ("an empty release folder", {**before, "Novos/": None}, None),
            ("a release that only removes files", {k: v for k, v in before.items() if k != "Leia-me.txt"},
             "1 file removed (Leia-me.txt)"),
            ("names with blanks and letters beyond ASCII",
             {**before, "A\u00e7\u00e3o e caf\u00e9/r\u00e9sum\u00e9 final.txt": "texto"}, None),
        ]
        old = self.release("old", before)
        for number, (name, after, shapes) in enumerate(cases):
            with self.subTest(name):
                new = self.release("new-%d" % number, after)
                out = os.path.join(self.work, "pub-%d" % number)
                result = subprocess.run([sys.executable, SCRIPT, "--version", "2", "--release", new, "--out", out,
                                         "--previous", "1=" + old], capture_output=True, text=True,
                                        stdin=subprocess.DEVNULL)
                self.assertEqual(result.returncode, 0, result.stderr)
                self.assertNotIn("Assertion", result.stderr)
                self.assertEqual(sorted(os.listdir(out)),
                                 ["Atualiza_Vexa.7z", "Atualiza_Vexa.7z.1-2.delta", "versao.txt"])
                self.assertIn("A client of version 1 downloads ", result.stdout)
                if shapes:
                    self.assertIn("  changes of shape: %s\n" % shapes, result.stdout)
                else:
                    self.assertNotIn("changes of shape", result.stdout)
                delta = Delta(os.path.join(out, "Atualiza_Vexa.7z.1-2.delta"))
                self.assertEqual({e["path"] for e in delta.entries}, set(tree(new)))
                extracted = os.path.join(self.work, "extracted-%d" % number)
                subprocess.run(["7zz", "x", "-bd", "-o" + extracted, os.path.join(out, "Atualiza_Vexa.7z")], check=True,
                               stdout=subprocess.DEVNULL)
                self.assertEqual(tree(extracted + "/Atualiza_Vexa"), tree(new))

    def test_the_delta_says_the_mode_the_package_holds(self):
        entries = {"a.txt": "a", "run.sh": "#!/bin/sh\n", "secret.ini": "x", "read-only.dll": "r", "Pasta/": None,
                   "Pasta/b.txt": "b", "Fechada/": None, "Aberta/": None}
        wanted = {"a.txt": 0o644, "run.sh": 0o755, "secret.ini": 0o600, "read-only.dll": 0o444, "Pasta": 0o750,
                  "Pasta/b.txt": 0o640, "Fechada": 0o700, "Aberta": 0o555}
        new = self.release("new", entries)
        for path, mode in sorted(wanted.items(), key=lambda item: -item[0].count("/")):
            os.chmod(os.path.join(new, path), mode)
        old = self.release("old", {"a.txt": "a", "secret.ini": "y"})
        os.chmod(os.path.join(old, "a.txt"), 0o600)
        out = os.path.join(self.work, "pub")
        result = subprocess.run([sys.executable, SCRIPT, "--version", "2", "--release", new, "--out", out,
                                 "--previous", "1=" + old], capture_output=True, text=True, stdin=subprocess.DEVNULL)
        self.assertEqual(result.returncode, 0, result.stderr)
        delta = Delta(os.path.join(out, "Atualiza_Vexa.7z.1-2.delta"))
        self.assertEqual({e["path"]: e["mode"] for e in delta.entries}, {p: "%03o" % m for p, m in wanted.items()})
        # 7-Zip gives what the package holds, less the umask's bits (none here).
        os.umask(0)
        extracted = os.path.join(self.work, "extracted")
        subprocess.run(["7zz", "x", "-bd", "-o" + extracted, os.path.join(out, "Atualiza_Vexa.7z")], check=True,
                       stdout=subprocess.DEVNULL)
        self.assertEqual(modes(extracted + "/Atualiza_Vexa"), {p: "%03o" % (m | (0o700 if p in ("Pasta", "Fechada",
                         "Aberta") else 0)) for p, m in wanted.items()})


class PatchRules(unittest.TestCase):
    """The limits of a patch, on the script's own functions (a file of 512 MiB is too slow to make)."""

    @classmethod
    def setUpClass(cls):
        loader = importlib.machinery.SourceFileLoader("publish_release", SCRIPT)
        spec = importlib.util.spec_from_loader("publish_release", loader)
        cls.module = importlib.util.module_from_spec(spec)
        loader.exec_module(cls.module)

    def test_files_above_512_mib_are_never_patched(self):
        m = self.module
        limit = 512 * 1024 * 1024
        for old, new, expected in [(limit, limit, True), (limit + 1, 10, False), (10, limit + 1, False), (1, 1, True)]:
            with self.subTest(old=old, new=new):
                self.assertEqual(m.patchable(old, new), expected)

    def test_the_window_covers_the_previous_file_and_stays_within_the_limit(self):
        m = self.module
        for old, new, expected in [(1, 1, 10), (1024, 10, 10), (1025, 10, 11), (10, 3 << 20, 22),
                                   (512 << 20, 512 << 20, 29)]:
            with self.subTest(old=old, new=new):
                self.assertEqual(m.window_log(old, new), expected)

    def test_a_frame_without_content_size_or_with_too_big_a_window_is_not_published(self):
        m = self.module
        with tempfile.TemporaryDirectory() as folder:
            path = folder + "/p.zst"
            cases = [
                (b"\x28\xb5\x2f\xfd\xa4" + (5000).to_bytes(4, "little"), 5000, True),   # single segment, 4-byte size
                (b"\x28\xb5\x2f\xfd\xa4" + (5000).to_bytes(4, "little"), 5001, False),  # another size
                (b"\x28\xb5\x2f\xfd\x04\x58", 5000, False),                              # no content size
                (b"\x28\xb5\x2f\xfd\x84\x98" + (5000).to_bytes(4, "little"), 5000, True),   # window 512 MiB
                (b"\x28\xb5\x2f\xfd\x84\xa0" + (5000).to_bytes(4, "little"), 5000, False),  # window 1 GiB
                (b"\x28\xb5\x2f\xfd\x64" + (5000 - 256).to_bytes(2, "little"), 5000, True),  # 2-byte size
                (b"PK\x03\x04\xa4\x00\x00\x00\x00", 0, False),
            ]
            for head, size, expected in cases:
                with self.subTest(head=head.hex()):
                    write(folder, "p.zst", head)
                    self.assertEqual(m.frame_fits(path, size), expected)


if __name__ == "__main__":
    if SCRIPT is None:
        sys.exit(__doc__)
    unittest.main()
