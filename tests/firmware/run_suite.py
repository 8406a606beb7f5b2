#!/usr/bin/env python3
"""Runs firmware suites: each suite is one plan, booted once (warm resets
included) in QEMU with OVMF, then checked case by case.

    run_suite.py --efi build/efi/pokenv.efi --work build/firmware SUITE...

Prints PASS or FAIL per case, the problems of each failed case, and a
closing line "N passed, N failed". Exits 1 if any case failed.
"""

import argparse
import importlib
import os
import sys
import time

# Keep the source tree free of __pycache__ folders.
sys.dont_write_bytecode = True
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import shell_plan  # noqa: E402
import uefi_machine  # noqa: E402

SUITES = ("cmdline", "variables", "script", "boot", "readme", "manyvars", "fullstore")


def run_suite(name, efi, work, timeout):
    module = importlib.import_module("suite_" + name)
    # A suite may bring a plan of its own making.
    plan = getattr(module, "Plan", shell_plan.Plan)(name)
    module.build(plan)
    started = time.time()
    record = uefi_machine.run_machine(os.path.join(work, name), efi, plan.script_lines(),
                                      plan.files, timeout=timeout, answers=plan.answers)
    outcomes = plan.evaluate(record)
    print("%s: %d cases, %d resets, %.1f s in the machine, at most %.1f s without output"
          % (name, len(outcomes), len(record.resets()), time.time() - started,
             record.longest_silence))
    for allowed, lasted in record.quiet_spells:
        print("%s: an announced quiet step lasted %.1f s (allowed %d s)" % (name, lasted, allowed))
    # A suite may report figures of its own.
    for line in getattr(plan, "measurements", lambda record: [])(record):
        print("%s: %s" % (name, line))
    return outcomes


def main():
    parser = argparse.ArgumentParser(description=__doc__,
                                     formatter_class=argparse.RawDescriptionHelpFormatter)
    parser.add_argument("--efi", required=True, help="the image to test")
    parser.add_argument("--work", required=True, help="folder for disks, logs and results")
    parser.add_argument("--timeout", type=float, default=900, help="seconds per suite")
    parser.add_argument("suites", nargs="*", metavar="SUITE",
                        help="any of: %s (default: all)" % ", ".join(SUITES))
    options = parser.parse_args()
    unknown = [name for name in options.suites if name not in SUITES]
    if unknown:
        parser.error("unknown suite: " + ", ".join(unknown))
    if not os.path.isfile(options.efi):
        print("no image at %s" % options.efi)
        return 2

    outcomes = []
    for name in options.suites or SUITES:
        try:
            outcomes += run_suite(name, os.path.abspath(options.efi),
                                  os.path.abspath(options.work), options.timeout)
        except uefi_machine.MachineError as error:
            outcomes.append(shell_plan.Outcome("%s: the machine runs" % name, [str(error)]))

    failed = [outcome for outcome in outcomes if not outcome.passed]
    for outcome in outcomes:
        print("%s %s" % ("PASS" if outcome.passed else "FAIL", outcome.label))
        for problem in outcome.problems:
            print("    " + problem)
    print("logs: %s" % os.path.abspath(options.work))
    print("%d passed, %d failed" % (len(outcomes) - len(failed), len(failed)))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
