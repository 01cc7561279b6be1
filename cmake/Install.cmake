# cmake --install: the library's public headers under include/tavoexif
# (keeping the platform/ and exif/ folders, so "#include "exif/Tavo.Exif.h""
# works), the static and the shared library, the CMake package TavoExif
# (targets TavoExif::tavoexif, static, and TavoExif::tavoexif_shared), the
# pkg-config files tavoexif.pc (shared) and tavoexif-static.pc, and the executables
# (app/ installs those).
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

set(TAVO_CMAKE_PACKAGE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/TavoExif)

# The public surface: Tavo.Exif.h and every header it includes, the platform
# headers among them. The library's internals (the stream helpers, the TIFF
# directory rewriter, the helpers of the tag model) are not installed, so no
# public header may include them; scripts/test-install compiles every
# installed header against the install alone.
set(TAVO_PUBLIC_HEADERS
  exif/Tavo.Exif.h
  exif/Tavo.Exif.BaseUtils.h
  exif/Tavo.Exif.BaseUtils.Adobe.h
  exif/Tavo.Exif.BaseUtils.Blocks.h
  exif/Tavo.Exif.BaseUtils.JPEG.h
  exif/Tavo.Exif.BaseUtils.JPEGWalker.h
  exif/Tavo.Exif.BaseUtils.MPF.h
  exif/Tavo.Exif.ByteView.h
  exif/Tavo.Exif.Consts.h
  exif/Tavo.Exif.ContainerSave.h
  exif/Tavo.Exif.Containers.h
  exif/Tavo.Exif.Data.h
  exif/Tavo.Exif.HeadSegments.h
  exif/Tavo.Exif.IPTC.h
  exif/Tavo.Exif.IPTC.Names.h
  exif/Tavo.Exif.JPEGImage.h
  exif/Tavo.Exif.MakerNoteTags.h
  exif/Tavo.Exif.MakerNotes.h
  exif/Tavo.Exif.TagIDs.h
  exif/Tavo.Exif.TagNames.h
  exif/Tavo.Exif.TagTable.h
  exif/Tavo.Exif.Tags.h
  exif/Tavo.Exif.TiffUtils.h
  exif/Tavo.Exif.Values.h
  exif/Tavo.Exif.XMPExtension.h
  exif/Tavo.Exif.XMPUtils.h
  platform/Classes.h
  platform/Digest.h
  platform/Export.h
  platform/Graphics.h
  platform/Jpeg.h
  platform/LargeBlocks.h
  platform/SafeSave.h
  platform/Streams.h
  platform/SysUtils.h
  platform/Text.h
  platform/XmlDom.h)
foreach(TAVO_HEADER IN LISTS TAVO_PUBLIC_HEADERS)
  get_filename_component(TAVO_HEADER_DIR ${TAVO_HEADER} DIRECTORY)
  install(FILES ${PROJECT_SOURCE_DIR}/${TAVO_HEADER}
    DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/tavoexif/${TAVO_HEADER_DIR})
endforeach()
install(TARGETS tavoexif tavoexif_shared EXPORT TavoExifTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR})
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
# "-ltavoexif" links the shared library wherever both are installed, so the
# static one has its own file naming the archive.
configure_file(${PROJECT_SOURCE_DIR}/cmake/tavoexif.pc.in ${PROJECT_BINARY_DIR}/tavoexif.pc @ONLY)
configure_file(${PROJECT_SOURCE_DIR}/cmake/tavoexif-static.pc.in ${PROJECT_BINARY_DIR}/tavoexif-static.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/tavoexif.pc ${PROJECT_BINARY_DIR}/tavoexif-static.pc
  DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig)
