#pragma once
// What can keep the tool from storing or removing its entries for every
// boot, and the messages.

#include "boot_options/boot_option_error.hpp"
#include "firmware/services.hpp"
#include "freestanding/text16.hpp"
#include "variables/var_error.hpp"

namespace pk {

struct EveryBootError {
    enum class Kind {
        LoadedImageFailed,  // status
        // The image was not loaded from a file: there is nothing an entry
        // could start.
        NoImageFile,
        DevicePathFailed,  // status
        ImagePath,         // boot_option: the paths cannot be joined
        OrderUnreadable,   // boot_option: SysPrepOrder is no load order
        BootOption,        // boot_option: the options or the new entry
        Variable,          // variable: a walk, read or write failed
        SupportUnknown,    // no BootOptionSupport variable
        NotSupported,      // BootOptionSupport lacks the system-preparation bit
        AlreadyAdded,      // number: an entry that starts this image exists
        DeleteFailed,      // name, status
        // The entry was stored but the order that lists it was not; the entry
        // was deleted again (status), or deleting it failed too
        // (delete_status).
        OrderWriteFailed,           // number, status
        OrderWriteFailedEntryLeft,  // number, status, delete_status
    };
    Kind kind;
    Status status = status::SUCCESS;
    Status delete_status = status::SUCCESS;
    BootOptionError boot_option = BootOptionError::OptionTooShort;
    VarError variable{VarError::Kind::NoSuchVariable};
    Text16 name;
    uint16_t number = 0;

    static EveryBootError of(Kind kind) { return EveryBootError{kind}; }
    static EveryBootError with_status(Kind kind, Status code);
    static EveryBootError from(Kind kind, BootOptionError error);
    static EveryBootError from(VarError error);
};

// The whole text of the error, without a line end.
Text16 message(const EveryBootError& error);

}  // namespace pk
