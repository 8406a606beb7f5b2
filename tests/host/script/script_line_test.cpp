#include "script/script_line.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "fake/fixtures_and_checks.hpp"
#include "fake/text.hpp"
#include "script/line_text.hpp"

namespace pk {
namespace {

using namespace std::string_literals;
using fake::shown;
using fake::text16;
using fake::u16;

TEST(ScriptLineText, TrimBlanksTakesOnlySpacesAndTabs) {
    fake::PoolMemory pool;
    struct Case {
        const char16_t* text;
        const char16_t* trimmed;
    };
    const Case cases[] = {
        {u"", u""},
        {u"x", u"x"},
        {u" \ta b\t ", u"a b"},
        {u" \t ", u" \t "},      // nothing but blanks comes back whole
        {u"\rx \r", u"\rx \r"},  // a carriage return is no blank
        {u"\u00A0x\u3000", u"\u00A0x\u3000"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(std::u16string(c.text)));
        EXPECT_EQ(u16(trim_blanks(text16(c.text))), c.trimmed);
    }
}

TEST(ScriptLineText, SplitOnceCutsAtTheFirstOccurrenceOnly) {
    fake::PoolMemory pool;
    struct Case {
        const char16_t* text;
        std::optional<std::pair<std::u16string, std::u16string>> halves;
    };
    const Case cases[] = {
        {u"a=b=c", {{u"a", u"b=c"}}}, {u"=", {{u"", u""}}}, {u"a=", {{u"a", u""}}},
        {u"=b", {{u"", u"b"}}},       {u"abc", {}},         {u"", {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(std::u16string(c.text)));
        Optional<Halves> halves = split_once(text16(c.text), u'=');
        ASSERT_EQ(halves.has_value(), c.halves.has_value());
        if (!halves) continue;
        EXPECT_EQ(u16(halves->left), c.halves->first);
        EXPECT_EQ(u16(halves->right), c.halves->second);
    }
}

// One line through prepare_line and parse_script_line into an assembly of
// its own, as the script reads it: "comment", what the line handed over, or
// "error: " and the message (and what a failing line handed over all the
// same, which must be nothing).
std::string outcome(const std::u16string& line) {
    Optional<Text16> prepared = prepare_line(text16(line));
    if (!prepared) return "comment";
    Args args;
    ScriptAssembly assembly(args);
    auto parsed = parse_script_line(*prepared, assembly);
    std::string meaning;
    const std::pair<bool, const char*> flags[] = {
        {args.help, "help"},
        {args.reboot, "reboot"},
        {args.write_on_demand, "write_on_demand"},
        {args.dry_run, "dry_run"},
        {args.every_boot, "every_boot"},
        {args.no_every_boot, "no_every_boot"},
    };
    for (const auto& [set, name] : flags)
        if (set) meaning += std::string(" keyword ") + name;
    for (const ValueArg& request : args.values) meaning += " request " + shown(request);
    for (size_t i = 0; i < assembly.definitions().size(); ++i)
        meaning += " define [" + shown(assembly.definition_names()[i]) + "] " +
                   shown(assembly.definitions()[i]);
    for (const ScriptAssignment& assignment : assembly.assignments())
        meaning += " assign [" + shown(assignment.name) + "] " + std::to_string(assignment.value);
    if (parsed.is_error()) return "error: " + shown(message(parsed.error()).view()) + meaning;
    return meaning.empty() ? "nothing" : meaning.substr(1);
}

TEST(ScriptLineGrammar, EachLineFormAndTheErrorOfTheLastForm) {
    fake::PoolMemory pool;
    struct Case {
        std::u16string line;
        const char* outcome;
    };
    const Case cases[] = {
        // Comments and blanks.
        {u"# note", "comment"},
        {u"   # note", "comment"},
        {u"\t#x", "comment"},
        {u"#", "comment"},
        {u"Setup:0x10=0x1A # set it", "request Setup:16(1)=26"},
        {u"Setup:0x10=1#c", "request Setup:16(1)=1"},
        {u"Setup:0x10\t# c\r", "request Setup:16(1)"},
        {u"x # a # b", "error: Unexpected value: x"},
        {u"Setup(2):0x10(2)=0x00FF # Writing skipped", "request Setup(2):16(2)=255"},
        {u"", "error: Unexpected value: "},
        {u"\r", "error: Unexpected value: "},
        {u" \t\r", "error: Unexpected value: "},
        {u" \t", "error: Unexpected value:  \\u{0009}"},
        {u"\r\r", "error: Unexpected value: \\u{000D}"},
        // Carriage return and blanks around a request.
        {u"Setup:0x10\r", "request Setup:16(1)"},
        {u"  Setup:0x10\t ", "request Setup:16(1)"},
        {u"Setup:0x10 \r", "error: Unexpected value: Setup:0x10 "},
        // Keywords: prefixes either way, reboot tested first, case counts.
        {u"@reboot", "keyword reboot"},
        {u"@", "keyword reboot"},
        {u"@re", "keyword reboot"},
        {u"@rebooted", "keyword reboot"},
        {u"@reboot # later", "keyword reboot"},
        {u"@write_on_demand", "keyword write_on_demand"},
        {u"@w", "keyword write_on_demand"},
        {u"@dry_run", "keyword dry_run"},
        {u"@d", "keyword dry_run"},
        {u"@dry_run_now # c", "keyword dry_run"},
        {u"@dx", "error: Unexpected value: @dx"},
        {u"@Dry_run", "error: Unexpected value: @Dry_run"},
        {u"@ reboot", "error: Unexpected value: @ reboot"},
        {u"@Reboot", "error: Unexpected value: @Reboot"},
        {u"@x=1", "error: Unexpected value: @x"},
        // Address definitions: the name is everything before ":=", kept exactly.
        {u"opt:=Setup:0x10(2)", "define [opt] Setup:16(2)"},
        {u"opt :=Setup:0x10", "define [opt ] Setup:16(1)"},
        {u":=Setup:0x10", "define [] Setup:16(1)"},
        {u"a:b:=CpuSetup(3):16", "define [a:b] CpuSetup(3):16(1)"},
        {u"opt:=Setup:0x10=1", "error: Unexpected value: opt:"},
        {u"opt:=Setup", "error: Unexpected value: opt:"},
        {u"opt:= Setup:0x10", "define [opt]  Setup:16(1)"},  // the blank is part of VAR_NAME
        // Requests: the command-line grammar, tried before assignments.
        {u"Setup:0x10=5", "request Setup:16(1)=5"},
        {u"Setup:0x10=0x1FF", "request Setup:16(1)=511"},
        {u"Setup:0x10(9)", "request Setup:16(9)"},
        {u"$opt:0x10=5", "request $opt:16(1)=5"},
        {u"S\u00e9tup:0x10", "request S\\u{00E9}tup:16(1)"},
        // Value assignments.
        {u"$opt=0x1", "assign [opt] 1"},
        {u"$x=5=", "assign [x] 5"},
        {u"$=7", "assign [] 7"},
        {u"$ x y=7", "assign [ x y] 7"},
        {u"$opt=0x1G", "error: Unexpected value: 0x1G"},
        {u"$x=99999999999999999999",
         "error: Specified number 99999999999999999999 is too large (larger than 64-bit)"},
        {u"$opt", "error: Unexpected value: $opt"},
        {u"opt=1", "error: Unexpected value: opt"},
        {u"=5", "error: Unexpected value: "},
        {u"$x=", "error: Unexpected value: $x="},
        {u"$x==5", "error: Unexpected value: $x==5"},
        {u"$x=1=2", "error: Unexpected value: $x=1=2"},
        {u"Setup:0x1G # c", "error: Unexpected value: Setup:0x1G"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(shown(c.line));
        EXPECT_EQ(outcome(c.line), c.outcome);
    }
}

// A definition takes no value. The definition form only tells that it does
// not fit such a line, and the line goes on to the later forms: the error
// is the last form's, never one of the definition's own.
TEST(ScriptLineGrammar, DefinitionWithAValueIsRefusedByTheDefinitionForm) {
    fake::PoolMemory pool;
    Args args;
    ScriptAssembly assembly(args);
    const Text16 with_value = text16(u"opt:=Setup:0x10=1");
    auto parsed = parse_script_line(with_value, assembly);
    ASSERT_TRUE(parsed.is_error());
    EXPECT_EQ(parsed.error().kind, ArgsError::Kind::UnexpectedValue);
    EXPECT_EQ(shown(parsed.error().text), "opt:");
    const Text16 without_value = text16(u"opt:=Setup:0x10");
    ASSERT_TRUE(parse_script_line(without_value, assembly).is_ok());
    EXPECT_EQ(assembly.definitions().size(), 1u);
}

}  // namespace
}  // namespace pk
