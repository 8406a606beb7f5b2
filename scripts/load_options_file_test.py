#!/usr/bin/env python3
"""Checks scripts/load-options-file as it is run: the exact bytes of the
file for given words, and what it refuses."""

import os
import subprocess
import sys
import tempfile
import unittest

COMMAND = os.path.join(os.path.dirname(os.path.abspath(__file__)), "load-options-file")


def run(*arguments):
    return subprocess.run([sys.executable, COMMAND] + list(arguments),
                          stdout=subprocess.PIPE, stderr=subprocess.PIPE)


class LoadOptionsFile(unittest.TestCase):
    def setUp(self):
        self.folder = tempfile.TemporaryDirectory()
        self.path = os.path.join(self.folder.name, "options.bin")

    def tearDown(self):
        self.folder.cleanup()

    def test_bytes_written(self):
        cases = [
            (["Setup:0x10=0x1A"],
             b"S\0e\0t\0u\0p\0:\0" b"0\0x\x001\x000\0=\0" b"0\0x\x001\0A\0" b"\0\0"),
            # Joined by one space each; blanks inside a word stay as given.
            (["--write_on_demand", "a  b", "-r"],
             "--write_on_demand a  b -r".encode("utf-16-le") + b"\0\0"),
            # Beyond ASCII: one unit for U+00FC, a surrogate pair for U+1F600.
            (["\u00fc", "\U0001F600"], b"\xfc\x00 \x00\x3d\xd8\x00\xde\0\0"),
            ([""], b"\0\0"),
        ]
        for words, expected in cases:
            with self.subTest(words=words):
                result = run(self.path, *words)
                self.assertEqual((result.returncode, result.stderr), (0, b""))
                with open(self.path, "rb") as handle:
                    self.assertEqual(handle.read(), expected)

    def test_refusals_write_nothing(self):
        cases = [
            ([], 2, b"usage: scripts/load-options-file FILE WORD...\n"),
            (["FILE"], 2, b"usage: scripts/load-options-file FILE WORD...\n"),
            # A byte that is no UTF-8 in a word.
            (["FILE", "Setup:0x10=\udcff"], 2, b"load-options-file: the words are not valid UTF-8\n"),
        ]
        for arguments, code, message in cases:
            with self.subTest(arguments=arguments):
                arguments = [self.path if word == "FILE" else word for word in arguments]
                result = subprocess.run([sys.executable, COMMAND] + arguments,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                        env=dict(os.environ, LC_ALL="C.UTF-8"))
                self.assertEqual((result.returncode, result.stderr), (code, message))
                self.assertFalse(os.path.exists(self.path))

    def test_unwritable_file(self):
        result = run(os.path.join(self.folder.name, "missing", "options.bin"), "a")
        self.assertEqual(result.returncode, 1)
        self.assertIn(b"No such file or directory", result.stderr)


if __name__ == "__main__":
    unittest.main()
