#pragma once
// Checks for the fatal-error path: the report as the firmware was asked to
// print it and the source location it names. The stall and power-off that
// follow it: expect_powered_off in fixtures_and_checks.hpp.

#include <fstream>
#include <regex>
#include <string>

#include "fake/fake_firmware.hpp"

namespace pk::fake {

// Every OutputString the tool attempted, accepted or not, in order.
inline std::u16string attempted_output(const FakeFirmware& firmware) {
    std::u16string text;
    for (const Call& call : firmware.calls_to(Service::OutputString)) text += call.text;
    return text;
}

struct FatalReport {
    bool well_formed = false;
    std::string file;
    unsigned line = 0;
    unsigned column = 0;
    std::string message;  // without its closing CR LF
};

// Reads "[PANIC]: panicked at {file}:{line}:{column}:\r\n{message}\r\n",
// which must be all of `output` from the report on.
inline FatalReport read_fatal_report(const std::string& output) {
    static const std::regex form(
        R"(\[PANIC\]: panicked at ([^\r\n]+):([0-9]+):([0-9]+):\r\n([\s\S]*)\r\n)");
    FatalReport report;
    std::smatch match;
    const size_t start = output.find("[PANIC]");
    if (start == std::string::npos) return report;
    const std::string tail = output.substr(start);
    if (!std::regex_match(tail, match, form)) return report;
    report.well_formed = true;
    report.file = match[1];
    report.line = static_cast<unsigned>(std::stoul(match[2]));
    report.column = static_cast<unsigned>(std::stoul(match[3]));
    report.message = match[4];
    return report;
}

// The source text from `line`:`column` of a file of the tool (a path such as
// src/firmware/console.cpp) to the end of that line; "" if there is none.
inline std::string source_at(const std::string& file, unsigned line, unsigned column) {
    const std::string here = __FILE__;
    const std::string root = here.substr(0, here.rfind("tests/host/fake/"));
    std::ifstream source(root + file);
    std::string text;
    for (unsigned number = 1; number <= line && std::getline(source, text); ++number) {
        if (number == line)
            return column >= 1 && column <= text.size() ? text.substr(column - 1) : "";
    }
    return "";
}

}  // namespace pk::fake
