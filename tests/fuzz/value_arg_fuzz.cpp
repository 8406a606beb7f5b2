// One request text, as UTF-8, through the VALUE_ARG grammar: the fields or
// the error message must equal the model's. A request that parses is then
// shown with result_line, which must equal the model's line and read back
// as the same request with the shown value.

#include <gtest/gtest-spi.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "cmdline/value_grammar.hpp"
#include "fake/fake_firmware.hpp"
#include "harness/whole_run.hpp"
#include "model/reference_model.hpp"

namespace pk {
namespace {

// Built from pointer and count, so a zero unit inside the text is kept, and the copy no longer
// depends on the view's storage.
std::u16string units(Text16View text) { return std::u16string(text.units, text.size); }

// Writes numbers in decimal and the size even when it is 1, for example (1):16(2)=5 behind the
// name. VAR_ID and VALUE appear only when present, so a missing VAR_ID can be told from 0.
std::string shown_request(const model::Request& request) {
    std::string text = fuzz::shown(request.VAR_NAME);
    if (request.VAR_ID) text += "(" + std::to_string(*request.VAR_ID) + ")";
    text += ":" + std::to_string(request.OFFSET) + "(" + std::to_string(request.VALUE_SIZE) + ")";
    if (request.VALUE) text += "=" + std::to_string(*request.VALUE);
    return text;
}

// The optional fields are copied only when set: Request's comparison treats an absent VAR_ID or
// VALUE as different from 0.
model::Request as_model(const ValueArg& request) {
    model::Request converted;
    converted.VAR_NAME = units(request.VAR_NAME);
    if (request.VAR_ID) converted.VAR_ID = *request.VAR_ID;
    converted.OFFSET = request.OFFSET;
    converted.VALUE_SIZE = request.VALUE_SIZE;
    if (request.VALUE) converted.VALUE = *request.VALUE;
    return converted;
}

// What the tool makes of `text`, in the model's terms, or its message.
model::ParsedRequest tool_parse(const std::u16string& text) {
    auto parsed = parse_value_arg(Text16View{text.data(), text.size()});
    if (parsed.is_error()) return {std::nullopt, units(message(parsed.error()))};
    return {as_model(parsed.value()), std::u16string()};
}

void check(const std::u16string& text) {
    const std::string input = "input: " + fuzz::shown(text) + "\n";
    const model::ParsedRequest expected = model::parse_value_arg(text);
    const model::ParsedRequest actual = tool_parse(text);
    // The order of the tests matters: both requests are dereferenced only once their presence is
    // known to agree, and messages are compared only when both sides refused the text.
    if (expected.request.has_value() != actual.request.has_value() ||
        (expected.request && !(*expected.request == *actual.request)) ||
        (!expected.request && expected.error != actual.error))
        fuzz::finding(
            input + "expected " +
            (expected.request ? shown_request(*expected.request) : fuzz::shown(expected.error)) +
            "\nactual   " +
            (actual.request ? shown_request(*actual.request) : fuzz::shown(actual.error)));
    // A refused text has no line to show, and the model's value_to_bytes and result_line take at
    // most 8 bytes.
    if (!expected.request || expected.request->VALUE_SIZE > max_value_size) return;

    // A read shows what the variable holds; any bytes will do, so take them
    // from the text itself.
    const model::Request& request = *expected.request;
    uint64_t value = request.VALUE ? *request.VALUE : 0;
    // Unsigned arithmetic wraps, and the same input gives the same value on each replay. For "a:0"
    // the steps are 97, 3065 and 95063 (0x17357), so a one-byte read shows 0x57.
    if (!request.VALUE)
        for (char16_t unit : text) value = value * 31 + unit;
    const std::vector<uint8_t> bytes = model::value_to_bytes(value, request.VALUE_SIZE);
    ValueBytes tool_bytes = value_to_bytes(value, request.VALUE_SIZE);
    if (std::vector<uint8_t>(tool_bytes.begin(), tool_bytes.end()) != bytes)
        fuzz::finding(input + "value_to_bytes differs for " + std::to_string(value));

    // Parsed again because result_line takes the tool's own request, while tool_parse hands back
    // only the model's form.
    auto parsed = parse_value_arg(Text16View{text.data(), text.size()});
    const std::u16string line = units(result_line(parsed.value(), tool_bytes));
    const std::u16string expected_line = model::result_line(request, bytes);
    if (line != expected_line)
        fuzz::finding(input + "result line\n  expected " + fuzz::shown(expected_line) +
                      "\n  actual   " + fuzz::shown(line));

    model::Request shown_back = request;
    // A result line carries a value even for a read, so the request expected back gets one too;
    // all other fields must return unchanged.
    shown_back.VALUE = bytes_to_value(tool_bytes);
    const model::ParsedRequest reread = tool_parse(line);
    if (!reread.request || !(*reread.request == shown_back))
        fuzz::finding(
            input + "the result line " + fuzz::shown(line) + " reads back as " +
            (reread.request ? shown_request(*reread.request) : fuzz::shown(reread.error)));
}

}  // namespace
}  // namespace pk

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::u16string text = pk::fuzz::units_from_utf8(data, size);
    // Declared outside the block because it is read after the reporter and the firmware are gone.
    testing::TestPartResultArray misuse;
    {
        testing::ScopedFakeTestPartResultReporter capture(
            testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &misuse);
        // Declared after the reporter and so destroyed before it: a test failure raised while the
        // firmware is torn down still lands in misuse.
        pk::fake::FakeFirmware firmware;  // the pool behind every text
        pk::check(text);
        // The texts and requests made by check are locals, already destroyed here, so a block
        // still counted was not released with its owner.
        if (firmware.outstanding_allocations() != 0)
            pk::fuzz::finding("input: " + pk::fuzz::shown(text) +
                              "\npool blocks outlived the parse");
    }
    if (misuse.size() != 0)
        pk::fuzz::finding("input: " + pk::fuzz::shown(text) +
                          "\nfake firmware: " + misuse.GetTestPartResult(0).message());
    return 0;
}
