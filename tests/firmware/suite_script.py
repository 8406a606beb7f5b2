"""Scripts on standard input, fed with the shell's `<` from UTF-16LE, ASCII
and UTF-8 files:
requests, definitions and assignments, keywords, faulty scripts that run
nothing, and the output of one run fed back as the next script."""

from usage_text import USAGE

from shell_plan import ABORTED, INVALID_PARAMETER, SUCCESS, lines  # noqa: E402,F401

GUID = "5A5A0002-1111-4222-8333-444455556666"


def script_error(message):
    return "Error parsing input file:\r\n" + message + "\r\n"


def build(plan):
    start = bytes(range(0x30, 0x40))
    plan.setvar("PkScript", GUID, start)

    def stored(label, hex_text):
        plan.stored(label, "PkScript", GUID, bytes.fromhex(hex_text), "NV+RT+BS")

    first = plan.run(
        "requests run first, then assignments; comments, blanks and both line ends",
        None,
        lines("PkScript:0x0=0x30", "PkScript:0x1(2)=0xBEEF", "PkScript:0xF=0x3F",
              "PkScript:0x4(2)=0x1234", "PkScript:0x8=0x07"),
        SUCCESS,
        stdin="# tuning\r\n"
              "PkScript:0x0\r\n"
              "opt:=PkScript:0x4(2)\r\n"
              "$opt=0x1234\n"
              "PkScript:0x1(2)=0xBEEF # the fan curve\n"
              "  $late=7\r\n"
              "late:=PkScript:0x8\r\n"
              "PkScript:0xF")
    stored("the script's writes are stored", "30EFBE33341236370739 3A3B3C3D3E3F")
    plan.run("its saved output, fed back, repeats the same requests and lines", None,
             lines("PkScript:0x0=0x30", "PkScript:0x1(2)=0xBEEF", "PkScript:0xF=0x3F",
                   "PkScript:0x4(2)=0x1234", "PkScript:0x8=0x07"),
             SUCCESS, stdin=plan.output_file(first))
    stored("the fed-back run stored the same bytes", "30EFBE33341236370739 3A3B3C3D3E3F")

    skipping = plan.run("@write_on_demand skips the write of the stored bytes", None,
                        lines("PkScript:0x1(2)=0xBEEF # Writing skipped", "PkScript:0x0=0x77"),
                        SUCCESS,
                        stdin="@write_on_demand\nPkScript:0x1(2)=0xBEEF\nPkScript:0x0=0x77\n")
    plan.run("a skipped line fed back reads as a write", None,
             lines("PkScript:0x1(2)=0xBEEF", "PkScript:0x0=0x77"),
             SUCCESS, stdin=plan.output_file(skipping))
    plan.run("@w makes no SetVariable call for an unchanged SecureBoot", None,
             lines("SecureBoot:0x0=0x00 # Writing skipped"), SUCCESS,
             stdin="@w\nSecureBoot:0x0=0x0\n")
    plan.run("a script without byte-order mark", None, lines("PkScript:0x3=0x33"), SUCCESS,
             stdin="PkScript:0x3\n".encode("utf-16-le"))

    # A script saved by an ordinary editor reaches the image two bytes per
    # key stroke; it runs as the same script saved as UTF-16LE.
    body = "PkBytes:0x0\r\nv:=PkBytes:0x2(2)\r\n$v=0xBEEF\r\nPkBytes:0x1=0x5A"
    ascii = ("# tuning\r\n" + body + "\r\n").encode("ascii")
    utf8 = ("# r\u00e9glages \u20ac\r\n" + body + " # caf\u00e9\r\n").encode("utf-8")
    if len(ascii) % 2 != 1 or len(utf8) % 2 != 0:
        raise ValueError("the byte files should have an odd and an even length")
    for label, stdin in [
        ("UTF-16LE", "# r\u00e9glage \u20ac\r\n" + body + "\r\n"),
        ("ASCII, odd length", ascii),
        ("UTF-8, a non-ASCII comment", utf8),
        ("UTF-8 after its byte-order mark", b"\xef\xbb\xbf" + utf8),
    ]:
        plan.setvar("PkBytes", GUID, bytes.fromhex("00112233"))
        plan.run("a script in " + label, None,
                 lines("PkBytes:0x0=0x00", "PkBytes:0x1=0x5A", "PkBytes:0x2(2)=0xBEEF"),
                 SUCCESS, stdin=stdin)
        plan.stored("the script in %s stored its writes" % label, "PkBytes", GUID,
                    bytes.fromhex("005AEFBE"), "NV+RT+BS")

    after_writes = "77EFBE33341236370739 3A3B3C3D3E3F"
    stored("the script writes so far", after_writes)

    for label, script, message in [
        ("a line of no form", "PkScript:0x0=0x55\nbogus line\nPkScript:0x1=0x55\n",
         "Unexpected value: bogus line"),
        ("an assignment to an undefined name", "$nope=1\nPkScript:0x0=0x55\n",
         "Unexpected value: nope"),
        ("a failing line is reported before an undefined name",
         "$nope=1\nPkScript:0x0=0x55\nopt:=PkScript:0x1=1\n", "Unexpected value: opt:"),
        ("an empty line", "PkScript:0x0=0x55\r\n\r\nPkScript:0x1\r\n", "Unexpected value: "),
        ("a value wider than its size", "PkScript:0x0=0x55\nPkScript:0xA=0x1FF\n",
         "Specified value to write (0x1FF) is larger than specified size 1 bytes"),
        ("an assignment wider than its definition's size",
         "PkScript:0x0=0x55\n$volt=0x12345\nvolt:=PkScript:0xA(2)\n",
         "Specified value to write (0x12345) is larger than specified size 2 bytes"),
        ("VALUE_SIZE 9", "PkScript:0x0=0x55\nPkScript:0x0(9)\n",
         "Specified value size 9 is larger than 8 bytes (values are at most 64-bit)"),
        ("a keyword in capitals", "PkScript:0x0=0x55\n@Reboot\n", "Unexpected value: @Reboot"),
        # The request form's own error is dropped; the last form, the
        # assignment, finds no '$' before the '='.
        ("@reboot with a faulty line", "@reboot\nPkScript:0x0=0x55\nPkScript:0x0=0xZ\n",
         "Unexpected value: PkScript:0x0"),
    ]:
        plan.run("a faulty script runs nothing: " + label, None, script_error(message),
                 INVALID_PARAMETER, stdin=script, staged=True)
    stored("faulty scripts wrote nothing", after_writes)

    plan.run("the program's name alone with nothing on standard input prints the usage text",
             None, USAGE, INVALID_PARAMETER)
    plan.run("an empty file on standard input prints the usage text", None, USAGE,
             INVALID_PARAMETER, stdin=b"")
    plan.run("a byte-order mark alone is an empty script", None, "", SUCCESS, stdin="")
    plan.run("-h prints the usage text and reads no script", ["-h"], USAGE, INVALID_PARAMETER,
             stdin="PkScript:0x0=0x55\n")
    plan.run("requests on the command line leave standard input unread", ["PkScript:0x3"],
             lines("PkScript:0x3=0x33"), SUCCESS, stdin="PkScript:0x0=0x55\n")
    stored("no script was read", after_writes)

    plan.run_resetting("@reboot warm-resets after the script succeeded", None,
                       lines("PkScript:0xC=0x42"), stdin="@reboot\nPkScript:0xC=0x42\n")
    stored("the write before the reset is stored", "77EFBE33341236370739 3A3B423D3E3F")
    plan.run("@reboot does not reset after a failed request", None,
             lines("PkScript:0xD=0x43", "Error writing variable:",
                   "Specified offset 0x40 and value size 0x1 exceeds variable size 0x10"),
             ABORTED, stdin="@reboot\nPkScript:0xD=0x43\nPkScript:0x40=0x1\n", staged=True)
    plan.run_resetting("a bare @ is @reboot", None, lines("PkScript:0xE=0x3E"),
                       stdin="PkScript:0xE\n@\n")
    stored("the store after the resets", "77EFBE33341236370739 3A3B42433E3F")

    # The shell hands "pokenv.efi SWITCHES < file" over as the switches
    # alone: the script runs with them.
    plan.run("--write_on_demand < file applies the script with write_on_demand", ["--write_on_demand"],
             lines("PkScript:0x0=0x77 # Writing skipped", "PkScript:0x5=0x55"), SUCCESS,
             stdin="PkScript:0x0=0x77\nPkScript:0x5=0x55\n")
    plan.run_resetting("-r < file applies the script, then resets", ["-r"],
                       lines("PkScript:0x6=0x66"), stdin="PkScript:0x6=0x66\n")
    plan.run("-r --write_on_demand < file whose writes are all skipped does not reset",
             ["-r", "--write_on_demand"], lines("PkScript:0x6=0x66 # Writing skipped"), SUCCESS,
             stdin="PkScript:0x6=0x66\n", staged=True)
    stored("the scripts given with switches stored their writes", "77EFBE33345566370739 3A3B42433E3F")

    plan.run("@dry_run runs the script, stores nothing and does not reset", None,
             lines("PkScript:0x0=0x11 # Dry run, now 0x77", "PkScript:0x5=0x55 # Writing skipped",
                   "PkScript:0x8(2)=0xABCD # Dry run, now 0x3907"), SUCCESS,
             stdin="@dry_run\n@reboot\nPkScript:0x0=0x11\nv:=PkScript:0x8(2)\n$v=0xABCD\n"
                   "PkScript:0x5=0x55\n@w\n", staged=True)
    plan.run("--dry_run < file", ["--dry_run"], lines("PkScript:0xF=0x00 # Dry run, now 0x3F"),
             SUCCESS, stdin="PkScript:0xF=0x00\n")
    stored("the dry runs left the variable as it was", "77EFBE33345566370739 3A3B42433E3F")
