# Build settings of the product. Secrets and endpoints are cache variables so that a release
# build can set its own; the values here are the shipped defaults or clearly fake test values.
# None of them is ever written to a log.
set(ZVN_VERSION "3.0.35" CACHE STRING "Product version shown and sent to hosts")
set(ZVN_PLATFORM "linux" CACHE STRING "Operating-system word in the start line and in viewerinfo")
set(ZVN_BUILTIN_E2E_KEY "739512" CACHE STRING "Shipped default end-to-end key shared with the host program")
set(ZVN_PORTAL_HOST "portal.zvn.example" CACHE STRING "Host name of the portal account service (HTTPS, path /portal/api)")

# The relay service: its fixed IPv4 address (plain WebSocket on port 9151 at "/ws", and the UDP
# reflector), the host name of its TLS WebSocket endpoint (port 443, "/relay"), the reflector's UDP
# port, and the key that signs every relay token (36 ASCII characters the relay service holds too).
# The address and name below are documentation values and the key a clearly fake test key: a
# release build sets the real ones.
set(ZVN_RELAY_IPV4 "192.0.2.10" CACHE STRING "Fixed IPv4 address of the relay (plain WebSocket, UDP reflector)")
set(ZVN_RELAY_HOST "relay.zvn.example" CACHE STRING "Host name of the relay's TLS WebSocket endpoint")
set(ZVN_RELAY_REFLECTOR_PORT "9153" CACHE STRING "UDP port of the reflector on the relay's IPv4 address")
set(ZVN_RELAY_SIGNING_KEY "zvn-fake-relay-signing-key-for-tests" CACHE STRING
    "Relay token signing key, 36 ASCII characters shared with the relay service")
string(LENGTH "${ZVN_RELAY_SIGNING_KEY}" zvn_relay_key_length)
if(NOT zvn_relay_key_length EQUAL 36 OR NOT ZVN_RELAY_SIGNING_KEY MATCHES "^[!-~]+$")
  message(FATAL_ERROR "ZVN_RELAY_SIGNING_KEY must be 36 printable ASCII characters")
endif()
if(ZVN_RELAY_SIGNING_KEY MATCHES "[\"\\\\]")
  message(FATAL_ERROR "ZVN_RELAY_SIGNING_KEY must not hold a double quote or a backslash")
endif()
if(NOT ZVN_RELAY_IPV4 MATCHES "^[0-9]+\\.[0-9]+\\.[0-9]+\\.[0-9]+$")
  message(FATAL_ERROR "ZVN_RELAY_IPV4 must be an IPv4 address")
endif()
if(NOT ZVN_RELAY_REFLECTOR_PORT MATCHES "^[0-9]+$" OR ZVN_RELAY_REFLECTOR_PORT GREATER 65535)
  message(FATAL_ERROR "ZVN_RELAY_REFLECTOR_PORT must be a UDP port")
endif()

# The update feed: the base address of the maker's web server (http or https; the manifest is at
# "/apps/version-viewer-linux-app.json" under it) and the Ed25519 public key that signs its
# manifests, 64 hexadecimal characters. No feed exists yet: an empty server turns the update
# checker off. A release build sets both.
set(ZVN_UPDATE_SERVER "" CACHE STRING "Base URL of the update feed; empty turns the update checker off")
set(ZVN_UPDATE_KEY "" CACHE STRING "Ed25519 public key of the update feed, 64 hexadecimal characters")
if(NOT ZVN_UPDATE_SERVER STREQUAL "" AND NOT ZVN_UPDATE_SERVER MATCHES "^https?://[!-~]+$")
  message(FATAL_ERROR "ZVN_UPDATE_SERVER must be an http or https URL")
endif()
if(ZVN_UPDATE_SERVER MATCHES "[\"\\\\]")
  message(FATAL_ERROR "ZVN_UPDATE_SERVER must not hold a double quote or a backslash")
endif()
if(NOT ZVN_UPDATE_KEY STREQUAL "" AND NOT ZVN_UPDATE_KEY MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "ZVN_UPDATE_KEY must be hexadecimal")
endif()

# The largest framebuffer side a host may ask for. The product takes 16384 (a 1 GiB picture);
# the fuzz build caps lower, so that inputs which ask for the largest pictures still run a
# thousand times a second. Only the fuzz build reads ZVN_FUZZ_MAX_SCREEN_SIDE.
set(ZVN_FUZZ_MAX_SCREEN_SIDE "2048" CACHE STRING "Largest framebuffer side in the fuzz build (ZVN_FUZZ)")
if(ZVN_FUZZ)
  set(ZVN_MAX_SCREEN_SIDE "${ZVN_FUZZ_MAX_SCREEN_SIDE}")
else()
  set(ZVN_MAX_SCREEN_SIDE "16384")
endif()
if(NOT ZVN_MAX_SCREEN_SIDE MATCHES "^[1-9][0-9]*$" OR ZVN_MAX_SCREEN_SIDE GREATER 16384)
  message(FATAL_ERROR "ZVN_FUZZ_MAX_SCREEN_SIDE must be a side from 1 to 16384")
endif()

file(MAKE_DIRECTORY ${PROJECT_BINARY_DIR}/generated/base)
configure_file(${PROJECT_SOURCE_DIR}/cmake/build_settings.h.in
               ${PROJECT_BINARY_DIR}/generated/base/build_settings.h @ONLY)
