# windows_installer.cmake: the Windows installer, made on Linux with NSIS's
# makensis (packaging/windows/installer.nsi):
#   cmake --build build-win64 --target installer   # kegkit-1.0-windows-x86_64-setup.exe
# It holds what `cmake --install` puts in the zip (the programs, the READMEs,
# the notices) and the page, the web build's site (KEGKIT_WEB_SITE, by
# default build-web/site of this source tree: cmake --preset web && cmake
# --build --preset web). Not part of the default build.
# Also the test helper as_explorer.exe (tests/windows/as_explorer.cpp),
# which opens files as Explorer does, for tests/windows_installer_test.sh.
find_program(KEGKIT_MAKENSIS makensis)
set(KEGKIT_WEB_SITE ${PROJECT_SOURCE_DIR}/build-web/site CACHE PATH "The page's site (build-web/site) for the installer")

string(REPLACE "," "." _version4 "${KEGKIT_RC_VERSION}")  # 1.0.0.0, from windows_resources.cmake
set(_setup ${CMAKE_BINARY_DIR}/kegkit-${PROJECT_VERSION}-windows-${CMAKE_SYSTEM_PROCESSOR}-setup.exe)
set(_stage ${CMAKE_BINARY_DIR}/installer/stage)
add_custom_target(installer
  COMMAND ${CMAKE_COMMAND} -E rm -rf ${_stage}
  COMMAND ${CMAKE_COMMAND} --install ${CMAKE_BINARY_DIR} --prefix ${_stage}
  COMMAND ${CMAKE_COMMAND} -DSTAGE=${_stage} -DSITE=${KEGKIT_WEB_SITE} -DMAKENSIS=${KEGKIT_MAKENSIS}
          -DSCRIPT=${PROJECT_SOURCE_DIR}/packaging/windows/installer.nsi -DOUT=${_setup}
          -DVERSION=${PROJECT_VERSION} -DVERSION4=${_version4} -DARCH=${CMAKE_SYSTEM_PROCESSOR}
          -DPUBLISHER=${KEGKIT_PUBLISHER} -DCOPYRIGHT=${KEGKIT_COPYRIGHT}
          -P ${PROJECT_SOURCE_DIR}/cmake/windows_installer_make.cmake
  DEPENDS ${KEGKIT_PROGRAMS}
  BYPRODUCTS ${_setup}
  COMMENT "Windows installer: ${_setup}"
  VERBATIM)

if(KEGKIT_TESTS)
  add_executable(as_explorer ${PROJECT_SOURCE_DIR}/tests/windows/as_explorer.cpp)
  target_link_libraries(as_explorer PRIVATE shlwapi ole32 uuid version)
  target_link_options(as_explorer PRIVATE -municode)
  set_target_properties(as_explorer PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${CMAKE_BINARY_DIR}/tests)
endif()
