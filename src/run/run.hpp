#pragma once

#include "firmware/uefi.hpp"

namespace pk {

// The image entry point: intake, requests, and the status or warm reset that
// ends the run.
extern "C" uefi::Status EFIAPI efi_main(uefi::Handle image, uefi::SystemTable* table);

}  // namespace pk
