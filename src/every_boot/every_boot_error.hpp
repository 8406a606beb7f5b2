#pragma once
// What can keep the tool from storing or removing its entries for every
// boot, and the messages.

#include "boot_options/boot_option_error.hpp"
#include "boot_options/sysprep_number.hpp"
#include "firmware/services.hpp"
#include "freestanding/text16.hpp"
#include "variables/var_error.hpp"

namespace pk {

// Small and trivially copyable, so that passing one on costs a few moves.
struct EveryBootError {
    enum class Kind : uint8_t {
        LoadedImageFailed,  // status
        // The image was not loaded from a file: there is nothing an entry
        // could start.
        NoImageFile,
        DevicePathFailed,  // status
        ImagePath,         // boot_option: the paths cannot be joined
        OrderUnreadable,   // boot_option: SysPrepOrder is no load order
        BootOption,        // boot_option: the options or the new entry
        // A walk, read or write failed: variable_failure, variable (number),
        // status; ReadSizeDiffers: var_size and read_size.
        Variable,
        SupportUnknown,  // no BootOptionSupport variable
        NotSupported,    // BootOptionSupport lacks the system-preparation bit
        AlreadyAdded,    // number: an entry that starts this image exists
        DeleteFailed,    // variable (number), status
        // The entry was stored but the order that lists it was not; the entry
        // was deleted again (status), or deleting it failed too
        // (delete_status).
        OrderWriteFailed,           // number, status
        OrderWriteFailedEntryLeft,  // number, status, delete_status
    };
    // The variables the entries are kept in; an entry is named by `number`.
    enum class Variable : uint8_t { Entry, Order, Support };

    Kind kind;
    BootOptionError boot_option = BootOptionError::OptionTooShort;
    VarError::Kind variable_failure = VarError::Kind::NoSuchVariable;
    Variable variable = Variable::Entry;
    uint16_t number = 0;
    // Each kind reads the members its comment names.
    union {
        Status status = status::SUCCESS;
        uint64_t var_size;  // ReadSizeDiffers: as queried
    };
    union {
        Status delete_status = status::SUCCESS;
        uint64_t read_size;  // ReadSizeDiffers
    };

    // Inline: built where the Result takes it.
    static EveryBootError of(Kind kind) { return EveryBootError{kind}; }
    static EveryBootError with_status(Kind kind, Status code) {
        EveryBootError error{kind};
        error.status = code;
        return error;
    }
    static EveryBootError from(Kind kind, BootOptionError reason) {
        EveryBootError error{kind};
        error.boot_option = reason;
        return error;
    }
    // A failed call on `variable` answered `code`; ReadSizeDiffers sets its
    // sizes afterwards instead.
    static EveryBootError failed(VarError::Kind failure, Variable variable, uint16_t number,
                                 Status code) {
        EveryBootError error{Kind::Variable};
        error.variable_failure = failure;
        error.variable = variable;
        error.number = number;
        error.status = code;
        return error;
    }
};

// The firmware's name of `variable`; that of an entry, numbered `number`,
// is made in `entry`.
const char16_t* variable_name(EveryBootError::Variable variable, uint16_t number,
                              SysPrepName& entry);

// The whole text of the error, without a line end.
Text16 message(const EveryBootError& error);

}  // namespace pk
