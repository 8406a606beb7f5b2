/*
 * Runs command lines through parse_args() against a fake firmware and checks the flags, requests,
 * error texts and firmware calls that come out. Most tests are tables fed to outcome(), which sets
 * the command line, parses it and flattens the result into one string such as "reboot |
 * Setup:0x10=0x00". Others look into the parsed words, hand over raw load-option bytes, or read
 * the calls that the fake recorded. The command line has to be set before parse(), and parses that
 * are expected to end the run go through run_until_reset().
 */
#include "cmdline/parse_args.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "fake/fake_firmware.hpp"
#include "fake/fixtures_and_checks.hpp"
#include "fake/text.hpp"

namespace pk {
namespace {

using fake::ascii;
using fake::FakeFirmware;
using fake::Param;
using fake::Service;

// The set the command line filled, whose text an error's texts are views
// into as well, and how the parse ended.
struct Parsed {
    // The whole parse runs while the object is constructed. parse_args() fills `args` through a
    // reference, and `result` carries only success or the error, so both have to be kept together.
    explicit Parsed(FakeFirmware& firmware)
        : result(parse_args(SystemTableCalls(firmware.system_table()).boot_services(),
                            firmware.image_handle(), args)) {}
    bool is_ok() const { return result.is_ok(); }
    bool is_error() const { return result.is_error(); }
    const ArgsError& error() const { return result.error(); }
    const Args& value() const { return args; }

    // Members are initialized in the order of their declaration, so `args` has to stand before
    // `result`: parse_args() writes into it while `result` is being initialized.
    Args args;
    Result<void, ArgsError> result;
};

// The returned object is built directly in the caller's variable, without a copy or move. `args`
// therefore stays at the address it had during the parse, and the error's views into it stay
// valid.
Parsed parse(FakeFirmware& firmware) { return Parsed(firmware); }

std::string error_message(const ArgsError& error) { return ascii(fake::u16(message(error))); }

// Shows a request as the line that a value of its size would give. A request without a value to
// write is shown with 0, so `Setup:0x10` becomes `Setup:0x10=0x00`, just as a write of 0 would.
// The size sets the number of digits: 0x1234 in two bytes is shown as 0x1234, and 1 in one byte as
// 0x01.
std::string as_result_line(const ValueArg& request) {
    return ascii(fake::u16(result_line(
        request, value_to_bytes(request.VALUE ? *request.VALUE : 0, request.VALUE_SIZE))));
}

// What a command line gave: "help reboot wod | requests" or the error message.
std::string outcome(FakeFirmware& firmware, const std::u16string& command_line) {
    firmware.set_command_line(command_line);
    auto parsed = parse(firmware);
    if (parsed.is_error()) {
        // This kind has an empty message, so it would show as a bare "error: "; it gets a word of
        // its own instead.
        if (parsed.error().kind == ArgsError::Kind::NoArguments) return "NoArguments";
        // The message becomes a std::string while `parsed` still exists, because the error's texts
        // are views into its args.
        return "error: " + error_message(parsed.error());
    }
    return fake::shown(parsed.value(), as_result_line);
}

// Words are cut at single spaces, one empty word at the end is dropped, and a first word that ends
// in .efi is taken as the program's name. "pokenv.efi " thus leaves no word behind the name and
// gives help, while "pokenv.efi  " leaves one empty word, which is passed over and gives neither
// help nor a request. The ending is matched by case, so POKENV.EFI is taken for a request and
// refused, and a tab doesn't separate words.
TEST(CommandLine, WordsSwitchesAndProgramName) {
    FakeFirmware firmware;
    struct Case {
        const char16_t* command_line;
        const char* outcome;
    };
    // All words are read before values are checked against their sizes, so in `Setup:0x10=0x100 x`
    // the word x is reported and not the value. A size defaults to one byte. Seven bytes hold up
    // to 0xFFFFFFFFFFFFFF, and 0x100000000000000 is one more; zero bytes hold only 0. Help skips
    // this check: 0x100 is then accepted and shown as 0x00, its low byte.
    const Case cases[] = {
        {u"", "NoArguments"},
        {u"pokenv.efi", "help |"},
        {u"pokenv.efi ", "help |"},
        {u"pokenv.efi  ", "|"},
        {u" ", "|"},
        {u".efi", "help |"},
        {u"fs0:/pokenv.efi Setup:0x10", "| Setup:0x10=0x00"},
        {u"fs0:\\EFI\\pokenv.efi Setup:0x10", "| Setup:0x10=0x00"},
        {u"POKENV.EFI Setup:0x10",
         "error: Unexpected value: POKENV.EFI: Unexpected value: POKENV.EFI"},
        {u"Setup:0x10 -r", "reboot | Setup:0x10=0x00"},
        {u"pokenv.efi -r -r --write_on_demand", "reboot wod |"},
        {u"pokenv.efi - -- -hx --he --helpme", "help |"},
        {u"pokenv.efi -rx --re --rebooted", "reboot |"},
        {u"pokenv.efi --w --write", "wod |"},
        // --dry_run comes after the other keywords, so "--" stays help.
        {u"pokenv.efi --dry_run --d --dry_run_please", "dry |"},
        {u"pokenv.efi --d -r --", "help reboot dry |"},
        {u"pokenv.efi -d", "error: Unexpected value: -d: Unexpected value: -d"},
        {u"pokenv.efi --dx", "error: Unexpected value: --dx: Unexpected value: --dx"},
        {u"pokenv.efi a b", "error: Unexpected value: a: Unexpected value: a"},
        {u"pokenv.efi -x", "error: Unexpected value: -x: Unexpected value: -x"},
        {u"pokenv.efi -1:0x10", "| -1:0x10=0x00"},
        {u"pokenv.efi Setup:0x10\tSetup:0x11",
         "error: Unexpected value: Setup:0x10\tSetup:0x11: Unexpected value: "
         "Setup:0x10\tSetup:0x11"},
        {u"pokenv.efi  Setup:0x10  CpuSetup(2):0x10(2)=0x1234 ",
         "| Setup:0x10=0x00 CpuSetup(2):0x10(2)=0x1234"},
        {u"pokenv.efi Setup:0x1G", "error: Unexpected value: Setup:0x1G: Unexpected value: 0x1G"},
        {u"pokenv.efi Setup:99999999999999999999",
         "error: Unexpected value: Setup:99999999999999999999: Specified number "
         "99999999999999999999 is too large (larger than 64-bit)"},
        {u"pokenv.efi Setup:0x10=0x100 x", "error: Unexpected value: x: Unexpected value: x"},
        {u"pokenv.efi Setup:0x10=0x100",
         "error: Specified value to write (0x100) is larger than specified size 1 bytes"},
        {u"pokenv.efi Setup:0x10=0xFF", "| Setup:0x10=0xFF"},
        {u"pokenv.efi -h Setup:0x10=0x100", "help | Setup:0x10=0x00"},
        {u"pokenv.efi Setup:0x10(2)=0x10000",
         "error: Specified value to write (0x10000) is larger than specified size 2 bytes"},
        {u"pokenv.efi Setup:0x10(8)=0xFFFFFFFFFFFFFFFF", "| Setup:0x10(8)=0xFFFFFFFFFFFFFFFF"},
        {u"pokenv.efi Setup:0x10(0)=1",
         "error: Specified value to write (0x1) is larger than specified size 0 bytes"},
        {u"pokenv.efi Setup:0x10(0)=0", "| Setup:0x10(0)=0x0"},
        {u"pokenv.efi Setup:0x10(7)=0x100000000000000",
         "error: Specified value to write (0x100000000000000) is larger than specified size 7 "
         "bytes"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ascii(c.command_line));
        EXPECT_EQ(outcome(firmware, c.command_line), c.outcome);
    }
}

// Values are at most 64 bits: a wider request is refused at intake, read or
// write alike, with the first offending request in list order deciding, and
// not when help is asked for.
TEST(CommandLine, RefusesValueSizesAboveEight) {
    FakeFirmware firmware;
    struct Case {
        const char16_t* command_line;
        const char* outcome;
    };
    // 18446744073709551615 is the largest 64-bit number, so it still parses and is refused as a
    // size, not as a number. Sizes are reported in decimal, so 0x10 appears as 16. A word that
    // can't be parsed wins over a size. With help the size 9 passes, and the shown value stops at
    // eight bytes, or 16 digits.
    const Case cases[] = {
        {u"pokenv.efi Setup:0x10(9)",
         "error: Specified value size 9 is larger than 8 bytes (values are at most 64-bit)"},
        {u"pokenv.efi Setup:0x10(0x10)=1",
         "error: Specified value size 16 is larger than 8 bytes (values are at most 64-bit)"},
        {u"pokenv.efi Setup:0x0=0x100 Setup:0x10(9)",
         "error: Specified value to write (0x100) is larger than specified size 1 bytes"},
        {u"pokenv.efi Setup:0x10(18446744073709551615) Setup:0x0=0x100",
         "error: Specified value size 18446744073709551615 is larger than 8 bytes (values are at "
         "most 64-bit)"},
        {u"pokenv.efi Setup:0x10(9) x", "error: Unexpected value: x: Unexpected value: x"},
        {u"pokenv.efi --help Setup:0x10(9)", "help | Setup:0x10(9)=0x0000000000000000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ascii(c.command_line));
        EXPECT_EQ(outcome(firmware, c.command_line), c.outcome);
    }
}

// --every_boot and --no_every_boot come after every other keyword, so "--"
// stays help; each refuses the command lines it cannot act on, and help
// still wins over both.
TEST(CommandLine, EveryBootSwitches) {
    FakeFirmware firmware;
    struct Case {
        const char16_t* command_line;
        const char* outcome;
    };
    // These texts are expected by several cases below, each of which reaches the same refusal from
    // a different command line.
    const char* const no_request =
        "error: Option --every_boot requires at least one VALUE_ARG to run at every boot";
    const char* const no_wod =
        "error: Option --every_boot requires --write_on_demand (writing at every boot wears the "
        "flash, and with -r it would reset at every boot)";
    const char* const not_alone =
        "error: Option --no_every_boot takes no VALUE_ARG and no other option";
    // The cases fix which refusal wins when several apply. Giving both switches is reported first,
    // even where --no_every_boot isn't alone; a missing request comes before a missing
    // --write_on_demand. Conflicting writes are found byte by byte, low byte first: 0x0101 at 0x10
    // puts 01 at 0x11, which disagrees with a write of 2 there, while 0x0201 puts 02 there and
    // agrees. Reads don't count, and equal offsets in Setup and Cpu are separate.
    const Case cases[] = {
        {u"pokenv.efi --every_boot --write_on_demand -r Setup:0x10=0x1A",
         "reboot wod every | Setup:0x10=0x1A"},
        {u"pokenv.efi --e --w Setup:0x10 --every_boot_x", "wod every | Setup:0x10=0x00"},
        {u"--ev --w Setup:0x10", "wod every | Setup:0x10=0x00"},
        {u"pokenv.efi --no_every_boot", "no_every |"},
        {u"pokenv.efi --n --no --no_every_boot_x", "no_every |"},
        {u"pokenv.efi --", "help |"},
        {u"pokenv.efi -e", "error: Unexpected value: -e: Unexpected value: -e"},
        {u"pokenv.efi --ex", "error: Unexpected value: --ex: Unexpected value: --ex"},
        {u"pokenv.efi --nx", "error: Unexpected value: --nx: Unexpected value: --nx"},
        {u"pokenv.efi --every_boot Setup:0x10=0x1A", no_wod},
        {u"pokenv.efi --every_boot -r Setup:0x10=0x1A", no_wod},
        {u"pokenv.efi --every_boot --write_on_demand", no_request},
        {u"pokenv.efi --every_boot", no_request},
        {u"pokenv.efi --every_boot --write_on_demand --dry_run Setup:0x10=0x1A",
         "error: Option --every_boot cannot be given with --dry_run (the entry would change "
         "nothing at any boot)"},
        {u"pokenv.efi --every_boot --no_every_boot --write_on_demand Setup:0x10=0x1A",
         "error: Options --every_boot and --no_every_boot cannot be given together"},
        {u"pokenv.efi --no_every_boot --every_boot",
         "error: Options --every_boot and --no_every_boot cannot be given together"},
        {u"pokenv.efi --no_every_boot Setup:0x10", not_alone},
        {u"pokenv.efi --no_every_boot -r", not_alone},
        {u"pokenv.efi --write_on_demand --no_every_boot", not_alone},
        {u"pokenv.efi --no_every_boot --dry_run", not_alone},
        // Writes that undo each other would write, and with -r reset, at
        // every boot: one name is one variable, whatever the ids.
        {u"pokenv.efi --every_boot --w -r Setup:0x0=0x1 Setup:0x0=0x2",
         "error: Option --every_boot refuses writes that undo each other (variable Setup is given "
         "different values at offset 0x0): every boot would write again, and with -r reset again"},
        {u"pokenv.efi --every_boot --w Setup:0x10(2)=0x0101 Setup:0x11=0x2",
         "error: Option --every_boot refuses writes that undo each other (variable Setup is given "
         "different values at offset 0x11): every boot would write again, and with -r reset "
         "again"},
        {u"pokenv.efi --every_boot --w Setup(0):0x0=1 Setup(1):0x0=2",
         "error: Option --every_boot refuses writes that undo each other (variable Setup is given "
         "different values at offset 0x0): every boot would write again, and with -r reset again"},
        {u"pokenv.efi --every_boot --w Setup:0x10(2)=0x0201 Setup:0x11=0x2 Setup:0x11 Cpu:0x11=3",
         "wod every | Setup:0x10(2)=0x0201 Setup:0x11=0x02 Setup:0x11=0x00 Cpu:0x11=0x03"},
        // The requests' own checks come first.
        {u"pokenv.efi --every_boot Setup:0x10=0x100",
         "error: Specified value to write (0x100) is larger than specified size 1 bytes"},
        {u"pokenv.efi --every_boot --write_on_demand bad",
         "error: Unexpected value: bad: Unexpected value: bad"},
        {u"pokenv.efi -h --every_boot", "help every |"},
        {u"pokenv.efi --no_every_boot Setup:0x10 --help", "help no_every | Setup:0x10=0x00"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ascii(c.command_line));
        EXPECT_EQ(outcome(firmware, c.command_line), c.outcome);
    }
}

// The words an entry repeats are those behind the program's name, kept as
// they were cut (empty ones included), with the place of every word that
// selected --every_boot, abbreviated or repeated.
TEST(CommandLine, EveryBootKeepsTheWordsAndWhereItWasSelected) {
    FakeFirmware firmware;
    struct Case {
        const char16_t* command_line;
        std::vector<std::u16string> words;
        std::vector<size_t> every_boot_words;
    };
    // Places count from 0 behind the program's name, or from the first word if there is no name.
    // In the last case the two spaces leave an empty word at place 2, so the second --every_boot
    // is at 3. Dropping empty words would shift the places that follow.
    const Case cases[] = {
        {u"pokenv.efi --every_boot --write_on_demand Setup:0x1=0x1A",
         {u"--every_boot", u"--write_on_demand", u"Setup:0x1=0x1A"},
         {0}},
        {u"--w Setup:0x1=0x1A --e", {u"--w", u"Setup:0x1=0x1A", u"--e"}, {2}},
        {u"fs0:\\pokenv.efi --e -r  --every_boot --w Setup:0x1",
         {u"--e", u"-r", u"", u"--every_boot", u"--w", u"Setup:0x1"},
         {0, 3}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ascii(c.command_line));
        firmware.set_command_line(c.command_line);
        auto parsed = parse(firmware);
        ASSERT_TRUE(parsed.is_ok());
        std::vector<std::u16string> words;
        // The words are copied into strings so that they can be compared with the expected list in
        // one step; `parsed` owns what the views refer to and has to outlive the loop.
        for (const Text16View word : parsed.value().entry_words) words.push_back(fake::u16(word));
        EXPECT_EQ(words, c.words);
        const Vector<size_t>& at = parsed.value().every_boot_words;
        EXPECT_EQ(std::vector<size_t>(at.begin(), at.end()), c.every_boot_words);
    }
}

// Writes each unit with its low byte first, as load options hold UTF-16, and adds no zero unit. A
// case that wants a terminator has to put it into its text.
std::vector<uint8_t> units_as_bytes(const std::u16string& units) {
    std::vector<uint8_t> bytes;
    for (char16_t unit : units) {
        bytes.push_back(static_cast<uint8_t>(unit));
        bytes.push_back(static_cast<uint8_t>(unit >> 8));
    }
    return bytes;
}

TEST(CommandLine, LoadOptionsThatAreNoText) {
    FakeFirmware firmware;
    struct Case {
        std::vector<uint8_t> bytes;
        bool present;
        const char* message;
    };
    // Missing options and present but empty ones are different errors. Three bytes are no whole
    // number of 16-bit units. In "abc" with two zeros the first zero, at 3, is not the last unit,
    // so it counts as an interior one. A lone surrogate is reported at its own position, even if
    // the terminator is missing as well, as in the single unit 0xDFFF.
    const Case cases[] = {
        {{}, false, "Error loading options: NotSet"},
        {{'a', 0, 0}, true, "Error loading options: NotAligned"},
        {{}, true, "Error loading options: InvalidString(NotNulTerminated)"},
        {units_as_bytes(u"abc"), true, "Error loading options: InvalidString(NotNulTerminated)"},
        {units_as_bytes(std::u16string(u"abc\0\0", 5)), true,
         "Error loading options: InvalidString(InteriorNul(3))"},
        {units_as_bytes(std::u16string(u"pokenv.efi\0x\0", 13)), true,
         "Error loading options: InvalidString(InteriorNul(10))"},
        {units_as_bytes(std::u16string(u"a b \xD800", 5) + u'\0'), true,
         "Error loading options: InvalidString(InvalidChar(4))"},
        {units_as_bytes(std::u16string(u"\xDFFF", 1)), true,
         "Error loading options: InvalidString(InvalidChar(0))"},
        // Positions count a leading byte-order mark, as the raw units stand.
        {units_as_bytes(std::u16string(u"\uFEFFabc\0\0", 6)), true,
         "Error loading options: InvalidString(InteriorNul(4))"},
        {units_as_bytes(std::u16string(u"\uFEFFa\xD800\0", 4)), true,
         "Error loading options: InvalidString(InvalidChar(2))"},
        {units_as_bytes(std::u16string(u"\uFEFF", 1)), true,
         "Error loading options: InvalidString(NotNulTerminated)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        // The bytes are set raw, since set_command_line() takes text and these cases need odd
        // sizes, missing terminators and absent options.
        firmware.set_load_options_raw(c.bytes, c.present);
        auto parsed = parse(firmware);
        ASSERT_TRUE(parsed.is_error());
        EXPECT_EQ(parsed.error().kind, ArgsError::Kind::LoadOptionsFailed);
        EXPECT_EQ(error_message(parsed.error()), c.message);
        // The protocol has to be closed on this failing path too, although the error arises after
        // it was opened.
        EXPECT_FALSE(firmware.loaded_image_open());
    }
}

// A boot entry's data made from a UTF-16LE file begins with its byte-order
// mark: one at the very start is dropped, any other is a character.
TEST(CommandLine, OneLeadingByteOrderMarkIsDropped) {
    FakeFirmware firmware;
    struct Case {
        std::u16string command_line;
        const char* outcome;
    };
    // A lone mark leaves an empty command line and so gives NoArguments, as an empty text does.
    // With a space behind the mark the first word is empty, and the request after it still counts.
    // A mark that stays is shown as "?" by ascii(); in front of -r it keeps the word from matching
    // the switch.
    const Case cases[] = {
        {u"\uFEFFSetup:0x10 -r", "reboot | Setup:0x10=0x00"},
        {u"\uFEFFpokenv.efi", "help |"},
        {u"\uFEFFpokenv.efi Setup:0x10", "| Setup:0x10=0x00"},
        {u"\uFEFF", "NoArguments"},
        {u"\uFEFF Setup:0x10", "| Setup:0x10=0x00"},
        {u"\uFEFF\uFEFFSetup:0x10", "| ?Setup:0x10=0x00"},  // the second one is in VAR_NAME
        {u"Setup:0x10 \uFEFF-r", "error: Unexpected value: ?-r: Unexpected value: ?-r"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(ascii(c.command_line));
        EXPECT_EQ(outcome(firmware, c.command_line), c.outcome);
    }
}

TEST(CommandLine, LoadOptionsMisalignedInMemoryAreRefused) {
    // The array starts at an even address, so one byte further is odd. From there the four bytes
    // would spell "a" and its terminator: size and content are right, and only the address can be
    // the cause of the refusal.
    alignas(2) static const uint8_t storage[] = {0, 'a', 0, 0, 0};
    auto text = load_options_text(storage + 1, 4);
    ASSERT_TRUE(text.is_error());
    EXPECT_EQ(text.error().kind, OptionsError::Kind::NotAligned);
}

// The loaded-image protocol is opened exclusively on the image with the image
// as agent and no controller, and closed the same way on every path.
TEST(CommandLine, OpensAndClosesTheLoadedImageExactlyOnce) {
    // One command line parses and the other fails. Each gets a firmware of its own, so the calls
    // counted belong to a single parse.
    for (const char16_t* command_line : {u"pokenv.efi Setup:0x10", u"pokenv.efi bad"}) {
        FakeFirmware firmware;
        firmware.set_command_line(command_line);
        // Held in a variable until the end of the round, so the close that is counted happens
        // during the parse and not when the result is destroyed.
        auto parsed = parse(firmware);
        (void)parsed;
        auto opens = firmware.calls_to(Service::OpenProtocol);
        auto closes = firmware.calls_to(Service::CloseProtocol);
        // These have to stop the test when they fail, since the checks below index the first
        // element of both lists.
        ASSERT_EQ(opens.size(), 1u);
        ASSERT_EQ(closes.size(), 1u);
        // The fake records arguments as 64-bit numbers, so the handle is converted to compare with
        // them.
        const uint64_t image = reinterpret_cast<uint64_t>(firmware.image_handle());
        EXPECT_EQ(opens[0].guid, uefi::loaded_image_protocol_guid);
        EXPECT_EQ(opens[0].arg(Param::Handle), image);
        EXPECT_EQ(opens[0].arg(Param::AgentHandle), image);
        EXPECT_EQ(opens[0].arg(Param::ControllerHandle), 0u);
        EXPECT_EQ(opens[0].arg(Param::Attributes), 0x20u);  // EFI_OPEN_PROTOCOL_EXCLUSIVE
        EXPECT_EQ(closes[0].guid, uefi::loaded_image_protocol_guid);
        EXPECT_EQ(closes[0].arg(Param::Handle), image);
        EXPECT_EQ(closes[0].arg(Param::AgentHandle), image);
        EXPECT_EQ(closes[0].arg(Param::ControllerHandle), 0u);
        EXPECT_FALSE(firmware.loaded_image_open());
    }
}

TEST(CommandLine, FailedOpenIsAnIntakeErrorWithNothingToClose) {
    FakeFirmware firmware;
    firmware.set_command_line(u"pokenv.efi Setup:0x10");
    // The 1 picks the first OpenProtocol call, the one that the parse makes. The status isn't part
    // of the error message.
    firmware.fail_call(Service::OpenProtocol, 1, uefi::status::ACCESS_DENIED);
    auto parsed = parse(firmware);
    ASSERT_TRUE(parsed.is_error());
    EXPECT_EQ(error_message(parsed.error()), "Error while initializing UEFI LoadedImage protocol");
    // A failed open gave no interface, so a close here would release something that was not
    // opened.
    EXPECT_EQ(firmware.count(Service::CloseProtocol), 0u);
}

TEST(CommandLine, FailedCloseIsFatal) {
    FakeFirmware firmware;
    firmware.set_command_line(u"pokenv.efi Setup:0x10");
    firmware.fail_call(Service::CloseProtocol, 1, uefi::status::INVALID_PARAMETER);
    // The run is expected to end in a power-off inside the parse, so the firmware is told
    // beforehand to accept what is still held then.
    firmware.allow_leaks();
    // The parse runs inside a callable so that the test gets control back when the fake machine
    // goes down, and can then look at the outcome and the console.
    auto outcome = firmware.run_until_reset([&] { (void)parse(firmware); });
    fake::expect_powered_off(firmware, outcome);
    // The console has to name the service that failed, as no error value reaches a caller on this
    // path.
    EXPECT_NE(firmware.console_ascii().find("CloseProtocol"), std::string::npos);
}

// An injected SUCCESS leaves the interface pointer null.
TEST(CommandLine, OpenWithoutInterfaceIsFatal) {
    FakeFirmware firmware;
    firmware.set_command_line(u"pokenv.efi Setup:0x10");
    firmware.fail_call(Service::OpenProtocol, 1, uefi::status::SUCCESS);
    firmware.allow_leaks();
    auto outcome = firmware.run_until_reset([&] { (void)parse(firmware); });
    fake::expect_powered_off(firmware, outcome);
    // A success status alone is not enough to go on: the pointer is checked too, and its own
    // message tells this end apart from a failed open, which is an ordinary error.
    EXPECT_NE(firmware.console_ascii().find("gave no LoadedImage protocol"), std::string::npos);
}

TEST(CommandLine, LongAndStrangeInputIsRefusedCleanly) {
    FakeFirmware firmware;
    // The 5000 digits go far beyond 64 bits. The error text repeats them twice, once in the word
    // and once as the number, and neither copy may be shortened.
    std::u16string long_word = u"pokenv.efi Setup:" + std::u16string(5000, u'9');
    EXPECT_EQ(outcome(firmware, long_word),
              "error: Unexpected value: Setup:" + std::string(5000, '9') + ": Specified number " +
                  std::string(5000, '9') + " is too large (larger than 64-bit)");
    std::u16string many_words = u"pokenv.efi";
    // The same request is repeated on purpose of the count below: equal requests are kept one by
    // one and not merged, so 2000 words give 2000 values.
    for (int i = 0; i < 2000; ++i) many_words += u" Setup:0x1";
    firmware.set_command_line(many_words);
    auto parsed = parse(firmware);
    ASSERT_TRUE(parsed.is_ok());
    EXPECT_EQ(parsed.value().values.size(), 2000u);
}

// The errors are built directly, without a parse, so only pool memory is needed. This also covers
// kinds that no command line in the tests above produces, such as StdinReadFailed and
// DefinitionWithValue.
TEST(IntakeErrors, EveryKindHasItsMessage) {
    fake::PoolMemory pool;
    using K = ArgsError::Kind;
    EXPECT_EQ(error_message(ArgsError::of(K::LoadedImageFailed)),
              "Error while initializing UEFI LoadedImage protocol");
    EXPECT_EQ(error_message(ArgsError::load_options_failed({OptionsError::Kind::NotSet})),
              "Error loading options: NotSet");
    EXPECT_EQ(error_message(ArgsError::unexpected_value(fake::text16(u"0x1g"))),
              "Unexpected value: 0x1g");
    EXPECT_EQ(error_message(ArgsError::number_too_large(fake::text16(u"0xabc"))),
              "Specified number 0xabc is too large (larger than 64-bit)");
    // Two bytes hold at most 0xFFFF, so 0x10000 is the first value too large. The message gives
    // the value in hex and the size in decimal.
    EXPECT_EQ(error_message(ArgsError::value_too_large(0x10000, 2)),
              "Specified value to write (0x10000) is larger than specified size 2 bytes");
    // The empty text is what makes outcome() treat this kind separately.
    EXPECT_EQ(error_message(ArgsError::of(K::NoArguments)), "");
    EXPECT_EQ(error_message(ArgsError::of(K::StdinReadFailed)),
              "Error while reading from standard input");
    EXPECT_EQ(
        error_message(ArgsError::with_text(K::DefinitionWithValue, fake::text16(u"Setup:0x10=1"))),
        "Address definition in Setup:0x10=1 cannot contain value write");
    EXPECT_EQ(error_message(ArgsError::value_size_too_large(9)),
              "Specified value size 9 is larger than 8 bytes (values are at most 64-bit)");
    // The error is nested: the options error holds a text error, which holds the position, and the
    // message shows all three levels.
    EXPECT_EQ(error_message(ArgsError::load_options_failed(
                  {OptionsError::Kind::InvalidString, {Char16Error::Kind::InteriorNul, 7}})),
              "Error loading options: InvalidString(InteriorNul(7))");
    EXPECT_EQ(error_message(ArgsError::of(K::EveryBootWithNoEveryBoot)),
              "Options --every_boot and --no_every_boot cannot be given together");
    EXPECT_EQ(error_message(ArgsError::of(K::EveryBootWithoutRequest)),
              "Option --every_boot requires at least one VALUE_ARG to run at every boot");
    EXPECT_EQ(error_message(ArgsError::of(K::EveryBootWithoutWriteOnDemand)),
              "Option --every_boot requires --write_on_demand (writing at every boot wears the "
              "flash, and with -r it would reset at every boot)");
    EXPECT_EQ(error_message(ArgsError::of(K::EveryBootWithDryRun)),
              "Option --every_boot cannot be given with --dry_run (the entry would change nothing "
              "at any boot)");
    EXPECT_EQ(error_message(ArgsError::of(K::NoEveryBootNotAlone)),
              "Option --no_every_boot takes no VALUE_ARG and no other option");
}

}  // namespace
}  // namespace pk
