# `cmake --install` puts the program in bin, the libraries and their
# headers beside it, and a CMake package, so that another project can write
#   find_package(vandrel REQUIRED)
#   target_link_libraries(app PRIVATE vandrel::random)   # or ::platform, ::simulation, ::files, ::analysis, ::run
include(GNUInstallDirs)
include(CMakePackageConfigHelpers)

if(TARGET vandrel)
  install(TARGETS vandrel RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
endif()
list(TRANSFORM VANDREL_LIBRARIES PREPEND vandrel_ OUTPUT_VARIABLE VANDREL_LIBRARY_TARGETS)
install(TARGETS ${VANDREL_LIBRARY_TARGETS}
  EXPORT vandrelTargets
  ARCHIVE DESTINATION ${CMAKE_INSTALL_LIBDIR}
  LIBRARY DESTINATION ${CMAKE_INSTALL_LIBDIR}
  RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR}
  INCLUDES DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
foreach(library IN LISTS VANDREL_LIBRARIES)
  install(DIRECTORY ${PROJECT_SOURCE_DIR}/${library}/include/vandrel DESTINATION ${CMAKE_INSTALL_INCLUDEDIR})
endforeach()

set(VANDREL_CMAKE_DIR ${CMAKE_INSTALL_LIBDIR}/cmake/vandrel)
install(EXPORT vandrelTargets NAMESPACE vandrel:: DESTINATION ${VANDREL_CMAKE_DIR})
configure_package_config_file(${PROJECT_SOURCE_DIR}/cmake/install/vandrelConfig.cmake.in
  ${PROJECT_BINARY_DIR}/vandrelConfig.cmake INSTALL_DESTINATION ${VANDREL_CMAKE_DIR})
write_basic_package_version_file(${PROJECT_BINARY_DIR}/vandrelConfigVersion.cmake COMPATIBILITY SameMajorVersion)
install(FILES ${PROJECT_BINARY_DIR}/vandrelConfig.cmake ${PROJECT_BINARY_DIR}/vandrelConfigVersion.cmake
  DESTINATION ${VANDREL_CMAKE_DIR})
