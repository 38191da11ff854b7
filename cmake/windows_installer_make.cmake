# windows_installer_make.cmake (cmake -P): puts the page beside the installed
# files in STAGE, lists every file for the installer to install and its
# uninstaller to delete, and runs MAKENSIS on SCRIPT (see
# windows_installer.cmake).
if(NOT MAKENSIS)
  message(FATAL_ERROR "makensis not found: install NSIS (apt-get install nsis, or ./setup.sh --ci)")
endif()
if(NOT EXISTS "${SITE}/index.html")
  message(FATAL_ERROR "the page is not built: no ${SITE}/index.html (cmake --preset web && cmake --build --preset web)")
endif()
file(COPY "${SITE}/" DESTINATION "${STAGE}/page")

# NSIS reads "$" as the start of a variable: "$$" is a dollar sign.
function(nsis_escape out text)
  string(REPLACE "$" "$$" text "${text}")
  set(${out} "${text}" PARENT_SCOPE)
endfunction()

file(GLOB_RECURSE _files LIST_DIRECTORIES false RELATIVE "${STAGE}" "${STAGE}/*")
list(SORT _files)
set(_install "")
set(_uninstall "")
set(_dirs "")
set(_current_dir "-")
foreach(_file IN LISTS _files)
  if(_file MATCHES "[\\\"]")
    message(FATAL_ERROR "an installed file with a quote or backslash in its name: ${_file}")
  endif()
  get_filename_component(_dir "${_file}" DIRECTORY)
  string(REPLACE "/" "\\" _windows "${_file}")
  string(REPLACE "/" "\\" _windows_dir "${_dir}")
  nsis_escape(_windows "${_windows}")
  nsis_escape(_windows_dir "${_windows_dir}")
  if(NOT _dir STREQUAL _current_dir)
    set(_current_dir "${_dir}")
    if(_dir STREQUAL "")
      string(APPEND _install "SetOutPath \"$INSTDIR\"\n")
    else()
      string(APPEND _install "SetOutPath \"$INSTDIR\\${_windows_dir}\"\n")
      list(APPEND _dirs "${_windows_dir}")
    endif()
  endif()
  nsis_escape(_source "${STAGE}/${_file}")
  string(APPEND _install "File \"${_source}\"\n")
  string(APPEND _uninstall "Delete \"$INSTDIR\\${_windows}\"\n")
endforeach()
# Folders deepest first, each only when it is empty: a file that the user
# put there stays, and so does its folder.
list(REMOVE_DUPLICATES _dirs)
list(SORT _dirs)
list(REVERSE _dirs)
foreach(_dir IN LISTS _dirs)
  string(APPEND _uninstall "RMDir \"$INSTDIR\\${_dir}\"\n")
endforeach()
set(_lists "${STAGE}/../lists")
file(MAKE_DIRECTORY "${_lists}")
file(WRITE "${_lists}/install_files.nsh" "${_install}")
file(WRITE "${_lists}/uninstall_files.nsh" "${_uninstall}")

execute_process(
  COMMAND "${MAKENSIS}" -V2 -WX -INPUTCHARSET UTF8 "-DVERSION=${VERSION}" "-DVERSION4=${VERSION4}"
          "-DARCH=${ARCH}" "-DPUBLISHER=${PUBLISHER}" "-DCOPYRIGHT=${COPYRIGHT}" "-DLISTS=${_lists}"
          "-DOUTFILE=${OUT}.part" "${SCRIPT}"
  RESULT_VARIABLE _status)
if(NOT _status EQUAL 0)
  file(REMOVE "${OUT}.part")
  message(FATAL_ERROR "makensis failed")
endif()
file(RENAME "${OUT}.part" "${OUT}")
