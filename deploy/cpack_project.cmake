# Read by cpack as the packages are made: kelvaro-web carries the browser build that lies in
# KELVARO_WEB_SITE (the environment's, else the build's cached folder), and is not made without one.
if(DEFINED ENV{KELVARO_WEB_SITE} AND NOT "$ENV{KELVARO_WEB_SITE}" STREQUAL "")
  set(CPACK_KELVARO_WEB_SITE "$ENV{KELVARO_WEB_SITE}")
endif()
# The install step that copies the folder reads the same place from the environment.
set(ENV{KELVARO_WEB_SITE} "${CPACK_KELVARO_WEB_SITE}")
if(NOT EXISTS "${CPACK_KELVARO_WEB_SITE}/index.html")
  message(STATUS "kelvaro-web is not made: no browser build in ${CPACK_KELVARO_WEB_SITE} (scripts/build-web)")
  list(REMOVE_ITEM CPACK_COMPONENTS_ALL web)
endif()
