# cmake --install: the library's headers under include/tavoexif (keeping the
# platform/ and exif/ folders, so "#include "exif/Tavo.Exif.h"" works), the
# static library, the CMake package TavoExif (target TavoExif::tavoexif), the
# pkg-config file tavoexif.pc, and the executables (app/ installs those).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TAVO_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TavoExif)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/platform ${PROJECT_SOURCE_DIR}/exif
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tavoexif
  FILES_MATCHING PATTERN "*.h")
install(TARGETS tavoexif EXPORT TavoExifTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR})
install(EXPORT TavoExifTargets NAMESPACE TavoExif:: DESTINATION ${TAVO_CMAKE_PACKAGE_DIR})

configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/TavoExifConfig.cmake.in
  ${PROJECT_BINARY_DIR}/TavoExifConfig.cmake
  INSTALL_DESTINATION ${TAVO_CMAKE_PACKAGE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/TavoExifConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/TavoExifConfig.cmake ${PROJECT_BINARY_DIR}/TavoExifConfigVersion.cmake
  DESTINATION ${TAVO_CMAKE_PACKAGE_DIR})

# tavoexif.pc finds the prefix from its own folder, so the installed tree may
# be moved or installed elsewhere with cmake --install --prefix.
if(IS_ABSOLUTE "${CMAKE_INSTALL_LIBDIR}")
  set(TAVO_PC_PREFIX "${CMAKE_INSTALL_PREFIX}")
else()
  file(RELATIVE_PATH TAVO_PC_UP "/prefix/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/prefix")
  string(REGEX REPLACE "/$" "" TAVO_PC_UP "${TAVO_PC_UP}")
  set(TAVO_PC_PREFIX "\${pcfiledir}/${TAVO_PC_UP}")
endif()
configure_file(${PROJECT_SOURCE_DIR}/cmake/tavoexif.pc.in ${PROJECT_BINARY_DIR}/tavoexif.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tavoexif.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
