"""Reads and writes of variables that the shell's setvar created, with the
stored bytes checked by dmpstore; the range check, write_on_demand, a
write-protected variable, the table of same-named variables, and the warm
reset after a fully successful run."""

from shell_plan import ABORTED, INVALID_PARAMETER, SUCCESS, lines  # noqa: E402,F401

# Test variables live under GUIDs of their own. The two PkDup GUIDs differ
# in Data1 only, and their bytes in memory sort the other way round.
GUID = "5A5A0001-1111-4222-8333-444455556666"
GLOBAL = "8BE4DF61-93CA-11D2-AA0D-00E098032B8C"
DUP_HIGH = "00000100-0000-4000-8000-000000000001"
DUP_LOW = "000000FF-0000-4000-8000-000000000002"
DUP_THIRD = "7F000000-0000-4000-8000-000000000003"

TABLE_HEAD = "Multiple variables with same name detected:\r\nID\tVarName\t\t\t\tSize\t\r\n\r\n"
RE_RUN = "Please re-run with variable id as shown in the above table\r\n"


def hexbytes(text):
    return bytes.fromhex(text)


def build(plan):
    plan.setvar("PkRead", GUID, bytes(range(0x10, 0x20)))
    plan.setvar("PkWrite", GUID, bytes(range(0xA0, 0xB0)))
    plan.setvar("PkWide", GUID, bytes(32))
    plan.setvar("PkBsOnly", GUID, hexbytes("01020304"), attributes="-bs -nv")
    plan.setvar("PkVolatile", GUID, hexbytes("01020304"), attributes="-bs -rt")

    # -- reads ------------------------------------------------------------
    plan.run("reads of every size from 0 to 8, offsets and sizes in either notation",
             ["PkRead:0x0", "PkRead:0x3(0)", "PkRead:0x1(2)", "PkRead:0x2(3)", "PkRead:0x4(4)",
              "PkRead:0x3(5)", "PkRead:0x2(6)", "PkRead:0x1(7)", "PkRead:0x8(8)", "PkRead:0xf(1)",
              "PkRead:16(0)", "PkRead(5):14(0x2)"],
             lines("PkRead:0x0=0x10", "PkRead:0x3(0)=0x0", "PkRead:0x1(2)=0x1211",
                   "PkRead:0x2(3)=0x141312", "PkRead:0x4(4)=0x17161514",
                   "PkRead:0x3(5)=0x1716151413", "PkRead:0x2(6)=0x171615141312",
                   "PkRead:0x1(7)=0x17161514131211", "PkRead:0x8(8)=0x1F1E1D1C1B1A1918",
                   "PkRead:0xF=0x1F", "PkRead:0x10(0)=0x0", "PkRead(5):0xE(2)=0x1F1E"),
             SUCCESS)
    plan.run("a read past the end stops the run with the range-check message",
             ["PkRead:0x0", "PkRead:0xF(2)", "PkRead:0x1"],
             lines("PkRead:0x0=0x10", "Error reading variable:",
                   "Specified offset 0xF and value size 0x2 exceeds variable size 0x10"),
             ABORTED)
    plan.run("an offset whose sum with the size passes 64 bits is out of range",
             ["PkRead:0xFFFFFFFFFFFFFFFF"],
             lines("Error reading variable:",
                   "Specified offset 0xFFFFFFFFFFFFFFFF and value size 0x1 exceeds variable size 0x10"),
             ABORTED)
    plan.run("names match in their exact case only", ["pkread:0x0"],
             lines("Error reading variable:", "No variable with specified name found"), ABORTED)
    plan.stored("reads leave the variable as it was", "PkRead", GUID,
                bytes(range(0x10, 0x20)), "NV+RT+BS")

    # -- writes -----------------------------------------------------------
    plan.run("writes of sizes 0, 1, 2, 3 and 8",
             ["PkWrite:0x0(8)=0x0807060504030201", "PkWrite:0x8(3)=0xABCDEF", "PkWrite:0xB(0)=0",
              "PkWrite:0xC(2)=0xBEEF", "PkWrite:0xE=255", "PkWrite:0xF(1)=0x0"],
             lines("PkWrite:0x0(8)=0x0807060504030201", "PkWrite:0x8(3)=0xABCDEF",
                   "PkWrite:0xB(0)=0x0", "PkWrite:0xC(2)=0xBEEF", "PkWrite:0xE=0xFF",
                   "PkWrite:0xF=0x00"),
             SUCCESS)
    plan.stored("the written bytes are stored little-endian, attributes kept", "PkWrite", GUID,
                hexbytes("0102030405060708EFCDABABEFBEFF00"), "NV+RT+BS")
    plan.run("writes of sizes 4 to 7, and a read that sees them",
             ["PkWide:0x0(4)=0x11223344", "PkWide:0x4(5)=0x5566778899",
              "PkWide:0x9(6)=0xAABBCCDDEEFF", "PkWide:0x10(7)=0x01020304050607", "PkWide:0x2(4)"],
             lines("PkWide:0x0(4)=0x11223344", "PkWide:0x4(5)=0x5566778899",
                   "PkWide:0x9(6)=0xAABBCCDDEEFF", "PkWide:0x10(7)=0x01020304050607",
                   "PkWide:0x2(4)=0x88991122"),
             SUCCESS)
    plan.stored("the wide values are stored", "PkWide", GUID,
                hexbytes("44332211" "9988776655" "FFEEDDCCBBAA" "00" "07060504030201" + "00" * 9))
    plan.run("a write past the end stops the run; the write before it stays",
             ["PkWrite:0x0=0x11", "PkWrite:0x10=0x1", "PkWrite:0x1=0x22"],
             lines("PkWrite:0x0=0x11", "Error writing variable:",
                   "Specified offset 0x10 and value size 0x1 exceeds variable size 0x10"),
             ABORTED)
    plan.stored("only the first write of the failed run is stored", "PkWrite", GUID,
                hexbytes("1102030405060708EFCDABABEFBEFF00"))
    plan.run("boot-services-only and volatile variables are written with their own attributes",
             ["PkBsOnly:0x1=0x99", "PkVolatile:0x2(2)=0x7788"],
             lines("PkBsOnly:0x1=0x99", "PkVolatile:0x2(2)=0x7788"), SUCCESS)
    plan.stored("boot-services-only variable", "PkBsOnly", GUID, hexbytes("01990304"), "NV+BS")
    plan.stored("volatile variable", "PkVolatile", GUID, hexbytes("01028877"), "RT+BS")

    # -- write_on_demand ----------------------------------------------------
    plan.run("write_on_demand skips writes of the stored bytes",
             ["--write_on_demand", "PkWrite:12(2)=48879", "PkWrite:0x1=0x2"],
             lines("PkWrite:0xC(2)=0xBEEF # Writing skipped", "PkWrite:0x1=0x02 # Writing skipped"),
             SUCCESS)
    plan.run("write_on_demand writes a new value, then skips the same write",
             ["PkWrite:0x1=0x22", "--write", "PkWrite:0x1=0x22"],
             lines("PkWrite:0x1=0x22", "PkWrite:0x1=0x22 # Writing skipped"), SUCCESS)
    plan.stored("the write_on_demand write is stored", "PkWrite", GUID,
                hexbytes("1122030405060708EFCDABABEFBEFF00"))

    # -- firmware refusals ----------------------------------------------------
    write_protected = lines("Error writing variable:",
                            "Error while setting content of variable SecureBoot with code WRITE_PROTECTED")
    plan.run("SecureBoot reads", ["SecureBoot:0x0"], lines("SecureBoot:0x0=0x00"), SUCCESS)
    plan.run("a write of SecureBoot is refused by the firmware", ["SecureBoot:0x0=0x1"],
             write_protected, ABORTED)
    plan.run("an unchanged write of SecureBoot is refused too", ["SecureBoot:0x0=0x0"],
             write_protected, ABORTED)
    plan.run("write_on_demand makes no SetVariable call for an unchanged value",
             ["--write_on_demand", "SecureBoot:0x0=0"],
             lines("SecureBoot:0x0=0x00 # Writing skipped"), SUCCESS)
    plan.run("a refused write ends the run; the write before it stays",
             ["PkWrite:0x2=0x33", "SecureBoot:0x0=0x1", "PkWrite:0x3=0x44"],
             lines("PkWrite:0x2=0x33") + write_protected, ABORTED)
    plan.stored("SecureBoot is unchanged", "SecureBoot", GLOBAL, hexbytes("00"), "RT+BS")
    plan.stored("the write before the refused one is stored", "PkWrite", GUID,
                hexbytes("1122330405060708EFCDABABEFBEFF00"))
    plan.run("an authenticated variable written back without authentication",
             ["certdb:0x0(0)=0"],
             lines("Error writing variable:",
                   "Error while setting content of variable certdb with code SECURITY_VIOLATION"),
             ABORTED)

    # -- same-named variables -----------------------------------------------
    plan.setvar("PkDup", DUP_HIGH, hexbytes("0102030405"))
    plan.setvar("PkDup", DUP_LOW, hexbytes("AA"))
    dup_table = (TABLE_HEAD + "0x0\tPkDup\t\t\t\t0x1\t\r\n" + "0x1\tPkDup\t\t\t\t0x5\t\r\n")
    plan.run("same-named variables: the table sorted by GUID, then the request for an id",
             ["PkDup:0x0"], dup_table + "Error reading variable:\r\n" + RE_RUN, ABORTED)
    plan.run("a write without an id prints the table and writes nothing", ["PkDup:0x0=0x1"],
             dup_table + "Error writing variable:\r\n" + RE_RUN, ABORTED)
    plan.run("VAR_IDs pick the rows the table showed", ["PkDup(1):0x4", "PkDup(0):0x0"],
             lines("PkDup(1):0x4=0x05", "PkDup(0):0x0=0xAA"), SUCCESS)
    plan.run("a write with an id", ["PkDup(0x1):0x0=0x7F"], lines("PkDup(1):0x0=0x7F"), SUCCESS)
    plan.stored("the write went to the variable of row 0x1", "PkDup", DUP_HIGH,
                hexbytes("7F02030405"))
    plan.stored("the variable of row 0x0 is unchanged", "PkDup", DUP_LOW, hexbytes("AA"))
    plan.run("the table keeps its order after a write moved a variable in the store",
             ["PkDup:0x0"], dup_table + "Error reading variable:\r\n" + RE_RUN, ABORTED)
    plan.run("an id beyond the table", ["PkDup(2):0x0"],
             lines("Error reading variable:",
                   "Variable id 0x2 not found: the variables with specified name have ids 0x0 to 0x1"),
             ABORTED)

    for guid, data in ((DUP_THIRD, "AABB"), (DUP_HIGH, "01"), (DUP_LOW, "00" * 17)):
        plan.setvar("PkDuplicateNameOf24Units", guid, hexbytes(data))
    plan.setvar("PkDupSixteenUnit", DUP_LOW, hexbytes("01"))
    plan.setvar("PkDupSixteenUnit", DUP_HIGH, hexbytes("0102"))
    plan.run("table rows of 24-unit names have one tab, of 16-unit names two",
             ["PkDuplicateNameOf24Units:0x0"],
             TABLE_HEAD
             + "0x0\tPkDuplicateNameOf24Units\t0x11\t\r\n"
             + "0x1\tPkDuplicateNameOf24Units\t0x1\t\r\n"
             + "0x2\tPkDuplicateNameOf24Units\t0x2\t\r\n"
             + "Error reading variable:\r\n" + RE_RUN, ABORTED)
    plan.run("table rows of 16-unit names have two tabs", ["PkDupSixteenUnit:0x0"],
             TABLE_HEAD
             + "0x0\tPkDupSixteenUnit\t\t0x1\t\r\n"
             + "0x1\tPkDupSixteenUnit\t\t0x2\t\r\n"
             + "Error reading variable:\r\n" + RE_RUN, ABORTED)
    plan.run("VAR_ID 2 of three", ["PkDuplicateNameOf24Units(2):0x1"],
             lines("PkDuplicateNameOf24Units(2):0x1=0xBB"), SUCCESS)

    # -- warm reset ------------------------------------------------------------
    plan.run_resetting("-r warm-resets after a successful write", ["-r", "PkWrite:0x4=0x55"],
                       lines("PkWrite:0x4=0x55"))
    plan.stored("the write before the reset is stored", "PkWrite", GUID,
                hexbytes("1122330455060708EFCDABABEFBEFF00"))
    plan.run("-r does not reset after a failed request; the write before it stays",
             ["-r", "PkWrite:0x5=0x66", "PkWrite:0x40=0x1"],
             lines("PkWrite:0x5=0x66", "Error writing variable:",
                   "Specified offset 0x40 and value size 0x1 exceeds variable size 0x10"),
             ABORTED, staged=True)
    plan.run("-r does not reset after a refused write",
             ["SecureBoot:0x0=0x1", "--reboot"], write_protected, ABORTED, staged=True)
    plan.run("with write_on_demand, a run whose writes were all skipped does not reset",
             ["--reboot", "--write_on_demand", "PkWrite:0x4=0x55", "PkWrite:0x0"],
             lines("PkWrite:0x4=0x55 # Writing skipped", "PkWrite:0x0=0x11"), SUCCESS,
             staged=True)
    plan.run_resetting("with write_on_demand, a run that stored a write resets",
                       ["--reboot", "--write_on_demand", "PkWrite:0x4=0x55", "PkWrite:0x6=0x77"],
                       lines("PkWrite:0x4=0x55 # Writing skipped", "PkWrite:0x6=0x77"))
    plan.stored("the store after the resets", "PkWrite", GUID,
                hexbytes("1122330455667708EFCDABABEFBEFF00"), "NV+RT+BS")

    # -- dry run -----------------------------------------------------------------
    plan.run("a dry run writes nothing, asks the firmware nothing and does not reset",
             ["-r", "--dry_run", "PkWrite:0x0=0x99", "PkWrite:0xC(2)=0x1234", "SecureBoot:0x0=0x1",
              "PkWrite:0x1"],
             lines("PkWrite:0x0=0x99 # Dry run, now 0x11", "PkWrite:0xC(2)=0x1234 # Dry run, now 0xBEEF",
                   "SecureBoot:0x0=0x01 # Dry run, now 0x00", "PkWrite:0x1=0x22"), SUCCESS,
             staged=True)
    plan.run("a dry run with write_on_demand marks the writes it would skip",
             ["--dry_run", "--write_on_demand", "PkWrite:0x0=0x11", "PkWrite:0x1=0x23"],
             lines("PkWrite:0x0=0x11 # Writing skipped", "PkWrite:0x1=0x23 # Dry run, now 0x22"),
             SUCCESS)
    plan.stored("the dry runs left the variable as it was", "PkWrite", GUID,
                hexbytes("1122330455667708EFCDABABEFBEFF00"), "NV+RT+BS")

    # -- a name longer than the walk's first buffer -------------------------------
    long_name = "L" * 600
    plan.setvar(long_name, GUID, hexbytes("4243"))
    plan.run("a 600-unit variable name is read and written",
             [long_name + ":0x1", long_name + ":0x0=0x44"],
             lines(long_name + ":0x1=0x43", long_name + ":0x0=0x44"), SUCCESS)
    plan.stored("the 600-unit variable after the write", long_name, GUID, hexbytes("4443"))
