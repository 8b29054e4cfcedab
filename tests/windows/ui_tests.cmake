# The UI tests of the Windows build, included by tests/CMakeLists.txt. Cross-built on Linux, they
# run under Wine in a real window (Qt's "windows" platform) on an X server of their own, in a Wine
# prefix kept in the build folder. Left out on Windows, in their sources: the tests that start
# LibreOffice, fill the disk through the file-size limit, remove the working directory or replace
# the POSIX calls a save makes.

# Paths of the Linux machine that cross-builds are seen through Wine's Z: drive.
if(CMAKE_HOST_UNIX)
  set(MEIBO_HOST_DRIVE "Z:")
endif()

# The smoke test starts the real program.
target_compile_definitions(ui_tests PRIVATE MEIBO_BINARY="${MEIBO_HOST_DRIVE}$<TARGET_FILE:meibo>")

# One test runs them all: a start of Wine for each of them would cost more than the tests. The
# prefix is theirs alone, as its settings are and as the X server it ends with them is.
add_test(NAME ui.windows
         COMMAND bash ${CMAKE_CURRENT_SOURCE_DIR}/windows/wine_env.sh ${PROJECT_BINARY_DIR}/wine-prefix-ui
                 $<TARGET_FILE:ui_tests> --gtest_output=xml:${MEIBO_HOST_DRIVE}${CMAKE_CURRENT_BINARY_DIR}/ui_tests.xml)
set_tests_properties(ui.windows PROPERTIES TIMEOUT 600)

# A register of one record, for driving the real program from outside (scripts/screenshot-windows.sh).
add_executable(make_register support/make_register.cpp)
target_link_libraries(make_register PRIVATE meibo_store)
