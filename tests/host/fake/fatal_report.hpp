#pragma once
// Checks for the fatal-error path: the report as the firmware was asked to
// print it, the source location it names, and the stall and power-off that
// follow it.

#include <gtest/gtest.h>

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
        if (number == line) return column >= 1 && column <= text.size() ? text.substr(column - 1) : "";
    }
    return "";
}

// The run ended as the fatal path ends it: after the report, a stall of ten
// seconds and a shutdown with EFI_ABORTED and no data, and nothing else.
inline void expect_powered_off(const FakeFirmware& firmware, const RunOutcome& outcome) {
    EXPECT_EQ(outcome.how, RunOutcome::How::Reset);
    EXPECT_EQ(outcome.reset_type, uefi::ResetType::shutdown);
    EXPECT_EQ(outcome.status, uefi::status::ABORTED);
    const std::vector<Call>& calls = firmware.calls();
    ASSERT_GE(calls.size(), 2u);
    const Call& stall = calls[calls.size() - 2];
    const Call& reset = calls.back();
    EXPECT_EQ(stall.service, Service::Stall);
    EXPECT_EQ(stall.arg(Param::Microseconds), 10'000'000u);
    EXPECT_EQ(reset.service, Service::ResetSystem);
    EXPECT_EQ(reset.arg(Param::ResetType), 2u);
    EXPECT_EQ(reset.arg(Param::ResetStatus), uefi::status::ABORTED);
    EXPECT_EQ(reset.arg(Param::DataSize), 0u);
    EXPECT_EQ(reset.arg(Param::ResetData), 0u);
    EXPECT_EQ(firmware.count(Service::Stall), 1u);
    EXPECT_EQ(firmware.count(Service::ResetSystem), 1u);
}

}  // namespace pk::fake
