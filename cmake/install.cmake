# What `cmake --install` puts under the prefix:
#   bin/kalmeno                      the command (run path $ORIGIN/../lib)
#   lib/libkaplatform.so.*, libkahost.so.*, libkalmeno.so.*
#   lib/libkahostdata.so.*           the host's data module, loaded beside libkahost
#   include/kalmeno/...              platform/, framework/ and frame/ headers,
#                                    in their source layout, and kalmeno/version.h
#   lib/cmake/kalmeno/               find_package(kalmeno): kalmeno::platform,
#                                    kalmeno::host, kalmeno::module, kalmeno::command
#   lib/pkgconfig/kalmeno.pc
#   share/man/man1/kalmeno.1
include(CMakePackageConfigHelpers)

set(KA_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/kalmeno)

set_target_properties(kaplatform PROPERTIES EXPORT_NAME platform)
set_target_properties(kahost PROPERTIES EXPORT_NAME host)
set_target_properties(kalmeno PROPERTIES EXPORT_NAME module)
set_target_properties(kalmeno_cli PROPERTIES EXPORT_NAME command)

install(TARGETS kaplatform kahost kalmeno EXPORT kalmenoTargets
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_COMPONENT Development)
# The data module is loaded by its soname from libkahost's folder, never
# linked: no development link, not part of the exported targets.
install(TARGETS kahostdata LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
install(TARGETS kalmeno_cli EXPORT kalmenoTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})

# Headers are copied at install time in their source layout, so a header
# added to one of these folders is installed without a list to keep.
# framework/value_skeleton.h stands on frame/unknown.h, hence frame/.
install(DIRECTORY platform framework frame DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kalmeno
  COMPONENT Development FILES_MATCHING PATTERN "*.h")
install(FILES ${PROJECT_BINARY_DIR}/generated/kalmeno/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kalmeno/kalmeno COMPONENT Development)

install(EXPORT kalmenoTargets NAMESPACE kalmeno:: DESTINATION ${KA_CMAKE_DIR} COMPONENT Development)
configure_package_config_file(cmake/kalmenoConfig.cmake.in ${PROJECT_BINARY_DIR}/kalmenoConfig.cmake
  INSTALL_DESTINATION ${KA_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/kalmenoConfigVersion.cmake
  VERSION ${PROJECT_VERSION} COMPATIBILITY SameMinorVersion)
install(FILES ${PROJECT_BINARY_DIR}/kalmenoConfig.cmake ${PROJECT_BINARY_DIR}/kalmenoConfigVersion.cmake
  DESTINATION ${KA_CMAKE_DIR} COMPONENT Development)

# pkg-config: the host stand-in and the runtime to link; the module is
# loaded by path, given as the variable `module`. The prefix is found from
# the file's own place, so an installed tree may be moved.
file(RELATIVE_PATH KA_PC_TO_PREFIX "/${CMAKE_INSTALL_LIBDIR}/pkgconfig" "/")
string(REGEX REPLACE "/$" "" KA_PC_TO_PREFIX "${KA_PC_TO_PREFIX}")
configure_file(cmake/kalmeno.pc.in ${PROJECT_BINARY_DIR}/kalmeno.pc @ONLY)
install(FILES ${PROJECT_BINARY_DIR}/kalmeno.pc DESTINATION ${CMAKE_INSTALL_LIBDIR}/pkgconfig COMPONENT Development)

install(FILES ${CMAKE_BINARY_DIR}/man/kalmeno.1 DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
