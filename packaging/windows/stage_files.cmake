# Lists the files that `cmake --install` put into STAGE for the installer script, as NSIS macros
# written to OUTPUT: INSTALL_FILES packs each file into its folder under $INSTDIR, UNINSTALL_FILES
# deletes each of them and then their folders (only once empty), and STAGE_SIZE_KIB is their size.
# Sorted, so that the same files give the same script.
file(GLOB_RECURSE files LIST_DIRECTORIES false RELATIVE "${STAGE}" "${STAGE}/*")
list(SORT files)
if(NOT files)
  message(FATAL_ERROR "Nothing was installed into ${STAGE}")
endif()

set(install_lines "")
set(uninstall_lines "")
set(folders "")
set(size_bytes 0)
set(current_folder "")
foreach(file IN LISTS files)
  get_filename_component(folder "${file}" DIRECTORY)
  string(REPLACE "/" "\\" windows_file "${file}")
  if(NOT folder STREQUAL current_folder)
    string(REPLACE "/" "\\" windows_folder "${folder}")
    if(folder STREQUAL "")
      string(APPEND install_lines "  SetOutPath \"$INSTDIR\"\n")
    else()
      string(APPEND install_lines "  SetOutPath \"$INSTDIR\\${windows_folder}\"\n")
      # The folder and each folder it is in, as each must go once empty.
      set(parent "${folder}")
      while(NOT parent STREQUAL "")
        string(REPLACE "/" "\\" windows_parent "${parent}")
        list(APPEND folders "${windows_parent}")
        get_filename_component(parent "${parent}" DIRECTORY)
      endwhile()
    endif()
    set(current_folder "${folder}")
  endif()
  string(APPEND install_lines "  File \"${STAGE}/${file}\"\n")
  string(APPEND uninstall_lines "  Delete \"$INSTDIR\\${windows_file}\"\n")
  file(SIZE "${STAGE}/${file}" size)
  math(EXPR size_bytes "${size_bytes} + ${size}")
endforeach()
# Deepest folders first, so that each is empty when its turn comes.
list(REMOVE_DUPLICATES folders)
list(SORT folders ORDER DESCENDING)
foreach(folder IN LISTS folders)
  string(APPEND uninstall_lines "  RMDir \"$INSTDIR\\${folder}\"\n")
endforeach()
math(EXPR size_kib "(${size_bytes} + 1023) / 1024")

file(WRITE "${OUTPUT}.new"
  "!define STAGE_SIZE_KIB ${size_kib}\n"
  "!macro INSTALL_FILES\n${install_lines}!macroend\n"
  "!macro UNINSTALL_FILES\n${uninstall_lines}!macroend\n")
file(COPY_FILE "${OUTPUT}.new" "${OUTPUT}" ONLY_IF_DIFFERENT)
file(REMOVE "${OUTPUT}.new")
