# The licence, read once from LICENSE at the top of the sources, so that the
# version resources, the packages and LICENSE itself cannot disagree:
#   KARVELINT_LICENSE_FILE       the file, installed with the library
#   KARVELINT_LICENSE_NAME       its first line ("MIT License")
#   KARVELINT_COPYRIGHT          its copyright line
#   KARVELINT_COPYRIGHT_HOLDER   who holds the copyright
set(KARVELINT_LICENSE_FILE ${PROJECT_SOURCE_DIR}/LICENSE)
file(STRINGS ${KARVELINT_LICENSE_FILE} _karvelint_license_lines LIMIT_COUNT 3)
list(GET _karvelint_license_lines 0 KARVELINT_LICENSE_NAME)
file(STRINGS ${KARVELINT_LICENSE_FILE} KARVELINT_COPYRIGHT REGEX "^Copyright " LIMIT_COUNT 1)
if(NOT KARVELINT_LICENSE_NAME MATCHES "License$"
   OR NOT KARVELINT_COPYRIGHT MATCHES "^Copyright \\(c\\) [0-9]+(-[0-9]+)? (.+)$")
  message(FATAL_ERROR "${KARVELINT_LICENSE_FILE} does not start with a licence name and a "
    "'Copyright (c) <year> <holder>' line")
endif()
set(KARVELINT_COPYRIGHT_HOLDER "${CMAKE_MATCH_2}")
