# Build settings of the product. Secrets and endpoints are cache variables so that a release
# build can set its own; the values here are the shipped defaults or clearly fake test values.
# None of them is ever written to a log.
set(ZVN_VERSION "3.0.35" CACHE STRING "Product version shown and sent to hosts")
set(ZVN_PLATFORM "linux" CACHE STRING "Operating-system word in the start line and in viewerinfo")
set(ZVN_BUILTIN_E2E_KEY "739512" CACHE STRING "Shipped default end-to-end key shared with the host program")
set(ZVN_PORTAL_HOST "portal.zvn.example" CACHE STRING "Host name of the portal account service (HTTPS, path /portal/api)")

file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/generated/base)
configure_file(${PROJECT_SOURCE_DIR}/cmake/build_settings.h.in
               ${PROJECT_BINARY_DIR}/generated/base/build_settings.h @ONLY)
