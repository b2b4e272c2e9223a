# Values the program needs but that must not appear as literals in its code or in config.json:
# the Wargaming application ids, the maker's service addresses and the account that unlocks
# the event-log panel. They are build settings; the generated header keeps them in hidden form.

set(KESTROM_VERSION "v1.4.5" CACHE STRING "Program version text")
set(KESTROM_BUILD_TS "1796833868" CACHE STRING "Build time written into the executable's metadata block (Unix seconds)")
set(KESTROM_WG_APPLICATION_ID "00000000000000000000000000000000" CACHE STRING "Wargaming application id (32 characters)")
set(KESTROM_WG_FALLBACK_APPLICATION_ID "" CACHE STRING "Fallback Wargaming application id (32 characters, or empty for none)")
set(KESTROM_UPDATE_URL "https://kestrom.invalid/update/v.json" CACHE STRING "Update description address (37 characters)")
set(KESTROM_REPORT_URL "https://kestrom.invalid/api/crashlog" CACHE STRING "Report service address (36 characters)")
set(KESTROM_WEB_DOMAIN "kestrom.invalid" CACHE STRING "The maker's web server domain: the program contacts it and its www. host only")
# The maker's update-signing public key (Ed25519, 32 bytes as 64 hexadecimal digits); tools/sign_update
# --new-key makes a pair. The all-zero default is no usable key: every download is refused.
set(KESTROM_UPDATE_PUBLIC_KEY "0000000000000000000000000000000000000000000000000000000000000000" CACHE STRING
    "Update-signing public key (64 hexadecimal digits)")
set(KESTROM_DEBUG_LOG_ACCOUNT "0" CACHE STRING "Account id that unlocks the event-log panel (0: none)")
# The window class of the game's rendering child window (the child that holds the picture
# inside the game's top-level window); empty: no child is searched for.
set(KESTROM_GAME_RENDER_CLASS "" CACHE STRING "Window class of the game's rendering child window (empty: not searched)")

function(_kestrom_check_length var len)
  string(LENGTH "${${var}}" actual)
  if(NOT actual EQUAL len)
    message(FATAL_ERROR "${var} must be ${len} characters long, it is ${actual}")
  endif()
endfunction()

_kestrom_check_length(KESTROM_WG_APPLICATION_ID 32)
if(NOT KESTROM_WG_FALLBACK_APPLICATION_ID STREQUAL "")
  _kestrom_check_length(KESTROM_WG_FALLBACK_APPLICATION_ID 32)
endif()
_kestrom_check_length(KESTROM_UPDATE_URL 37)
_kestrom_check_length(KESTROM_REPORT_URL 36)
if(NOT KESTROM_UPDATE_PUBLIC_KEY MATCHES "^[0-9a-fA-F]+$")
  message(FATAL_ERROR "KESTROM_UPDATE_PUBLIC_KEY must be hexadecimal")
endif()
_kestrom_check_length(KESTROM_UPDATE_PUBLIC_KEY 64)
if(NOT KESTROM_BUILD_TS MATCHES "^[0-9]+$" OR NOT KESTROM_DEBUG_LOG_ACCOUNT MATCHES "^[0-9]+$")
  message(FATAL_ERROR "KESTROM_BUILD_TS and KESTROM_DEBUG_LOG_ACCOUNT must be decimal numbers")
endif()

include("${CMAKE_CURRENT_LIST_DIR}/CheckWebHosts.cmake")
kestrom_check_web_address(KESTROM_UPDATE_URL "${KESTROM_UPDATE_URL}" "${KESTROM_WEB_DOMAIN}")
kestrom_check_web_address(KESTROM_REPORT_URL "${KESTROM_REPORT_URL}" "${KESTROM_WEB_DOMAIN}")

execute_process(
  COMMAND "${Python3_EXECUTABLE}" "${PROJECT_SOURCE_DIR}/tools/gen/build_settings.py"
    "${PROJECT_BINARY_DIR}/generated/kestrom/build_settings.h"
    "version=${KESTROM_VERSION}"
    "build_ts=${KESTROM_BUILD_TS}"
    "wg_application_id=${KESTROM_WG_APPLICATION_ID}"
    "wg_fallback_application_id=${KESTROM_WG_FALLBACK_APPLICATION_ID}"
    "update_url=${KESTROM_UPDATE_URL}"
    "report_url=${KESTROM_REPORT_URL}"
    "web_domain=${KESTROM_WEB_DOMAIN}"
    "debug_log_account=${KESTROM_DEBUG_LOG_ACCOUNT}"
    "update_public_key=${KESTROM_UPDATE_PUBLIC_KEY}"
    "game_render_class=${KESTROM_GAME_RENDER_CLASS}"
  RESULT_VARIABLE _kestrom_gen_rc)
if(NOT _kestrom_gen_rc EQUAL 0)
  message(FATAL_ERROR "generating build_settings.h failed")
endif()
