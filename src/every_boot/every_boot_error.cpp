#include "every_boot/every_boot_error.hpp"

#include "boot_options/sysprep_number.hpp"
#include "firmware/status_text.hpp"

namespace pk {
namespace {

Text16& append_entry_name(Text16& text, uint16_t number) {
    const SysPrepName name = sysprep_name(number);
    return text.append(Text16View{name.units, SysPrepName::length});
}

// The name of the variable the error is about.
Text16 variable_name(const EveryBootError& error) {
    switch (error.variable) {
        case EveryBootError::Variable::Order:
            return Text16::from_ascii("SysPrepOrder");
        case EveryBootError::Variable::Support:
            return Text16::from_ascii("BootOptionSupport");
        case EveryBootError::Variable::Entry:
            break;
    }
    Text16 text;
    append_entry_name(text, error.number);
    return text;
}

Text16 order_write_failed(const EveryBootError& error) {
    Text16 text =
        Text16::from_ascii("Error while setting content of variable SysPrepOrder with code ");
    append_status(text, error.status);
    return text;
}

}  // namespace

EveryBootError EveryBootError::with_status(Kind kind, Status code) {
    EveryBootError error{kind};
    error.status = code;
    return error;
}

EveryBootError EveryBootError::from(Kind kind, BootOptionError reason) {
    EveryBootError error{kind};
    error.boot_option = reason;
    return error;
}

EveryBootError EveryBootError::failed(VarError::Kind failure, Variable variable, uint16_t number,
                                      Status code) {
    EveryBootError error{Kind::Variable};
    error.variable_failure = failure;
    error.variable = variable;
    error.number = number;
    error.status = code;
    return error;
}

Text16 message(const EveryBootError& error) {
    using Kind = EveryBootError::Kind;
    Text16 text;
    switch (error.kind) {
        case Kind::LoadedImageFailed:
            text.append("Error while getting UEFI LoadedImage protocol with code ");
            append_status(text, error.status);
            break;
        case Kind::NoImageFile:
            text.append("The image was not loaded from a file, so no entry can start it");
            break;
        case Kind::DevicePathFailed:
            text.append(
                "Error while getting UEFI DevicePath protocol of the image's device with code ");
            append_status(text, error.status);
            break;
        case Kind::ImagePath:
            text.append("The image's device path cannot be stored in an entry: ")
                .append(message(error.boot_option));
            break;
        case Kind::OrderUnreadable:
            text.append("Variable SysPrepOrder cannot be read: ")
                .append(message(error.boot_option));
            break;
        case Kind::BootOption:
            text.append(message(error.boot_option));
            break;
        case Kind::Variable:
            text = message(VarError{.kind = error.variable_failure,
                                    .status = error.status,
                                    .name = variable_name(error),
                                    .var_size = error.var_size,
                                    .read_size = error.read_size});
            break;
        case Kind::SupportUnknown:
            text.append(
                "Firmware does not support system-preparation entries "
                "(it has no BootOptionSupport variable)");
            break;
        case Kind::NotSupported:
            text.append(
                "Firmware does not support system-preparation entries "
                "(BootOptionSupport lacks bit 0x10)");
            break;
        case Kind::AlreadyAdded:
            append_entry_name(text, error.number)
                .append(
                    " already starts this image at every boot; remove it first with "
                    "--no_every_boot");
            break;
        case Kind::DeleteFailed:
            text.append("Error while deleting variable ")
                .append(variable_name(error))
                .append(" with code ");
            append_status(text, error.status);
            break;
        case Kind::OrderWriteFailed:
            text = order_write_failed(error);
            append_entry_name(text.append("; "), error.number).append(" was deleted again");
            break;
        case Kind::OrderWriteFailedEntryLeft:
            text = order_write_failed(error);
            append_entry_name(text.append(", and deleting "), error.number)
                .append(" again failed with code ");
            append_status(text, error.delete_status);
            text.append(": it stays, listed in no order, so it never runs");
            break;
    }
    return text;
}

}  // namespace pk
