# `cmake --install` puts the program in bin, the libraries and their
# headers beside it, and a CMake package, so that another project can write
#   find_package(vandrel REQUIRED)
#   target_link_libraries(app PRIVATE vandrel::random)   # or ::platform, ::simulation, ::files, ::analysis
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

install(TARGETS vandrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(TARGETS vandrel_platform vandrel_random vandrel_simulation vandrel_files vandrel_analysis
  EXPORT vandrelTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
foreach(room platform random simulation files analysis)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${room}/include/vandrel DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endforeach()

set(VANDREL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vandrel)
install(EXPORT vandrelTargets NAMESPACE vandrel:: DESTINATION ${VANDREL_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/install/vandrelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vandrelConfig.cmake INSTALL_DESTINATION ${VANDREL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vandrelConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vandrelConfig.cmake ${PROJECT_BINARY_DIR}/vandrelConfigVersion.cmake
  DESTINATION ${VANDREL_CMAKE_DIR})
