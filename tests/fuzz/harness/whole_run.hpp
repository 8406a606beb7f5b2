#pragma once
// The checks every fuzz target shares: a whole run of the tool on the fake
// firmware against the reference model, and the loud end of an input that
// shows a fault.

#include <string>

#include "model/reference_model.hpp"

namespace pk::fuzz {

// Runs the entry point on a fake firmware set up as `world` says and aborts
// with a report unless the run equals the model (console, status or reset,
// final store) and keeps the rules that hold for any run: no pool block
// outlives it, the loaded image is closed, the store changes only through
// successful SetVariable calls and only in requested bytes, no variable
// service is called when the intake refused, and the fake saw no misuse.
void check_whole_run(const model::World& world);

// Prints `report` and aborts, which libFuzzer records as a finding.
[[noreturn]] void finding(const std::string& report);

// Units below 0x7F as they are (but backslash), every other unit as \u{XXXX}.
std::string shown(const std::u16string& units);

// A text of UTF-8 bytes as units: each well-formed sequence up to U+FFFF
// that is no surrogate becomes its unit, any other byte the unit of the same
// value; zero bytes are dropped. The result is always a valid Char16 text.
std::u16string units_from_utf8(const uint8_t* data, size_t size);

}  // namespace pk::fuzz

namespace pk::fuzz {

// A small store for the targets whose input is text alone: one plain
// variable, two of the same name under GUIDs that differ only in byte
// order, attributes the firmware refuses on a write back, a long name, a
// non-ASCII name, a name with a surrogate unit and an empty variable; and
// BootOptionSupport with the system-preparation bit, another image's
// SysPrep0000 and a SysPrepOrder that lists it.
std::vector<fake::Variable> sample_store();

// The load option of an entry that starts another image than this one.
std::vector<uint8_t> foreign_entry();

}  // namespace pk::fuzz
