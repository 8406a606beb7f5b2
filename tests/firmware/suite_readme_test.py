#!/usr/bin/env python3
"""Checks, without a machine, how suite_readme reads README.md's example
conventions: which blocks run, what each command must print, the files it
puts on the disk, and the READMEs it refuses."""

import os
import sys
import unittest

sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import shell_plan  # noqa: E402
import suite_readme  # noqa: E402

FENCE = "```"


def readme(*lines):
    return "\n".join(lines) + "\n"


def planned(text):
    """The plan suite_readme builds for `text`: its shell lines and checks."""
    blocks, files = suite_readme.parse_readme(text)
    plan = suite_readme.Plan("t")
    plan.files.update(files)
    for block in blocks:
        if not block.pending:
            suite_readme.add_block(plan, block, files)
    return blocks, plan


class Conventions(unittest.TestCase):
    def test_blocks_commands_and_output(self):
        text = readme(
            "Text, and a block that is no example:", FENCE, "pokenv.efi -h", FENCE, "",
            FENCE, "FS0:\\> pokenv.efi A:0x0", "A:0x0=0x01", "", "FS0:\\> echo %lasterror%",
            "0x0", FENCE,
            "<!-- example: pending -->", FENCE, "FS0:\\> pokenv.efi --dry_run A:0x0=1",
            "A:0x0=0x01 # Writing skipped", FENCE,
            "| Request | Result line | What |", "| --- | --- | --- |",
            "| `A:0x1(2)` | `A:0x1(2)=0x0302` | two bytes |")
        blocks, plan = planned(text)
        self.assertEqual([(b.pending, [(c.text, c.output) for c in b.commands]) for b in blocks], [
            (False, [("pokenv.efi A:0x0", ["A:0x0=0x01", ""]), ("echo %lasterror%", ["0x0"])]),
            (True, [("pokenv.efi --dry_run A:0x0=1", ["A:0x0=0x01 # Writing skipped"])]),
            (False, [("pokenv.efi A:0x1(2)", ["A:0x1(2)=0x0302"])]),
        ])
        self.assertEqual([(c.out, c.status) for c in plan.checks],
                         [("A:0x0=0x01\r\n\r\n", None), ("0x0\r\n", None),
                          ("A:0x1(2)=0x0302\r\n", None)])
        # %lasterror% must be read right behind the tool's own line.
        at = plan.lines.index("pokenv.efi A:0x0 > fs0:\\out\\c1.out")
        self.assertEqual(plan.lines[at + 1], "echo %lasterror% > fs0:\\out\\c2.out")

    def test_each_block_starts_from_the_demo_store(self):
        text = readme(FENCE, "FS0:\\> a", FENCE, FENCE, "FS0:\\> b", FENCE)
        _, plan = planned(text)
        setup = [i for i, line in enumerate(plan.lines) if line.startswith("setvar Setup ")]
        self.assertEqual(len(setup), 4)
        self.assertLess(setup[1], plan.lines.index("a > fs0:\\out\\c1.out"))
        self.assertLess(plan.lines.index("a > fs0:\\out\\c1.out"), setup[2])

    def test_files_and_resets(self):
        text = readme(
            "<!-- file: t.txt -->", FENCE, "@reboot", "A:0x0=1", FENCE,
            "<!-- file: u.txt utf-8 -->", FENCE, "# \u00fc", FENCE,
            "<!-- example: resets -->", FENCE, "FS0:\\> pokenv.efi < t.txt", "A:0x0=0x01", FENCE,
            FENCE, "FS0:\\> pokenv.efi A:0x0 > saved.txt", "FS0:\\> pokenv -r A:0x0", FENCE)
        _, plan = planned(text)
        self.assertEqual(plan.files["t.txt"], shell_plan.utf16_file("@reboot\r\nA:0x0=1\r\n"))
        self.assertEqual(plan.files["u.txt"], "# \u00fc\n".encode("utf-8"))
        self.assertEqual([type(c).__name__ for c in plan.checks], ["ResetCheck", "RunCheck"])
        self.assertTrue(plan.checks[1].staged)
        self.assertIn("pokenv.efi A:0x0 > saved.txt", plan.lines)

    def test_refusals(self):
        for label, text in [
            ("a command that may reset before the block's end",
             readme(FENCE, "FS0:\\> pokenv.efi -r A:0x0", "FS0:\\> echo %lasterror%", FENCE)),
            ("marked to reset but cannot",
             readme("<!-- example: resets -->", FENCE, "FS0:\\> pokenv.efi A:0x0", FENCE)),
            ("output shown for a command with its own '>'",
             readme(FENCE, "FS0:\\> pokenv.efi A:0x0 > s.txt", "A:0x0=0x01", FENCE)),
            ("an unknown marker", readme("<!-- example: later -->", FENCE, "FS0:\\> a", FENCE)),
            ("a table row without code", readme("| Request | Result line |", "| --- | --- |",
                                                "| A:0x0 | `A:0x0=0x01` |")),
            ("a block without its end", readme(FENCE, "FS0:\\> a")),
        ]:
            with self.subTest(label), self.assertRaises(suite_readme.ReadmeError):
                planned(text)

    def test_the_readme_follows_them(self):
        with open(suite_readme.README, encoding="utf-8") as handle:
            blocks, plan = planned(handle.read())
        self.assertTrue(any(not block.pending for block in blocks))


if __name__ == "__main__":
    unittest.main()
