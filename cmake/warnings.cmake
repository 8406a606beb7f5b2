# The warning and prefix-map flags of every build of the tool's code: the
# image (image/CMakeLists.txt) and the host builds (tests/host). Needs
# POKENV_ROOT.

# Every file, the host tests' own included.
set(POKENV_WARNING_FLAGS -Wall -Wextra -Werror)
# The tool's sources: their error values are aggregates built with only the
# fields a kind uses, and the image runs no static initialisation code
# (the test framework, by contrast, registers its tests that way).
set(POKENV_SOURCE_WARNING_FLAGS ${POKENV_WARNING_FLAGS}
    -Wno-missing-field-initializers
    -Wglobal-constructors)
# Paths relative to the checkout in __FILE__ (the fatal report names its
# source file) and in debug information.
set(POKENV_PREFIX_MAP_FLAGS
    "-ffile-prefix-map=${POKENV_ROOT}/="
    "-fmacro-prefix-map=${POKENV_ROOT}/=")
