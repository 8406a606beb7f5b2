#pragma once
// The benchmark's own firmware: a real EFI_SYSTEM_TABLE whose services are
// host functions with the UEFI calling convention, every one of them
// constant-time in the size of the variable store, so that what callgrind
// counts above them belongs to the program under test.
//
// Variables are kept in firmware order with an index from name and GUID to
// position; GetNextVariableName keeps the position it last answered, so a
// walk costs one step per variable. The store only updates variables in
// place: creating or deleting one, like any service no benchmark needs,
// stops the process with a message.
//
// One store per process: the services reach it through a global.

#include <cstdint>
#include <string>
#include <vector>

#include "firmware/uefi.hpp"

namespace bench {

using pk::uefi::Guid;
using pk::uefi::Status;

struct Variable {
    std::u16string name;  // without the terminating zero
    Guid vendor{};
    uint32_t attributes = 0;
    std::vector<uint8_t> data;
};

class FastStore {
public:
    FastStore();
    ~FastStore();
    FastStore(const FastStore&) = delete;
    FastStore& operator=(const FastStore&) = delete;

    pk::uefi::SystemTable* system_table();
    pk::uefi::Handle image_handle();

    // Appends in firmware order; the name and GUID must be new.
    void add_variable(Variable variable);
    // The load options: the text and one terminating zero unit.
    void set_command_line(const std::u16string& text);
    // Standard input: one key stroke with ScanCode 0 per unit.
    void set_keys(std::u16string units);

    // Every unit the program sent through OutputString, as sent.
    std::u16string console() const;

    struct State;

private:
    State* state_;
};

}  // namespace bench
