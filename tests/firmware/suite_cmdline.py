"""The command line as the EDK II shell hands it over: help, the switches,
the intake errors with their exact messages, odd and long words."""

from usage_text import USAGE

from shell_plan import ABORTED, INVALID_PARAMETER, SUCCESS, lines  # noqa: E402,F401


def intake_error(message):
    return "Error parsing arguments:\r\n" + message + "\r\n"


def unexpected_word(word, inner):
    return intake_error("Unexpected value: %s: %s" % (word, inner))


def build(plan):
    for label, program, args in [
        ("-h prints the usage text", "pokenv.efi", ["-h"]),
        ("--help prints the usage text", "pokenv.efi", ["--help"]),
        ("a prefix of --help selects help", "pokenv.efi", ["--he"]),
        ("-- still selects help, though --dry_run begins with it too", "pokenv.efi", ["--"]),
        ("help wins over requests and skips the size check", "pokenv.efi",
         ["Setup:0x10=0x100", "-h", "Setup:0x0(9)"]),
        ("the program's path before its name is dropped", "fs0:\\pokenv.efi", ["-h"]),
        ("an empty word between two spaces is skipped", "pokenv.efi", ["", "--help"]),
    ]:
        plan.run(label, args, USAGE, INVALID_PARAMETER, program=program)

    plan.run("a rejected VALUE_ARG shows the word and the grammar's message",
             ["Setup:0x1G"],
             unexpected_word("Setup:0x1G", "Unexpected value: 0x1G"), INVALID_PARAMETER)
    plan.run("a number above 64 bits", ["Setup:18446744073709551616"],
             unexpected_word("Setup:18446744073709551616",
                             "Specified number 18446744073709551616 is too large (larger than 64-bit)"),
             INVALID_PARAMETER)
    plan.run("the first failing word decides; the size check does not run",
             ["Setup:0x10=0x100", "x", "y"],
             unexpected_word("x", "Unexpected value: x"), INVALID_PARAMETER)
    plan.run("the program's name in capitals is parsed as a request",
             ["Setup:0x10"], unexpected_word("POKENV.EFI", "Unexpected value: POKENV.EFI"),
             INVALID_PARAMETER, program="POKENV.EFI")
    plan.run("the program's name without .efi is parsed as a request",
             ["-h"], unexpected_word("pokenv", "Unexpected value: pokenv"),
             INVALID_PARAMETER, program="pokenv")

    for label, args, message in [
        ("ValueTooLarge for size 1", ["Setup:0x10=0x100"],
         "Specified value to write (0x100) is larger than specified size 1 bytes"),
        ("ValueTooLarge for size 2", ["Setup:0x10(2)=0x10000"],
         "Specified value to write (0x10000) is larger than specified size 2 bytes"),
        ("ValueTooLarge for size 0", ["Setup:0x10(0)=1"],
         "Specified value to write (0x1) is larger than specified size 0 bytes"),
        ("the first request that does not fit decides", ["Setup:0x0=0xFF", "Setup:0x1=0x1FF",
                                                          "Setup:0x2=0x2FF"],
         "Specified value to write (0x1FF) is larger than specified size 1 bytes"),
        ("a read of VALUE_SIZE 9 is refused", ["Setup:0x0(9)"],
         "Specified value size 9 is larger than 8 bytes (values are at most 64-bit)"),
        ("a write of VALUE_SIZE 0x10 is refused", ["Setup:0x0=1", "Setup:0x0(0x10)=1"],
         "Specified value size 16 is larger than 8 bytes (values are at most 64-bit)"),
    ]:
        plan.run(label, args, intake_error(message), INVALID_PARAMETER)

    # The shell passes tabs, non-ASCII letters, '#' and '%' (escaped with '^')
    # unchanged, and the messages repeat them unit for unit.
    odd = "S\u00e9t\tu#p%\u20ac:0x1G"
    plan.run("odd characters in a word come back unchanged", [odd],
             unexpected_word(odd, "Unexpected value: 0x1G"), INVALID_PARAMETER)
    plan.run("a surrogate pair in the load options is refused with its index", ["a\U0001F600"],
             intake_error("Error loading options: InvalidString(InvalidChar(12))"),
             INVALID_PARAMETER)

    long_word = "x" * 700
    plan.run("a 700-unit word is reported whole", [long_word],
             unexpected_word(long_word, "Unexpected value: " + long_word), INVALID_PARAMETER)
    long_name = "N" * 640
    plan.run("a 640-unit variable name is looked up", [long_name + ":0x0"],
             "Error reading variable:\r\nNo variable with specified name found\r\n", ABORTED)

    plan.run("switches without requests print nothing", ["--write_on_demand", "--write"],
             "", SUCCESS)
    plan.run_resetting("-r without requests warm-resets", ["-r"], "")
    plan.run("--reboot with --write_on_demand and no requests stored nothing: no reset",
             ["--write_on_demand", "--reboot"], "", SUCCESS, staged=True)
    plan.run("no reset after a failed request",
             ["-r", "NoSuchPokenvVariable:0x0"],
             "Error reading variable:\r\nNo variable with specified name found\r\n", ABORTED,
             staged=True)
