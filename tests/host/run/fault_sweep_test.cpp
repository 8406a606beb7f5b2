// The fault sweep: each scenario runs once as it should, then once for every
// firmware call of that clean run and every answer that matters for the call,
// the call failing or breaking its promise. Up to the injected call a run is
// the clean run, so the console up to there is the clean run's; what follows
// is fixed by the call's role and the answer. Every run must end as expected,
// print nothing more, reset only after full success, leave every variable
// with its name, GUID, attributes and size, change only requested bytes,
// and give back every pool block.

#include <gtest/gtest.h>

#include <cstdio>
#include <functional>
#include <iostream>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "fake/fake_firmware.hpp"
#include "fake/fatal_report.hpp"
#include "fake/fixtures_and_checks.hpp"

namespace pk {
namespace {

using fake::Answer;
using fake::Call;
using fake::FakeFirmware;
using fake::Param;
using fake::RunOutcome;
using fake::Service;
using uefi::Guid;
using uefi::Status;
namespace status = uefi::status;

const Guid vendor = fake::test_vendor_guid;
const Guid low_vendor = {
    0x11111111, 0x1111, 0x1111, {0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11, 0x11}};
const Guid high_vendor = {
    0x22222222, 0x2222, 0x2222, {0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22, 0x22}};
const std::u16string forty_units = u"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmn";

// In firmware order. Twice under the higher GUID (VAR_ID 1) comes first, so
// a walk that ends early can list it alone; the 40-unit name makes the walk
// grow its buffer before it reaches Setup.
std::vector<fake::Variable> initial_store() {
    return {
        {u"Twice", high_vendor, 0x7, {0xB0}},
        {u"Twice", low_vendor, 0x7, {0xA0}},
        {forty_units, vendor, 0x7, {0x40}},
        {u"Setup", vendor, 0x7, fake::counting_bytes(0x20)},
        {u"Other", vendor, 0x3, {0x01, 0x02, 0x03}},
    };
}

struct Request {
    bool write;
    std::u16string name;
};

// Bytes a clean run stores: the only bytes any run may change.
struct Change {
    std::u16string name;
    Guid vendor;
    size_t offset;
    std::vector<uint8_t> bytes;
};

enum class End { Returned, WarmReset, PoweredOff };

struct Scenario {
    const char* name;
    std::u16string command_line;
    std::u16string script;  // queued as key strokes
    std::vector<Request> requests;
    // The clean run.
    std::string console;
    End end;
    Status status;
    std::vector<Change> changes;
    // The request that prints the table of same-named variables.
    std::optional<size_t> table_request;
    // A walk that ends early and lists one of the two Twice variables: what
    // the run prints from there, and its status. None: as the clean run.
    std::optional<std::pair<std::string, Status>> one_twice_listed;
};

const std::string id_table =
    "Multiple variables with same name detected:\r\n"
    "ID\tVarName\t\t\t\tSize\t\r\n"
    "\r\n"
    "0x0\tTwice\t\t\t\t0x1\t\r\n"
    "0x1\tTwice\t\t\t\t0x1\t\r\n";

// A dry run, once the run has one, is one more row: its clean run makes no
// SetVariable call, and every rule below holds for it unchanged.
std::vector<Scenario> scenarios() {
    const Request read_setup{false, u"Setup"};
    const Request write_setup{true, u"Setup"};
    return {
        {"read",
         u"pokenv.efi Setup:0x10(2)",
         u"",
         {read_setup},
         "Setup:0x10(2)=0x1110\r\n",
         End::Returned,
         status::SUCCESS,
         {},
         {},
         {}},
        {"write",
         u"pokenv.efi Setup:0x10(2)=0x1234",
         u"",
         {write_setup},
         "Setup:0x10(2)=0x1234\r\n",
         End::Returned,
         status::SUCCESS,
         {{u"Setup", vendor, 0x10, {0x34, 0x12}}},
         {},
         {}},
        {"write_on_demand, unchanged",
         u"pokenv.efi --write_on_demand Setup:0x3=0x3",
         u"",
         {write_setup},
         "Setup:0x3=0x03 # Writing skipped\r\n",
         End::Returned,
         status::SUCCESS,
         {},
         {},
         {}},
        {"write_on_demand, changed",
         u"pokenv.efi --write_on_demand Setup:0x3=0xEE",
         u"",
         {write_setup},
         "Setup:0x3=0xEE\r\n",
         End::Returned,
         status::SUCCESS,
         {{u"Setup", vendor, 0x3, {0xEE}}},
         {},
         {}},
        {"same-named, no VAR_ID",
         u"pokenv.efi Twice:0x0",
         u"",
         {{false, u"Twice"}},
         id_table + "Error reading variable:\r\n"
                    "Please re-run with variable id as shown in the above table\r\n",
         End::Returned,
         status::ABORTED,
         {},
         0,
         std::make_pair(std::string("Twice:0x0=0xB0\r\n"), status::SUCCESS)},
        {"same-named, VAR_ID",
         u"pokenv.efi Twice(1):0x0=0x5A",
         u"",
         {{true, u"Twice"}},
         "Twice(1):0x0=0x5A\r\n",
         End::Returned,
         status::SUCCESS,
         {{u"Twice", high_vendor, 0x0, {0x5A}}},
         {},
         {}},
        {"-r, the second of three out of range",
         u"pokenv.efi -r Setup:0x0=0x11 Setup:0x20=0x1 Setup:0x1=0x22",
         u"",
         {write_setup, write_setup, write_setup},
         "Setup:0x0=0x11\r\nError writing variable:\r\n"
         "Specified offset 0x20 and value size 0x1 exceeds variable size 0x20\r\n",
         End::Returned,
         status::ABORTED,
         {{u"Setup", vendor, 0x0, {0x11}}},
         {},
         {}},
        {"-r, three that succeed",
         u"pokenv.efi -r Setup:0x0=0x11 Other:0x2 Setup:0x1=0x22",
         u"",
         {write_setup, {false, u"Other"}, write_setup},
         "Setup:0x0=0x11\r\nOther:0x2=0x03\r\nSetup:0x1=0x22\r\n",
         End::WarmReset,
         status::SUCCESS,
         {{u"Setup", vendor, 0x0, {0x11}}, {u"Setup", vendor, 0x1, {0x22}}},
         {},
         {}},
        {"script with a definition and an assignment",
         u"",
         u"x:=Setup:0x4(2)\r\n$x=0xBEEF\r\nSetup:0x4(2)\r\n",
         {read_setup, write_setup},
         // Plain requests run before those made from assignments.
         "Setup:0x4(2)=0x0504\r\nSetup:0x4(2)=0xBEEF\r\n",
         End::Returned,
         status::SUCCESS,
         {{u"Setup", vendor, 0x4, {0xEF, 0xBE}}},
         {},
         {}},
    };
}

std::string hex(uint64_t number) {
    char text[24];
    std::snprintf(text, sizeof(text), "%llX", static_cast<unsigned long long>(number));
    return text;
}

struct Expected {
    End end;
    Status status = 0;
    std::string console;  // the report excluded when PoweredOff
    std::string fatal_message;
};

struct Fault {
    std::string label;
    std::function<void(FakeFirmware&)> inject;
    Expected expected;
};

struct NamedStatus {
    Status code;
    const char* text;
};

// What the clean run of a scenario tells about each of its calls.
class CleanRun {
public:
    CleanRun(const Scenario& scenario, std::vector<Call> calls)
        : scenario_(scenario), calls_(std::move(calls)), store_(initial_store()) {}

    const std::vector<Call>& calls() const { return calls_; }

    // The accepted output of the calls before `index`.
    std::string output_before(size_t index) const { return output_of(0, index); }

    // The accepted output of the calls from `begin` up to `end`, excluded.
    std::string output_of(size_t begin, size_t end) const {
        std::string text;
        for (size_t i = begin; i < end; ++i)
            if (calls_[i].service == Service::OutputString && !uefi::is_error(calls_[i].result))
                text += fake::ascii(calls_[i].text);
        return text;
    }

    // Each request's lookup walks the store to its NOT_FOUND before any
    // other variable call of that request.
    size_t request_of(size_t index) const {
        size_t walks = 0;
        for (size_t i = 0; i < index; ++i)
            if (calls_[i].service == Service::GetNextVariableName &&
                calls_[i].result == status::NOT_FOUND)
                ++walks;
        return calls_[index].service == Service::GetNextVariableName ? walks : walks - 1;
    }

    // Calls of the same service up to `index`, itself included: its n for
    // fail_call and override_answer.
    size_t ordinal(size_t index) const {
        size_t n = 0;
        for (size_t i = 0; i <= index; ++i) n += calls_[i].service == calls_[index].service;
        return n;
    }

    // Names the walk of `index`'s request listed before that call.
    size_t names_listed_before(size_t index) const {
        size_t listed = 0;
        for (size_t i = index; i-- > 0;) {
            if (calls_[i].service != Service::GetNextVariableName) continue;
            if (calls_[i].result == status::NOT_FOUND) break;
            listed += calls_[i].result == status::SUCCESS;
        }
        return listed;
    }

    // Size queries of `index`'s request before that call: its table row.
    size_t size_queries_before(size_t index) const {
        size_t queries = 0;
        for (size_t i = index; i-- > 0;) {
            if (calls_[i].service == Service::GetNextVariableName) break;
            queries += is_size_query(calls_[i]);
        }
        return queries;
    }

    bool prints_table(size_t request) const { return scenario_.table_request == request; }

    bool request_stores(size_t request) const {
        for (size_t i = 0; i < calls_.size(); ++i)
            if (calls_[i].service == Service::SetVariable && request_of(i) == request) return true;
        return false;
    }

    uint64_t size_of(const Call& call) const {
        for (const fake::Variable& variable : store_)
            if (variable.name == call.text && variable.vendor == call.guid)
                return variable.data.size();
        ADD_FAILURE() << "no variable " << fake::ascii(call.text) << " in the store";
        return 0;
    }

    static bool is_size_query(const Call& call) {
        return call.service == Service::GetVariable && call.arg(Param::Attributes) == 0;
    }

    Expected as_clean() const { return {scenario_.end, scenario_.status, scenario_.console, ""}; }

    Expected request_failed(size_t index, const std::string& message) const {
        const bool write = scenario_.requests[request_of(index)].write;
        return {End::Returned, status::ABORTED,
                output_before(index) +
                    (write ? "Error writing variable:\r\n" : "Error reading variable:\r\n") +
                    message + "\r\n",
                ""};
    }

    Expected intake_failed(size_t index, const char* heading, const std::string& message) const {
        return {End::Returned, status::INVALID_PARAMETER,
                output_before(index) + heading + message + "\r\n", ""};
    }

    Expected fatal(size_t index, const std::string& message) const {
        return {End::PoweredOff, status::ABORTED, output_before(index), message};
    }

    // The clean run, but without the output of the call at `index`.
    Expected piece_lost(size_t index) const {
        Expected expected = as_clean();
        expected.console = output_before(index) + output_of(index + 1, calls_.size());
        return expected;
    }

    // The walk ends at `index` as if the store held only the names listed.
    Expected walk_ended(size_t index) const {
        const std::u16string& name = scenario_.requests[request_of(index)].name;
        const size_t listed = names_listed_before(index);
        size_t candidates = 0, visible = 0;
        for (size_t i = 0; i < store_.size(); ++i) {
            if (store_[i].name != name) continue;
            ++candidates;
            visible += i < listed;
        }
        if (visible == candidates) return as_clean();
        if (visible == 0) return request_failed(index, "No variable with specified name found");
        if (!scenario_.one_twice_listed) return as_clean();
        return {End::Returned, scenario_.one_twice_listed->second,
                output_before(index) + scenario_.one_twice_listed->first, ""};
    }

    // The clean run, but the table row of `index` shows `size`.
    Expected row_shows(size_t index, uint64_t size) const {
        const size_t row = size_queries_before(index);
        const std::string name = fake::ascii(calls_[index].text);
        const std::string head = "0x" + hex(row) + "\t" + name + "\t\t\t\t0x";
        Expected expected = as_clean();
        const std::string shown = head + hex(size_of(calls_[index])) + "\t\r\n";
        const size_t at = expected.console.find(shown);
        if (at == std::string::npos)
            ADD_FAILURE() << "no row " << row << " in the clean output";
        else
            expected.console.replace(at, shown.size(), head + hex(size) + "\t\r\n");
        return expected;
    }

private:
    const Scenario& scenario_;
    std::vector<Call> calls_;
    std::vector<fake::Variable> store_;
};

std::vector<Fault> faults_for(const CleanRun& clean, size_t index) {
    const Call& call = clean.calls()[index];
    const Service service = call.service;
    const size_t nth = clean.ordinal(index);
    auto failing = [=](Status answer) {
        return [=](FakeFirmware& firmware) { firmware.fail_call(service, nth, answer); };
    };
    auto overriding = [=](Answer answer) {
        return [=](FakeFirmware& firmware) { firmware.override_answer(service, nth, answer); };
    };
    auto with_code = [](const char* lead, const std::string& name, const char* code) {
        return lead + name + " with code " + code;
    };
    const std::string name = fake::ascii(call.text);
    std::vector<Fault> faults;

    switch (service) {
        case Service::GetNextVariableName: {
            const NamedStatus ending[] = {
                {status::DEVICE_ERROR, "DEVICE_ERROR"},
                {status::INVALID_PARAMETER, "INVALID_PARAMETER"},
                {4, "WARN_BUFFER_TOO_SMALL"},
                // No larger size asked for; repeating would never end.
                {status::BUFFER_TOO_SMALL, "BUFFER_TOO_SMALL"},
                // Nothing written: the name given comes back.
                {status::SUCCESS, "SUCCESS"},
            };
            for (const NamedStatus& answer : ending)
                faults.push_back(
                    {answer.text, failing(answer.code),
                     clean.request_failed(
                         index, std::string("Error while enumerating UEFI variables with code ") +
                                    answer.text)});
            faults.push_back({"NOT_FOUND", failing(status::NOT_FOUND), clean.walk_ended(index)});
            const uint64_t offered = call.arg(Param::VariableNameSize);
            faults.push_back(
                {"BUFFER_TOO_SMALL asking less than offered",
                 overriding({status::BUFFER_TOO_SMALL, offered > 2 ? offered - 2 : 1, {}}),
                 clean.request_failed(
                     index, "Error while enumerating UEFI variables with code BUFFER_TOO_SMALL")});
            // The store's work done, the name written, yet more room asked:
            // the call is repeated from the previous name.
            faults.push_back({"BUFFER_TOO_SMALL asking an odd larger size",
                              overriding({status::BUFFER_TOO_SMALL, offered + 3, {}}),
                              clean.as_clean()});
            break;
        }
        case Service::GetVariable: {
            const uint64_t size = clean.size_of(call);
            const size_t request = clean.request_of(index);
            const char* size_lead = "Error while getting size of variable ";
            const char* content_lead = "Error while getting content of variable ";
            auto reported = [&](uint64_t queried, uint64_t read) {
                return "Variable " + name + " was reported as 0x" + hex(queried) +
                       " bytes but read as 0x" + hex(read) + " bytes";
            };
            const uint64_t huge = 1ull << 40;
            if (CleanRun::is_size_query(call) && clean.prints_table(request)) {
                for (const NamedStatus& answer : {NamedStatus{status::DEVICE_ERROR, "DEVICE_ERROR"},
                                                  NamedStatus{status::SUCCESS, "SUCCESS"}})
                    faults.push_back(
                        {answer.text, failing(answer.code),
                         clean.request_failed(index, with_code(size_lead, name, answer.text))});
                // A row only shows the size; nothing is allocated for it.
                for (uint64_t shown : {size + 2, huge})
                    faults.push_back({"BUFFER_TOO_SMALL with size 0x" + hex(shown),
                                      overriding({status::BUFFER_TOO_SMALL, shown, {}}),
                                      clean.row_shows(index, shown)});
            } else if (CleanRun::is_size_query(call)) {
                for (const NamedStatus& answer : {NamedStatus{status::NOT_FOUND, "NOT_FOUND"},
                                                  NamedStatus{status::DEVICE_ERROR, "DEVICE_ERROR"},
                                                  NamedStatus{status::SUCCESS, "SUCCESS"}})
                    faults.push_back(
                        {answer.text, failing(answer.code),
                         clean.request_failed(index, with_code(size_lead, name, answer.text))});
                for (uint64_t smaller : {size - 1, uint64_t{0}})
                    faults.push_back({"BUFFER_TOO_SMALL under-reporting 0x" + hex(smaller),
                                      overriding({status::BUFFER_TOO_SMALL, smaller, {}}),
                                      clean.request_failed(index, with_code(content_lead, name,
                                                                            "BUFFER_TOO_SMALL"))});
                faults.push_back({"BUFFER_TOO_SMALL over-reporting",
                                  overriding({status::BUFFER_TOO_SMALL, size + 1, {}}),
                                  clean.request_failed(index, reported(size + 1, size))});
                faults.push_back({"BUFFER_TOO_SMALL with a size no pool holds",
                                  overriding({status::BUFFER_TOO_SMALL, huge, {}}),
                                  clean.fatal(index, "memory allocation of " +
                                                         std::to_string(huge) + " bytes failed")});
            } else {
                for (const NamedStatus& answer :
                     {NamedStatus{status::DEVICE_ERROR, "DEVICE_ERROR"},
                      NamedStatus{status::NOT_FOUND, "NOT_FOUND"},
                      NamedStatus{status::BUFFER_TOO_SMALL, "BUFFER_TOO_SMALL"}})
                    faults.push_back(
                        {answer.text, failing(answer.code),
                         clean.request_failed(index, with_code(content_lead, name, answer.text))});
                for (uint64_t read : {size - 1, size + 1})
                    faults.push_back({"SUCCESS with DataSize 0x" + hex(read),
                                      overriding({status::SUCCESS, read, {}}),
                                      clean.request_failed(index, reported(size, read))});
                // Only a write that would store anything cares.
                for (uint32_t attributes : {0u, 0x1u})
                    faults.push_back(
                        {"SUCCESS with attributes 0x" + hex(attributes),
                         overriding({status::SUCCESS, {}, attributes}),
                         clean.request_stores(request)
                             ? clean.request_failed(
                                   index, "Variable " + name + " was read with attributes 0x" +
                                              hex(attributes) +
                                              ", which grant no access: writing it back "
                                              "would delete it")
                             : clean.as_clean()});
            }
            break;
        }
        case Service::SetVariable: {
            const NamedStatus refusals[] = {
                {status::WRITE_PROTECTED, "WRITE_PROTECTED"},
                {status::SECURITY_VIOLATION, "SECURITY_VIOLATION"},
                {status::OUT_OF_RESOURCES, "OUT_OF_RESOURCES"},
                {status::INVALID_PARAMETER, "INVALID_PARAMETER"},
                {status::NOT_FOUND, "NOT_FOUND"},
                {status::DEVICE_ERROR, "DEVICE_ERROR"},
                {3, "WARN_WRITE_FAILURE"},
            };
            for (const NamedStatus& answer : refusals)
                faults.push_back({answer.text, failing(answer.code),
                                  clean.request_failed(
                                      index, with_code("Error while setting content of variable ",
                                                       name, answer.text))});
            break;
        }
        case Service::OpenProtocol:
            // Start-up's shared open only picks the pool type; the intake's
            // exclusive one is where the load options come from.
            if (call.arg(Param::Attributes) == uefi::open_protocol_exclusive) {
                faults.push_back(
                    {"ACCESS_DENIED", failing(status::ACCESS_DENIED),
                     clean.intake_failed(index, "Error parsing arguments:\r\n",
                                         "Error while initializing UEFI LoadedImage protocol")});
                faults.push_back(
                    {"SUCCESS without an interface", failing(status::SUCCESS),
                     clean.fatal(index,
                                 "OpenProtocol reported success but gave no LoadedImage "
                                 "protocol")});
            } else {
                faults.push_back({"UNSUPPORTED", failing(status::UNSUPPORTED), clean.as_clean()});
                faults.push_back(
                    {"SUCCESS without an interface", failing(status::SUCCESS), clean.as_clean()});
            }
            break;
        case Service::CloseProtocol: {
            bool after_shared_open = false;
            for (size_t i = index; i-- > 0;)
                if (clean.calls()[i].service == Service::OpenProtocol) {
                    after_shared_open =
                        clean.calls()[i].arg(Param::Attributes) != uefi::open_protocol_exclusive;
                    break;
                }
            faults.push_back(
                {"INVALID_PARAMETER", failing(status::INVALID_PARAMETER),
                 after_shared_open
                     ? clean.as_clean()
                     : clean.fatal(index, "CloseProtocol failed for the LoadedImage protocol")});
            break;
        }
        case Service::ReadKeyStroke:
            faults.push_back({"DEVICE_ERROR", failing(status::DEVICE_ERROR),
                              clean.intake_failed(index, "Error parsing input file:\r\n",
                                                  "Error while reading from standard input")});
            break;
        case Service::AllocatePool:
            faults.push_back(
                {"OUT_OF_RESOURCES", failing(status::OUT_OF_RESOURCES),
                 clean.fatal(index, "memory allocation of " +
                                        std::to_string(call.arg(Param::Size)) + " bytes failed")});
            break;
        case Service::FreePool:
            // The block stays the firmware's; nothing else changes.
            faults.push_back(
                {"INVALID_PARAMETER", failing(status::INVALID_PARAMETER), clean.as_clean()});
            break;
        case Service::OutputString:
            faults.push_back({"DEVICE_ERROR", failing(status::DEVICE_ERROR),
                              clean.fatal(index, "Failed to write to stdout: Error")});
            // A warning is no refusal: the run goes on, the piece unseen.
            faults.push_back({"WARN_UNKNOWN_GLYPH", failing(1), clean.piece_lost(index)});
            break;
        case Service::Stall:
        case Service::ResetSystem:
            // The fatal path and the reset: neither answers with a status the
            // tool could act on.
            break;
    }
    return faults;
}

// The store as `initial` with `writes` applied, those that succeeded.
std::vector<fake::Variable> with_writes(std::vector<fake::Variable> store,
                                        const std::vector<Call>& writes) {
    for (const Call& write : writes) {
        if (write.result != status::SUCCESS) continue;
        for (fake::Variable& variable : store)
            if (variable.name == write.text && variable.vendor == write.guid)
                variable.data = write.data;
    }
    return store;
}

bool same_write(const Call& a, const Call& b) {
    return a.text == b.text && a.guid == b.guid &&
           a.arg(Param::Attributes) == b.arg(Param::Attributes) &&
           a.arg(Param::DataSize) == b.arg(Param::DataSize) && a.data == b.data;
}

// Every variable keeps its place, name, GUID, attributes and size, and
// differs from the initial store only in bytes a clean run stores.
void expect_store_intact(const Scenario& scenario, const std::vector<fake::Variable>& store) {
    const std::vector<fake::Variable> initial = initial_store();
    ASSERT_EQ(store.size(), initial.size());
    for (size_t v = 0; v < store.size(); ++v) {
        EXPECT_EQ(store[v].name, initial[v].name);
        EXPECT_EQ(store[v].vendor, initial[v].vendor);
        EXPECT_EQ(store[v].attributes, initial[v].attributes);
        ASSERT_EQ(store[v].data.size(), initial[v].data.size()) << fake::ascii(store[v].name);
        for (size_t i = 0; i < store[v].data.size(); ++i) {
            if (store[v].data[i] == initial[v].data[i]) continue;
            bool requested = false;
            for (const Change& change : scenario.changes)
                requested |= change.name == store[v].name && change.vendor == store[v].vendor &&
                             i >= change.offset && i < change.offset + change.bytes.size();
            EXPECT_TRUE(requested) << fake::ascii(store[v].name) << " changed at " << i;
        }
    }
}

FakeFirmware& prepare(FakeFirmware& firmware, const Scenario& scenario) {
    for (const fake::Variable& variable : initial_store()) firmware.add_variable(variable);
    firmware.set_command_line(scenario.command_line);
    firmware.queue_keys(scenario.script);
    return firmware;
}

// How the run ended, what it printed and what it stored, against `expected`;
// `clean` is the clean run's call log, whose writes any run may only repeat
// from the start.
void expect_run(const Scenario& scenario, const FakeFirmware& firmware, const RunOutcome& outcome,
                const Expected& expected, const std::vector<Call>& clean) {
    switch (expected.end) {
        case End::PoweredOff: {
            fake::expect_powered_off(firmware, outcome);
            const std::string console = firmware.console_ascii();
            ASSERT_EQ(console.substr(0, expected.console.size()), expected.console);
            const fake::FatalReport report =
                fake::read_fatal_report(console.substr(expected.console.size()));
            EXPECT_TRUE(report.well_formed) << console;
            EXPECT_EQ(report.message, expected.fatal_message);
            break;
        }
        case End::WarmReset:
            fake::expect_warm_reset(firmware, outcome);
            EXPECT_EQ(firmware.console_ascii(), expected.console);
            break;
        case End::Returned:
            EXPECT_EQ(outcome.how, RunOutcome::How::Returned);
            EXPECT_EQ(outcome.status, expected.status);
            EXPECT_EQ(firmware.count(Service::ResetSystem), 0u);
            EXPECT_EQ(firmware.console_ascii(), expected.console);
            break;
    }

    std::vector<Call> clean_writes;
    for (const Call& call : clean)
        if (call.service == Service::SetVariable) clean_writes.push_back(call);
    const std::vector<Call> writes = firmware.calls_to(Service::SetVariable);
    ASSERT_LE(writes.size(), clean_writes.size());
    for (size_t i = 0; i < writes.size(); ++i)
        EXPECT_TRUE(same_write(writes[i], clean_writes[i])) << i;
    const std::vector<fake::Variable> expected_store = with_writes(initial_store(), writes);
    for (size_t v = 0; v < expected_store.size() && v < firmware.variables().size(); ++v)
        EXPECT_EQ(firmware.variables()[v].data, expected_store[v].data)
            << fake::ascii(expected_store[v].name);
    expect_store_intact(scenario, firmware.variables());

    // A fatal path skips destructors by design; otherwise every block is
    // back but those the firmware would not take back.
    if (expected.end != End::PoweredOff) {
        size_t refused_frees = 0;
        for (const Call& call : firmware.calls_to(Service::FreePool))
            refused_frees += call.result != status::SUCCESS;
        EXPECT_EQ(firmware.outstanding_allocations(), refused_frees);
    }
}

TEST(FaultSweep, EveryCallOfEveryScenarioFailsInTurn) {
    for (const Scenario& scenario : scenarios()) {
        SCOPED_TRACE(scenario.name);
        std::vector<Call> clean_calls;
        {
            FakeFirmware firmware;
            RunOutcome outcome = prepare(firmware, scenario).run_entry_point();
            expect_run(scenario, firmware, outcome,
                       {scenario.end, scenario.status, scenario.console, ""}, firmware.calls());
            std::vector<fake::Variable> expected_store = initial_store();
            for (const Change& change : scenario.changes)
                for (fake::Variable& variable : expected_store)
                    if (variable.name == change.name && variable.vendor == change.vendor)
                        for (size_t i = 0; i < change.bytes.size(); ++i)
                            variable.data[change.offset + i] = change.bytes[i];
            for (size_t v = 0; v < expected_store.size(); ++v)
                EXPECT_EQ(firmware.variables()[v].data, expected_store[v].data);
            clean_calls = firmware.calls();
        }
        if (HasFailure()) return;

        const CleanRun clean(scenario, clean_calls);
        size_t injected = 0;
        for (size_t index = 0; index < clean_calls.size(); ++index) {
            for (const Fault& fault : faults_for(clean, index)) {
                SCOPED_TRACE(std::string(fake::name(clean_calls[index].service)) + " #" +
                             std::to_string(clean.ordinal(index)) + " (call " +
                             std::to_string(index) + "): " + fault.label);
                ++injected;
                FakeFirmware firmware;
                prepare(firmware, scenario);
                fault.inject(firmware);
                RunOutcome outcome = firmware.run_entry_point();
                // Until the injected call the run is the clean run.
                const std::vector<Call>& calls = firmware.calls();
                for (size_t i = 0; i < index && i < calls.size(); ++i) {
                    ASSERT_EQ(calls[i].service, clean_calls[i].service) << i;
                    ASSERT_EQ(calls[i].result, clean_calls[i].result) << i;
                }
                expect_run(scenario, firmware, outcome, fault.expected, clean_calls);
                if (fault.expected.end == End::PoweredOff ||
                    firmware.outstanding_allocations() != 0)
                    firmware.allow_leaks();
                if (HasFailure()) return;
            }
        }
        std::cout << "fault sweep: " << scenario.name << ": " << clean_calls.size()
                  << " calls in the clean run, " << injected << " faults injected\n";
    }
}

}  // namespace
}  // namespace pk
