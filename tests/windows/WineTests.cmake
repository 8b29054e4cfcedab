# Test programs built for Windows run under Wine, in a Wine prefix of the build's own that
# scripts/test-windows.sh makes (wine_prefix of tests/windows/wine_env.sh) before the tests run,
# finding the toolchain's DLLs.
set(MEIBO_WINEPREFIX "${PROJECT_BINARY_DIR}/wine-prefix" CACHE PATH "The Wine prefix the Windows tests run in")
execute_process(COMMAND ${CMAKE_CXX_COMPILER} -print-file-name=libstdc++-6.dll
                OUTPUT_VARIABLE MEIBO_LIBSTDCXX_DLL OUTPUT_STRIP_TRAILING_WHITESPACE)
get_filename_component(MEIBO_LIBSTDCXX_DIR "${MEIBO_LIBSTDCXX_DLL}" DIRECTORY)
# Wine reads the folders as Windows paths (drive Z: is /) separated by semicolons, which a test's
# environment list must carry escaped.
set(MEIBO_WINE_DLL_DIRS "")
foreach(dir "${MEIBO_LIBSTDCXX_DIR}" /usr/x86_64-w64-mingw32/lib /opt/mw/qt6-win64/bin)
  string(REPLACE "/" "\\" dir "Z:${dir}")
  string(APPEND MEIBO_WINE_DLL_DIRS "${dir}\\;")
endforeach()
set(MEIBO_WINE_ENVIRONMENT
    "WINEPREFIX=${MEIBO_WINEPREFIX}"
    "WINEDEBUG=-all"
    "WINEDLLOVERRIDES=mscoree,mshtml="
    "WINEPATH=${MEIBO_WINE_DLL_DIRS}")

# One test running the whole of `target` under Wine (through CMAKE_CROSSCOMPILING_EMULATOR).
function(add_wine_test name target)
  add_test(NAME ${name} COMMAND ${target} ${ARGN})
  set_tests_properties(${name} PROPERTIES ENVIRONMENT "${MEIBO_WINE_ENVIRONMENT}" TIMEOUT 900)
endfunction()
