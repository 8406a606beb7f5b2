/*
 * Turns what the fake firmware recorded, and what the tool parsed, into values a test can compare.
 * The counting helpers filter the call log by service, so they cover everything logged up to the
 * moment they are asked. The `shown` overloads build on one another: a request writes its name
 * through the text form, and parsed arguments write each request through the request form. The two
 * reset checks compare the run's outcome with the logged calls, so they belong after the run has
 * ended.
 */
#include "fake/fixtures_and_checks.hpp"

#include <gtest/gtest.h>

#include <cstdio>

#include "fake/text.hpp"

namespace pk::fake {

std::vector<uint8_t> counting_bytes(size_t size) {
    std::vector<uint8_t> bytes(size);
    for (size_t i = 0; i < size; ++i) bytes[i] = static_cast<uint8_t>(i);
    return bytes;
}

size_t completed_walks(const FakeFirmware& firmware) {
    size_t walks = 0;
    // NOT_FOUND is how GetNextVariableName reports the end of the list, so a walk given up early
    // or ended by another error adds nothing.
    for (const Call& call : firmware.calls_to(Service::GetNextVariableName))
        if (call.result == uefi::status::NOT_FOUND) ++walks;
    return walks;
}

size_t variable_calls(const FakeFirmware& firmware) {
    return firmware.count(Service::GetNextVariableName) + firmware.count(Service::GetVariable) +
           firmware.count(Service::SetVariable);
}

std::string shown(const std::u16string& units) {
    std::string text;
    for (char16_t unit : units) {
        if (unit >= 0x20 && unit < 0x7F) {
            text += static_cast<char>(unit);
        } else {
            char escaped[16];
            std::snprintf(escaped, sizeof(escaped), "\\u{%04X}", static_cast<unsigned>(unit));
            text += escaped;
        }
    }
    return text;
}

std::string shown(Text16View text) { return shown(u16(text)); }

std::string shown(const ValueArg& request) {
    // Name "Setup", offset 16, size 1 and value 26, without an id, give "Setup:16(1)=26".
    std::string text = shown(request.VAR_NAME);
    if (request.VAR_ID) text += "(" + std::to_string(*request.VAR_ID) + ")";
    text += ":" + std::to_string(request.OFFSET) + "(" + std::to_string(request.VALUE_SIZE) + ")";
    if (request.VALUE) text += "=" + std::to_string(*request.VALUE);
    return text;
}

std::string shown(const Args& args, RequestText request_text) {
    std::string text;
    text += args.help ? "help " : "";
    text += args.reboot ? "reboot " : "";
    text += args.write_on_demand ? "wod " : "";
    text += args.dry_run ? "dry " : "";
    text += args.every_boot ? "every " : "";
    text += args.no_every_boot ? "no_every " : "";
    // The bar is written even with no switch set, so empty arguments give "|".
    text += "|";
    for (const ValueArg& request : args.values)
        text += " " + (request_text != nullptr ? request_text(request) : shown(request));
    return text;
}

void expect_powered_off(const FakeFirmware& firmware, const RunOutcome& outcome) {
    EXPECT_EQ(outcome.how, RunOutcome::How::Reset);
    EXPECT_EQ(outcome.reset_type, uefi::ResetType::shutdown);
    EXPECT_EQ(outcome.status, uefi::status::ABORTED);
    const std::vector<Call>& calls = firmware.calls();
    // Guards the index below: with fewer than two calls, size() - 2 would wrap around.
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
    // The checks above fix only the last two calls; these counts rule out an earlier stall or
    // reset.
    EXPECT_EQ(firmware.count(Service::Stall), 1u);
    EXPECT_EQ(firmware.count(Service::ResetSystem), 1u);
}

void expect_warm_reset(const FakeFirmware& firmware, const RunOutcome& outcome) {
    EXPECT_EQ(outcome.how, RunOutcome::How::Reset);
    EXPECT_EQ(outcome.reset_type, uefi::ResetType::warm);
    EXPECT_EQ(outcome.status, uefi::status::SUCCESS);
    const std::vector<Call> resets = firmware.calls_to(Service::ResetSystem);
    ASSERT_EQ(resets.size(), 1u);
    EXPECT_EQ(resets[0].arg(Param::ResetType), 1u);
    EXPECT_EQ(resets[0].arg(Param::ResetStatus), uefi::status::SUCCESS);
    EXPECT_EQ(resets[0].arg(Param::DataSize), 0u);
    EXPECT_EQ(resets[0].arg(Param::ResetData), 0u);
    EXPECT_EQ(firmware.calls().back().service, Service::ResetSystem);
}

}  // namespace pk::fake
