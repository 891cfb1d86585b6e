# Installation: the filter, the host interface headers, hostkit and its
# stand-in host libraries, the tool and its manual page; the CMake package,
# the pkg-config files and the Debian package (cpack -G DEB).
#
# Layout under the prefix (lib/ stands for CMAKE_INSTALL_LIBDIR):
#   bin/tiffjfif                      the tool
#   lib/libtiffjfif.so                the filter
#   lib/tiffjfif/host/lib{qzrut,qzrfut,vozere}.so   stand-in host libraries
#   lib/libhostkit.a                  the reference host library
#   include/tiffjfif/, include/hostkit/
#   lib/cmake/tiffjfif/, lib/pkgconfig/tiffjfif.pc, tiffjfif-hostkit.pc
#   share/man/man1/tiffjfif.1, share/doc/tiffjfif/
# Every RUNPATH is relative to $ORIGIN, so a copied or moved tree runs as is.
include(CMakePackageConfigHelpers)

set(TJ_INSTALL_CMAKEDIR ${CMAKE_INSTALL_LIBDIR}/cmake/tiffjfif)
set(TJ_INSTALL_PKGCONFIGDIR ${CMAKE_INSTALL_LIBDIR}/pkgconfig)

# ---- RUNPATHs ------------------------------------------------------------------
# Each binary gets one RUNPATH entry, the folder of the stand-in host libraries
# it links, relative to $ORIGIN; the host libraries themselves need none. The
# build tree has the installed layout (bin/, lib/, lib/tiffjfif/host/), so the
# same entry exists in both and the build uses the installed RUNPATHs as they
# are: no entry names a folder that is missing where the binary runs.
tj_relative_path(tj_rpath_filter "${CMAKE_INSTALL_LIBDIR}" "${TJ_INSTALL_HOSTLIBDIR}")
tj_relative_path(tj_rpath_tool "${CMAKE_INSTALL_BINDIR}" "${TJ_INSTALL_HOSTLIBDIR}")
if(IS_ABSOLUTE "${tj_rpath_filter}" OR IS_ABSOLUTE "${tj_rpath_tool}")
  # Absolute install folders: the installed binaries name them, the build
  # tree's its own folder (CMake rewrites the entry on install).
  set_target_properties(tiffjfif_filter PROPERTIES INSTALL_RPATH "${TJ_INSTALL_HOSTLIBDIR}"
    BUILD_RPATH "$ORIGIN/tiffjfif/host")
  set_target_properties(tiffjfif_cli PROPERTIES INSTALL_RPATH "${TJ_INSTALL_HOSTLIBDIR}"
    BUILD_RPATH "$ORIGIN/../${tj_build_libdir}/tiffjfif/host")
else()
  set_target_properties(tiffjfif_filter PROPERTIES INSTALL_RPATH "$ORIGIN/${tj_rpath_filter}")
  set_target_properties(tiffjfif_cli PROPERTIES INSTALL_RPATH "$ORIGIN/${tj_rpath_tool}")
  set_target_properties(tiffjfif_filter tiffjfif_cli PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
endif()
set_target_properties(qzrut qzrfut vozere PROPERTIES SKIP_BUILD_RPATH ON INSTALL_RPATH "")

# ---- Targets -------------------------------------------------------------------
install(TARGETS tiffjfif_headers hostkit EXPORT tiffjfifTargets
        ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Development)
install(TARGETS tiffjfif_filter EXPORT tiffjfifTargets
        LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} COMPONENT Runtime)
install(TARGETS qzrut qzrfut vozere EXPORT tiffjfifTargets
        LIBRARY DESTINATION ${TJ_INSTALL_HOSTLIBDIR} COMPONENT Runtime)
install(TARGETS tiffjfif_cli RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR} COMPONENT Runtime)

install(DIRECTORY ${PROJECT_SOURCE_DIR}/include/tiffjfif
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development
        FILES_MATCHING PATTERN "*.h")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/hostkit/include/hostkit
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR} COMPONENT Development
        FILES_MATCHING PATTERN "*.h")
# hostkit's headers use the short integer names of internal/tj_types.h. It
# goes under hostkit's own folder, where their quoted includes find it first,
# so that no top-level include folder of a general name is installed.
install(FILES ${PROJECT_SOURCE_DIR}/include/internal/tj_types.h
        DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/hostkit/internal COMPONENT Development)

# ---- Manual page and documents ----------------------------------------------------
install(FILES ${PROJECT_SOURCE_DIR}/docs/tiffjfif.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1
        COMPONENT Runtime)
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT Runtime)
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}
        COMPONENT Runtime FILES_MATCHING PATTERN "*.md")
install(DIRECTORY ${PROJECT_SOURCE_DIR}/examples/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/examples
        COMPONENT Development FILES_MATCHING PATTERN "*.c")

# ---- CMake package ---------------------------------------------------------------
install(EXPORT tiffjfifTargets NAMESPACE tiffjfif:: DESTINATION ${TJ_INSTALL_CMAKEDIR}
        COMPONENT Development)
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/tiffjfifConfig.cmake.in
  ${PROJECT_BINARY_DIR}/generated/tiffjfifConfig.cmake
  INSTALL_DESTINATION ${TJ_INSTALL_CMAKEDIR})
# 0.x releases make no promise across minor versions.
write_basic_package_version_file(${PROJECT_BINARY_DIR}/generated/tiffjfifConfigVersion.cmake
  COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/generated/tiffjfifConfig.cmake
              ${PROJECT_BINARY_DIR}/generated/tiffjfifConfigVersion.cmake
        DESTINATION ${TJ_INSTALL_CMAKEDIR} COMPONENT Development)

# ---- pkg-config ------------------------------------------------------------------
# The files find the prefix from their own folder, so a moved tree still works.
tj_relative_path(TJ_PC_PREFIX_FROM_PCDIR "${TJ_INSTALL_PKGCONFIGDIR}" "")
string(REGEX REPLACE "/$" "" TJ_PC_PREFIX_FROM_PCDIR "${TJ_PC_PREFIX_FROM_PCDIR}")
foreach(pc tiffjfif tiffjfif-hostkit)
  configure_file(${PROJECT_SOURCE_DIR}/cmake/${pc}.pc.in ${PROJECT_BINARY_DIR}/generated/${pc}.pc
                 @ONLY)
  install(FILES ${PROJECT_BINARY_DIR}/generated/${pc}.pc DESTINATION ${TJ_INSTALL_PKGCONFIGDIR}
          COMPONENT Development)
endforeach()

# ---- Debian package ----------------------------------------------------------------
set(CPACK_PACKAGE_NAME tiffjfif)
set(CPACK_PACKAGE_VENDOR "tiffjfif developers")
set(CPACK_PACKAGE_CONTACT "tiffjfif developers <tiffjfif@localhost>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "TIFF and JPEG/JFIF reading filter, reference host and tool")
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION
    "libtiffjfif.so is the image-reading filter a document-conversion host loads
to read TIFF and JPEG/JFIF files: it delivers every page as a bitmap section
and reports the files' metadata as document properties. The package also
holds the host interface headers, hostkit (the reference host library, with
its stand-in host libraries under lib/tiffjfif/host), its CMake package and
pkg-config files, and the tiffjfif command-line tool.")
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION graphics)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded when first needed, so the dependency scan does not see them: libpng
# (PNG output), expat (XMP packets), libexif (known tag names).
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libpng16-16, libexpat1, libexif12")
set(CPACK_STRIP_FILES ON)
include(CPack)
