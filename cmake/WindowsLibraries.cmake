# The Windows build links ICU, expat and libzip statically (from the mingw-w64 toolchain's
# libraries): ICU's library names then start with "s", and what the shared libraries would bring
# along must be named here.
find_library(ICU_UC_LIBRARY_RELEASE NAMES sicuuc icuuc)
find_library(ICU_I18N_LIBRARY_RELEASE NAMES sicuin icuin)
find_library(ICU_DATA_LIBRARY_RELEASE NAMES sicudt icudt)
find_package(ICU REQUIRED COMPONENTS uc i18n data)
set_property(TARGET ICU::uc APPEND PROPERTY INTERFACE_LINK_LIBRARIES ICU::data)
set_property(TARGET ICU::uc APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS U_STATIC_IMPLEMENTATION)
set_property(TARGET ICU::i18n APPEND PROPERTY INTERFACE_LINK_LIBRARIES ICU::uc)
set_property(TARGET PkgConfig::EXPAT APPEND PROPERTY INTERFACE_COMPILE_DEFINITIONS XML_STATIC)
set_property(TARGET PkgConfig::LIBZIP APPEND PROPERTY INTERFACE_LINK_LIBRARIES bcrypt advapi32 ZLIB::ZLIB)
