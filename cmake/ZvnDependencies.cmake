# Every dependency comes from Debian packages (scripts/packages.txt); nothing is fetched.
find_package(Threads REQUIRED)
find_package(OpenSSL 3 REQUIRED)
find_package(nlohmann_json REQUIRED)
find_package(PkgConfig REQUIRED)
find_package(CURL REQUIRED)

pkg_check_modules(TURBOJPEG REQUIRED IMPORTED_TARGET libturbojpeg)
pkg_check_modules(OPENH264 REQUIRED IMPORTED_TARGET openh264)
pkg_check_modules(FUSE REQUIRED IMPORTED_TARGET fuse)
pkg_check_modules(PUGIXML REQUIRED IMPORTED_TARGET pugixml)
pkg_check_modules(LIBZIP REQUIRED IMPORTED_TARGET libzip)
pkg_check_modules(GLFW REQUIRED IMPORTED_TARGET glfw3)
# ICU's character properties (case mappings, digit values) for the file panes' order and filter.
pkg_check_modules(ICU_UC REQUIRED IMPORTED_TARGET icu-uc)
find_package(OpenGL REQUIRED)
find_package(X11 REQUIRED)  # with X11::Xfixes (libxfixes-dev)

# tl::expected is header-only (libexpected-dev).
find_path(TL_EXPECTED_INCLUDE tl/expected.hpp REQUIRED)

# Dear ImGui from Debian: headers in /usr/include/imgui, a static library.
find_path(IMGUI_INCLUDE imgui.h PATH_SUFFIXES imgui REQUIRED)
find_library(IMGUI_LIBRARY NAMES imgui REQUIRED)
add_library(zvn_imgui INTERFACE)
target_include_directories(zvn_imgui SYSTEM INTERFACE ${IMGUI_INCLUDE})
# Debian builds Dear ImGui against the shared stb library (its font rasteriser and rectangle packer).
pkg_check_modules(STB REQUIRED IMPORTED_TARGET stb)
target_link_libraries(zvn_imgui INTERFACE ${IMGUI_LIBRARY} PkgConfig::STB)

find_path(STB_INCLUDE stb_image.h PATH_SUFFIXES stb REQUIRED)

if(ZVN_TESTS)
  find_package(GTest REQUIRED)
  include(GoogleTest)
endif()
if(ZVN_BENCH)
  find_package(benchmark REQUIRED)
endif()
