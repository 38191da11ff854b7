# fetch_source.cmake: kegkit_source_dir(PACKAGE VAR) sets VAR to the folder of
# Debian's source package PACKAGE unpacked in the build folder's deps/ (or
# in $KEGKIT_DEPS_DIR, which builds can share), running cmake/fetch_source.sh
# at configure time when it is not there yet.
function(kegkit_source_dir package var)
  if(DEFINED ENV{KEGKIT_DEPS_DIR})
    set(deps "$ENV{KEGKIT_DEPS_DIR}")
  else()
    set(deps "${CMAKE_BINARY_DIR}/deps")
  endif()
  execute_process(
    COMMAND ${CMAKE_COMMAND} -E env "KEGKIT_DEPS_DIR=${deps}" bash "${PROJECT_SOURCE_DIR}/cmake/fetch_source.sh" ${package}
    OUTPUT_VARIABLE dir
    RESULT_VARIABLE result
    OUTPUT_STRIP_TRAILING_WHITESPACE)
  if(NOT result EQUAL 0 OR NOT IS_DIRECTORY "${dir}")
    message(FATAL_ERROR "This build compiles ${package} from Debian's source package, and "
                        "'bash cmake/fetch_source.sh ${package}' could not fetch it; "
                        "or set ${var} to the unpacked source")
  endif()
  set(${var} "${dir}" PARENT_SCOPE)
endfunction()
