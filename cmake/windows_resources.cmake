# windows_resources.cmake: a version resource in each Windows program, so
# that Explorer's Properties name the product, its version and publisher
# (packaging/windows/version.rc.in). The version is the project's.
enable_language(RC)
set(KEGKIT_PUBLISHER "kegkit developers")
set(KEGKIT_COPYRIGHT "Copyright 2026 the kegkit developers")
# FILEVERSION wants four numbers: 1.0 is 1,0,0,0.
set(KEGKIT_RC_VERSION "${PROJECT_VERSION_MAJOR},${PROJECT_VERSION_MINOR}")
foreach(_part IN ITEMS PATCH TWEAK)
  if("${PROJECT_VERSION_${_part}}" STREQUAL "")
    string(APPEND KEGKIT_RC_VERSION ",0")
  else()
    string(APPEND KEGKIT_RC_VERSION ",${PROJECT_VERSION_${_part}}")
  endif()
endforeach()

set(_kegkit_descriptions
  "kegkit=kegkit: extract, merge and repack the pictures of .cgf archives"
  "kegsplit-2.11=kegsplit 2.11: unpack a .cgf picture archive of revision 2.11"
  "kegsplit-2.12=kegsplit 2.12: unpack a .cgf picture archive of revision 2.12"
  "kegsplit-2.13=kegsplit 2.13: unpack a .cgf picture archive of revision 2.13"
  "palimp=palimp: merge the event pictures of an event table")
foreach(_entry IN LISTS _kegkit_descriptions)
  string(REGEX MATCH "^[^=]+" KEGKIT_RC_NAME "${_entry}")
  string(REGEX REPLACE "^[^=]+=" "" KEGKIT_RC_DESCRIPTION "${_entry}")
  if(NOT KEGKIT_RC_NAME IN_LIST KEGKIT_PROGRAMS)
    message(FATAL_ERROR "windows_resources.cmake: ${KEGKIT_RC_NAME} is not one of the programs (${KEGKIT_PROGRAMS})")
  endif()
  set(_rc ${CMAKE_BINARY_DIR}/resources/${KEGKIT_RC_NAME}.rc)
  configure_file(${PROJECT_SOURCE_DIR}/packaging/windows/version.rc.in ${_rc} @ONLY)
  target_sources(${KEGKIT_RC_NAME} PRIVATE ${_rc})
endforeach()
list(LENGTH _kegkit_descriptions _described)
list(LENGTH KEGKIT_PROGRAMS _programs)
if(NOT _described EQUAL _programs)
  message(FATAL_ERROR "windows_resources.cmake: a program without a description (${KEGKIT_PROGRAMS})")
endif()
