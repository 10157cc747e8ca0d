# What `cmake --install` puts under the prefix:
#   bin/kalmeno                      the command (run path $ORIGIN/../lib)
#   lib/libkaplatform.so.*, libkahost.so.*, libkalmeno.so.*
#   lib/libkahostdata.so.*           the host's data module, loaded beside libkahost
#   lib/libkahosttools.so.*          the host's tool module, loaded beside libkahost
#   include/kalmeno/...              the public headers: the runtime (platform/), the
#                                    host contract (framework/) and the library's
#                                    interfaces (interfaces/), in their source
#                                    layout, and kalmeno/version.h
#   lib/cmake/kalmeno/               find_package(kalmeno): kalmeno::platform,
#                                    kalmeno::host, kalmeno::module, kalmeno::command
#   lib/pkgconfig/kalmeno.pc
#   share/man/man1/kalmeno.1
#   share/doc/kalmeno/               README.md and docs/*.md
#   share/bash-completion/completions/kalmeno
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
# The tool module likewise.
install(TARGETS kahosttools LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR} NAMELINK_SKIP)
install(TARGETS kalmeno_cli EXPORT kalmenoTargets RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
ka_install_run_path(kalmeno_cli ${CMAKE_INSTALL_BINDIR} "\$ORIGIN")

# The public headers, named one by one: what a host includes to drive the
# library. The runtime's internals (platform/internal.h), the host stand-in's
# own headers and the library's private folders stay out.
set(KA_PUBLIC_HEADERS_platform
  bstr.h categories.h com.h creation.h errorinfo.h number_rule.h object.h registry.h resources.h stream.h variant.h)
set(KA_PUBLIC_HEADERS_framework
  cost_factor_services.h data_module_services.h data_services.h gp_bases.h gp_stream.h gp_xml.h host_clsids.h
  host_composite.h host_dataset_services.h host_feature_source.h host_framework.h host_layers.h host_model_clsids.h
  host_parameter.h host_spatial.h host_surface_clsids.h host_tables.h legacy_documents.h model_services.h
  neighborhood_services.h raster_services.h remap_services.h search_services.h time_services.h)
set(KA_PUBLIC_HEADERS_interfaces
  ka_expressions.h ka_fuzzy_cost.h ka_import.h ka_raster_tables.h ka_remap.h ka_simple.h ka_surface.h
  ka_surface_models.h ka_table_values.h ka_tables.h ka_utility.h ka_weighted_overlay.h kalmeno_ids.h
  object_interfaces.h)
foreach(dir platform framework interfaces)
  list(TRANSFORM KA_PUBLIC_HEADERS_${dir} PREPEND ${PROJECT_SOURCE_DIR}/${dir}/)
  install(FILES ${KA_PUBLIC_HEADERS_${dir}} DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kalmeno/${dir} COMPONENT Development)
endforeach()
install(FILES ${PROJECT_BINARY_DIR}/generated/kalmeno/version.h
  DESTINATION ${CMAKE_INSTALL_INCLUDEDIR}/kalmeno/kalmeno COMPONENT Development)

install(EXPORT kalmenoTargets NAMESPACE kalmeno:: DESTINATION ${KA_CMAKE_DIR} COMPONENT Development)
# The module's file as hosts name it, in the CMake package and in
# pkg-config alike: its soname, which the installed tree keeps at run time.
set(KA_MODULE_FILE "${CMAKE_SHARED_LIBRARY_PREFIX}kalmeno${CMAKE_SHARED_LIBRARY_SUFFIX}.${KA_SOVERSION}")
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

install(FILES ${CMAKE_BINARY_DIR}/completion/kalmeno DESTINATION ${CMAKE_INSTALL_DATADIR}/bash-completion/completions)

# The documentation the manual page points to: docs/ and the README.
install(DIRECTORY ${PROJECT_SOURCE_DIR}/docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR} FILES_MATCHING PATTERN "*.md")
install(FILES ${PROJECT_SOURCE_DIR}/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
