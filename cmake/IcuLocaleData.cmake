# The Windows build links ICU without its data. What meibo needs of it (the Japanese eras'
# names and dates, and NFKC, by which names are compared) is cut from the build machine's ICU data of the same version into a file that
# goes beside every program that reads it: meibo.exe and the test programs.
string(REGEX MATCH "^[0-9]+" MEIBO_ICU_MAJOR "${ICU_VERSION}")
set(MEIBO_ICU_DATA_NAME "icudt${MEIBO_ICU_MAJOR}l.dat")
set(MEIBO_ICU_DATA "${PROJECT_BINARY_DIR}/${MEIBO_ICU_DATA_NAME}")
add_custom_command(
  OUTPUT "${MEIBO_ICU_DATA}" "${PROJECT_BINARY_DIR}/tests/${MEIBO_ICU_DATA_NAME}"
  COMMAND bash "${PROJECT_SOURCE_DIR}/cmake/make_icu_data.sh" "${MEIBO_ICU_MAJOR}" "${MEIBO_ICU_DATA}"
          root.res pool.res res_index.res supplementalData.res ja.res ja_JP.res nfkc.nrm
  COMMAND ${CMAKE_COMMAND} -E make_directory "${PROJECT_BINARY_DIR}/tests"
  COMMAND ${CMAKE_COMMAND} -E copy "${MEIBO_ICU_DATA}" "${PROJECT_BINARY_DIR}/tests/${MEIBO_ICU_DATA_NAME}"
  DEPENDS "${PROJECT_SOURCE_DIR}/cmake/make_icu_data.sh"
  VERBATIM)
add_custom_target(icu_locale_data ALL DEPENDS "${MEIBO_ICU_DATA}")
add_dependencies(meibo_xlsx icu_locale_data)
install(FILES "${MEIBO_ICU_DATA}" DESTINATION .)
