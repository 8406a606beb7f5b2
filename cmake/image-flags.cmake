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

# The tool's image alone is linked as one whole program (LTO): arguments,
# constants and code that no caller needs are dropped across files, and
# identical functions merged. Inlining is held back at both steps, where it
# would otherwise copy bodies into every caller (LTO alone made the image
# larger); the walk's hot steps are always_inline and stay inlined. The
# machine outliner shares repeated instruction runs, and switches stay
# compare chains. Together about 3,800 bytes off the tool; the floor image
# keeps the flags above.
set(POKENV_TOOL_IMAGE_COMPILE_FLAGS
    -flto
    -mllvm -inline-threshold=0
    -fno-jump-tables)
set(POKENV_TOOL_IMAGE_LINK_FLAGS
    -flto
    -Wl,-mllvm:-inline-threshold=-50
    -Wl,-mllvm:-enable-merge-functions
    -Wl,-mllvm:-enable-machine-outliner)
