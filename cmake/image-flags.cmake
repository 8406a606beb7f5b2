# The compiler and linker flags of every UEFI image: the tool's
# (image/CMakeLists.txt) and the floor program's (benchmarks/floor_image),
# so that both come from the same settings.

set(POKENV_IMAGE_COMPILE_FLAGS
    --target=x86_64-unknown-windows
    -ffreestanding -nostdlibinc      # only the compiler's own C headers
    -fno-exceptions -fno-rtti
    -fno-stack-protector
    -mno-stack-arg-probe             # no __chkstk calls for large frames
    -mno-red-zone
    -fshort-wchar
    # Size first: the image is loaded from slow media and the firmware's
    # own calls dominate its run time. One section per function and per
    # datum lets the linker drop and fold what nothing uses.
    -Oz
    -ffunction-sections -fdata-sections)
set(POKENV_IMAGE_LINK_FLAGS
    --target=x86_64-unknown-windows
    -nostdlib -fuse-ld=lld-link
    -Wl,-subsystem:efi_application
    -Wl,-entry:efi_main
    -Wl,-nodefaultlib
    -Wl,-opt:ref,-opt:icf
    # Sections stay page-aligned in memory; only the file packs them at
    # 32-byte boundaries.
    -Wl,-filealign:32)

# The tool's image alone also lets the machine outliner share repeated
# instruction runs and keeps switches as compare chains: each of these takes
# a few hundred bytes off the tool. The floor image keeps the flags above.
set(POKENV_TOOL_IMAGE_COMPILE_FLAGS
    -mllvm -enable-machine-outliner
    -fno-jump-tables)
