# Installing the game as a Linux program and packaging it for Debian.
#   cmake --install build --prefix P   P/bin/vorlandis, P/share/vorlandis/{Shaders,maps,config.ini},
#                                      the desktop entry, the icon, the manual page
#   cpack --config build/CPackConfig.cmake -G DEB   vorlandis_<version>_<arch>.deb, with the
#                                      executable in /usr/games and the data in /usr/share/games
# The executable finds its data folder relative to itself, so an installed
# tree still works after it is moved.

include(GNUInstallDirs)

set(VORLANDIS_MAINTAINER "Vorlandis maintainers <maintainers@users.noreply.c-seed-d2d7c1bd.example>"
    CACHE STRING "The Maintainer of the Debian package and its changelog: \"Name <address>\"")

set(VORLANDIS_DATA_DIR ${CMAKE_INSTALL_DATADIR}/vorlandis)
file(RELATIVE_PATH data_from_bin ${CMAKE_INSTALL_FULL_BINDIR} ${CMAKE_INSTALL_FULL_DATADIR}/vorlandis)
set_property(SOURCE ${PROJECT_SOURCE_DIR}/platform/game_folders.cpp APPEND PROPERTY
             COMPILE_DEFINITIONS VORLANDIS_DATA_FROM_BIN="${data_from_bin}")

# The manual page and the changelog go out compressed, as Debian wants them;
# -n keeps the archives the same from build to build.
configure_file(${PROJECT_SOURCE_DIR}/packaging/changelog.in ${CMAKE_BINARY_DIR}/packaging/changelog @ONLY)
set(compressed_docs)
foreach(doc packaging/vorlandis.6 ${CMAKE_BINARY_DIR}/packaging/changelog)
  get_filename_component(name ${doc} NAME)
  get_filename_component(source ${doc} ABSOLUTE BASE_DIR ${PROJECT_SOURCE_DIR})
  set(output ${CMAKE_BINARY_DIR}/packaging/${name}.gz)
  add_custom_command(OUTPUT ${output}
                     COMMAND gzip -9 -n -c ${source} > ${output}
                     DEPENDS ${source} VERBATIM)
  list(APPEND compressed_docs ${output})
endforeach()
add_custom_target(vorlandis_docs DEPENDS ${compressed_docs})
# Whatever builds the game makes what its installation needs.
add_dependencies(vorlandis vorlandis_docs)

install(TARGETS vorlandis RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(DIRECTORY Shaders DESTINATION ${VORLANDIS_DATA_DIR})
# The maps loadmap reads; an installation without them is broken.
install(DIRECTORY maps DESTINATION ${VORLANDIS_DATA_DIR})
install(FILES config.ini DESTINATION ${VORLANDIS_DATA_DIR})
install(FILES packaging/vorlandis.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications)
install(FILES packaging/vorlandis.svg DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/scalable/apps)
install(FILES ${CMAKE_BINARY_DIR}/packaging/vorlandis.6.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man6)
install(FILES packaging/copyright ${CMAKE_BINARY_DIR}/packaging/changelog.gz
        DESTINATION ${CMAKE_INSTALL_DATAROOTDIR}/doc/vorlandis)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME vorlandis)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT ${VORLANDIS_MAINTAINER})
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "small 3D physics sandbox game")
set(CPACK_PACKAGE_DESCRIPTION
    "Walk, sprint and jump through a small world of a ground, a wall, three\n"
    "moving platforms and falling cubes simulated with Bullet, seen through an\n"
    "orbiting camera, with keyboard and mouse or a gamepad. A developer\n"
    "console, debug overlays and recording and replaying of runs are built in.")
string(CONCAT CPACK_PACKAGE_DESCRIPTION ${CPACK_PACKAGE_DESCRIPTION})
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION games)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
# Loaded at run time rather than linked, so the computed dependencies miss
# them: OpenGL and EGL (through libepoxy and SDL) and the fonts fontconfig
# picks for "Arial" and "Consolas". The sound library, libopenal1, is linked
# and computed; it brings the sound servers' client libraries itself.
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libgl1, libegl1, fonts-liberation2, fonts-dejavu-core")
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)
set(CPACK_PRE_BUILD_SCRIPTS ${PROJECT_SOURCE_DIR}/cmake/debian_layout.cmake)
include(CPack)
