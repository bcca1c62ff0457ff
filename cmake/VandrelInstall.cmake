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

# The man page, made from the program's own --help by docs/man/make_man.py,
# so that it says what the program does (tests/install/manpage.py checks
# it). A cross build's program does not run here, so it has none.
if(TARGET vandrel AND NOT CMAKE_CROSSCOMPILING)
  find_package(Python3 COMPONENTS Interpreter)
  if(Python3_Interpreter_FOUND)
    set(VANDREL_MAN_PAGE ${PROJECT_BINARY_DIR}/vandrel.1)
    add_custom_command(OUTPUT ${VANDREL_MAN_PAGE} ${VANDREL_MAN_PAGE}.gz
      COMMAND Python3::Interpreter ${PROJECT_SOURCE_DIR}/docs/man/make_man.py $<TARGET_FILE:vandrel>
              ${PROJECT_SOURCE_DIR}/docs/man/vandrel.1.in ${PROJECT_SOURCE_DIR}/NEWS.md ${VANDREL_MAN_PAGE}
      DEPENDS vandrel ${PROJECT_SOURCE_DIR}/docs/man/make_man.py ${PROJECT_SOURCE_DIR}/docs/man/vandrel.1.in
              ${PROJECT_SOURCE_DIR}/NEWS.md
      COMMENT "Writing the man page vandrel.1 from vandrel --help")
    add_custom_target(vandrel_man ALL DEPENDS ${VANDREL_MAN_PAGE} ${VANDREL_MAN_PAGE}.gz)
    # A build of the program alone (--target vandrel) makes the page when it
    # is installed.
    install(CODE "execute_process(COMMAND \"${CMAKE_COMMAND}\" --build \"${PROJECT_BINARY_DIR}\" --target vandrel_man
                                  RESULT_VARIABLE made)
                  if(NOT made EQUAL 0)
                    message(FATAL_ERROR \"could not make the man page\")
                  endif()")
    install(FILES ${VANDREL_MAN_PAGE}.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
  endif()
endif()

# The licence goes with every installed copy (the R package's tarball
# carries only the libraries' folders, and its own licence).
if(EXISTS ${PROJECT_SOURCE_DIR}/LICENSE)
  install(FILES ${PROJECT_SOURCE_DIR}/LICENSE ${PROJECT_SOURCE_DIR}/NEWS.md ${PROJECT_SOURCE_DIR}/CITATION.cff
    DESTINATION ${CMAKE_INSTALL_DOCDIR})
endif()
