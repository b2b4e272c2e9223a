# The program's fixed names, in one list. Installed files, registry keys, the single-instance
# guard and the tray window that older copies look for depend on them byte for byte, so they
# never change. The list becomes the header kestrom/program_names.h (kestrom::names, each
# NAME as kName and, for Win32 calls, kNameW) and the setup script's defines
# (program_names.nsh, each NAME as ${NAME}); CMake code reads KESTROM_NAME_<NAME>.
set(KESTROM_PROGRAM_NAMES
  # The product as the user sees it: shortcut, uninstall entry, tray tooltip, message boxes.
  PRODUCT_NAME      "Kestrom Overlay"
  # The product in file and key names: install folder, data folders, Run value, uninstall key.
  PRODUCT_ID        "KestromOverlay"
  EXE_NAME          "kestrom_overlay.exe"
  SETUP_EXE_NAME    "KestromOverlay_Setup.exe"
  UNINSTALLER_NAME  "unins000.exe"
  APP_USER_MODEL_ID "KestromOverlay.DesktopApp"
  GUARD_MUTEX       "Local\\KestromOverlay_SingleInstance_Mutex_v1"
  # The tray window by which a second start or the setup program finds the running copy.
  TRAY_CLASS        "KestromTrayHostClass_v1"
  TRAY_TITLE        "KestromTrayHost_SingleInstance_v1"
  OVERLAY_CLASS     "DRAVEL_Overlay_Class"
  SETTINGS_CLASS    "KestromSettingsWindow"
  # What an update leaves in the install folder: the replaced copy and the downloaded ones.
  OLD_EXE_NAME      "KestromOverlay_old.bak"
  UPDATE_EXE_PREFIX "KestromOverlay_update_"
)

set(_kestrom_names_cpp "")
set(_kestrom_names_nsis "")
list(LENGTH KESTROM_PROGRAM_NAMES _kestrom_names_len)
math(EXPR _kestrom_names_last "${_kestrom_names_len} - 1")
foreach(_i RANGE 0 ${_kestrom_names_last} 2)
  math(EXPR _j "${_i} + 1")
  list(GET KESTROM_PROGRAM_NAMES ${_i} _key)
  list(GET KESTROM_PROGRAM_NAMES ${_j} _value)
  # Plain printable ASCII only: the same bytes in C++, UTF-16, NSIS and the registry.
  if(NOT _value MATCHES "^[ -~]+$" OR _value MATCHES "[\"$]")
    message(FATAL_ERROR "program name ${_key} must be printable ASCII without quotes or $: ${_value}")
  endif()
  set(KESTROM_NAME_${_key} "${_value}")
  # PRODUCT_NAME -> kProductName
  string(TOLOWER "${_key}" _lower)
  string(REPLACE "_" ";" _parts "${_lower}")
  set(_cpp "k")
  foreach(_part IN LISTS _parts)
    string(SUBSTRING "${_part}" 0 1 _head)
    string(SUBSTRING "${_part}" 1 -1 _tail)
    string(TOUPPER "${_head}" _head)
    string(APPEND _cpp "${_head}${_tail}")
  endforeach()
  string(REPLACE "\\" "\\\\" _escaped "${_value}")
  string(APPEND _kestrom_names_cpp "inline constexpr std::string_view ${_cpp} = \"${_escaped}\";\n")
  string(APPEND _kestrom_names_cpp "inline constexpr std::wstring_view ${_cpp}W = L\"${_escaped}\";\n")
  string(APPEND _kestrom_names_nsis "!define ${_key} \"${_value}\"\n")
endforeach()

set(KESTROM_PROGRAM_NAMES_CPP "${_kestrom_names_cpp}")
set(KESTROM_PROGRAM_NAMES_NSIS "${_kestrom_names_nsis}")
configure_file("${CMAKE_CURRENT_LIST_DIR}/templates/program_names.h.in"
               "${PROJECT_BINARY_DIR}/generated/kestrom/program_names.h" @ONLY)
set(KESTROM_PROGRAM_NAMES_NSH "${PROJECT_BINARY_DIR}/generated/packaging/program_names.nsh")
configure_file("${CMAKE_CURRENT_LIST_DIR}/templates/program_names.nsh.in" "${KESTROM_PROGRAM_NAMES_NSH}" @ONLY)
