# The sources shared by the image and the host build. The image alone adds
# src/firmware/image (what a C and C++ runtime would otherwise provide).
file(GLOB_RECURSE POKENV_SOURCES CONFIGURE_DEPENDS "${POKENV_ROOT}/src/*.cpp")
list(FILTER POKENV_SOURCES EXCLUDE REGEX "/src/firmware/image/")
file(GLOB POKENV_IMAGE_ONLY_SOURCES CONFIGURE_DEPENDS "${POKENV_ROOT}/src/firmware/image/*.cpp")
