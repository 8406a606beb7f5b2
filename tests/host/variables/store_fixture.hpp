/*
 * Runs one read or write against a fake firmware and reduces its result to a single string, so a
 * test row can state success, skip or error as plain text. Both runners count the outstanding
 * allocations first, make the call in an inner block, and count again once its objects are
 * destroyed.
 */
#pragma once
// Store fixtures and outcome texts shared by the variable-access tests.

#include <cstdint>
#include <string>
#include <vector>

#include "fake/fake_firmware.hpp"
#include "fake/text.hpp"
#include "firmware/services.hpp"
#include "variables/value_access.hpp"

namespace pk::testing {

inline RuntimeServiceCalls runtime_of(fake::FakeFirmware& firmware) {
    return SystemTableCalls(firmware.system_table()).runtime_services();
}

// Non-volatile (0x1), boot service access (0x2) and runtime access (0x4) together.
inline constexpr uint32_t nv_bs_rt = 0x7;

// Changes one field of the shared test GUID, which lets two variables carry the same name and
// still be distinct.
inline Guid guid_with_data1(uint32_t data1) {
    Guid guid = fake::test_vendor_guid;
    guid.data1 = data1;
    return guid;
}

inline fake::Variable variable(const std::u16string& name, Guid vendor, std::vector<uint8_t> data,
                               uint32_t attributes = nv_bs_rt) {
    return fake::Variable{name, vendor, attributes, std::move(data)};
}

// The high nibble comes first, so 0x1A gives "1A". With size 0 the loop never touches the pointer,
// which may be null for an empty vector.
inline std::string hex_bytes(const uint8_t* bytes, size_t size) {
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (size_t i = 0; i < size; ++i) {
        if (i != 0) text += ' ';
        text += digits[bytes[i] >> 4];
        text += digits[bytes[i] & 0xF];
    }
    return text;
}

inline std::string hex_bytes(const std::vector<uint8_t>& bytes) {
    return hex_bytes(bytes.data(), bytes.size());
}

inline std::string message_of(const VarError& error) {
    return fake::ascii(fake::u16(message(error)));
}

// read_value as text: the bytes read ("78 56 34 12", "" for none) or
// "error: {message}". Every pool block the call took must be back when the
// result is gone.
inline std::string read_text(fake::FakeFirmware& firmware, const std::u16string& name,
                             Optional<uint64_t> var_id, uint64_t offset, uint64_t size) {
    const size_t before = firmware.outstanding_allocations();
    std::string text;
    {
        // The requested name and the result must both die at the end of this block, or their
        // memory would count as leaked below.
        Text16 requested = fake::text16(name);
        // Room for the bytes of any size a case reads; larger ones fail first.
        std::vector<uint8_t> bytes(size < 64 ? size : 64);
        // On success, size bytes are taken back out of the buffer, so a read expected to succeed
        // must ask for at most 64.
        auto read = read_value(runtime_of(firmware), requested, var_id, offset, size, bytes.data());
        text = read.is_ok() ? hex_bytes(bytes.data(), static_cast<size_t>(size))
                            : "error: " + message_of(read.error());
    }
    // EXPECT rather than ASSERT, because ASSERT returns without a value and cannot be used in a
    // function that returns one.
    EXPECT_EQ(firmware.outstanding_allocations(), before) << "after reading " << text;
    return text;
}

// write_value as text: "written", "skipped", "would store, found {bytes}"
// or "error: {message}".
inline std::string write_text(fake::FakeFirmware& firmware, const std::u16string& name,
                              Optional<uint64_t> var_id, uint64_t offset,
                              const std::vector<uint8_t>& value, bool write_on_demand,
                              bool dry_run = false) {
    const size_t before = firmware.outstanding_allocations();
    std::string text;
    {
        Text16 requested = fake::text16(name);
        // The options are two adjacent bools, write_on_demand then dry_run; swapping them would
        // still compile.
        auto written = write_value(runtime_of(firmware), requested, var_id, offset, value.data(),
                                   value.size(), {write_on_demand, dry_run});
        if (written.is_error()) {
            text = "error: " + message_of(written.error());
        } else {
            switch (written.value().outcome) {
                case WriteOutcome::Stored:
                    text = "written";
                    break;
                case WriteOutcome::Skipped:
                    text = "skipped";
                    break;
                case WriteOutcome::WouldStore:
                    // With no bytes found the text keeps its trailing space, "would store, found
                    // ", and expected strings must include it.
                    text = "would store, found " +
                           hex_bytes(written.value().found.data(), written.value().found.size());
                    break;
            }
        }
    }
    EXPECT_EQ(firmware.outstanding_allocations(), before) << "after writing " << text;
    return text;
}

}  // namespace pk::testing
