# Run by CPack on its staging folder before the Debian package is made:
# Debian installs games in /usr/games and their data in /usr/share/games, so
# the executable and the data folder move there. The executable looks for
# its data in both places relative to itself.
set(usr ${CPACK_TEMPORARY_INSTALL_DIRECTORY}/usr)
if(NOT EXISTS ${usr}/bin/vorlandis)
  message(FATAL_ERROR "debian_layout: no ${usr}/bin/vorlandis in the staging folder")
endif()
file(MAKE_DIRECTORY ${usr}/games ${usr}/share/games)
file(RENAME ${usr}/bin/vorlandis ${usr}/games/vorlandis)
file(GLOB left ${usr}/bin/*)
if(NOT left)
  file(REMOVE_RECURSE ${usr}/bin)
endif()
file(RENAME ${usr}/share/vorlandis ${usr}/share/games/vorlandis)
