# The addresses the program contacts on the maker's web server must pass its own address
# rule (https, port 443, no user name, host KESTROM_WEB_DOMAIN or "www." + it): a build whose
# update or report address the rule would refuse cannot download its own updates or send
# its reports, so it does not configure. Also runs alone: cmake -D... -P CheckWebHosts.cmake
function(kestrom_check_web_address name url domain)
  string(TOLOWER "${domain}" domain)
  if(NOT url MATCHES "^https://([^/?#@:]+)(:443)?([/?#].*)?$")
    message(FATAL_ERROR "${name} (${url}) must be an https address on port 443 without a user name")
  endif()
  string(TOLOWER "${CMAKE_MATCH_1}" host)
  if(NOT host STREQUAL domain AND NOT host STREQUAL "www.${domain}")
    message(FATAL_ERROR "${name} (${url}) is not on the maker's web server: its host must be "
                        "${domain} or www.${domain} (KESTROM_WEB_DOMAIN)")
  endif()
endfunction()

if(CMAKE_SCRIPT_MODE_FILE)
  kestrom_check_web_address(KESTROM_UPDATE_URL "${KESTROM_UPDATE_URL}" "${KESTROM_WEB_DOMAIN}")
  kestrom_check_web_address(KESTROM_REPORT_URL "${KESTROM_REPORT_URL}" "${KESTROM_WEB_DOMAIN}")
endif()
