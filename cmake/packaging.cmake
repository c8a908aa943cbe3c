# Where `cmake --install` puts the agent, and the package CPack makes of it: on macOS the signed
# bundle (its Resources hold the copyright), zipped; on Windows an installer for one user, made
# with NSIS; elsewhere a .deb with the executable, a launcher that gives it a base folder of the
# user's, a manual page, the copyright and a changelog.
include(GNUInstallDirs)
set(CPACK_PACKAGE_NAME BrelkoAppAgent)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY
  "Local agent that lets the Brelko web application open the desktop application")
set(CPACK_PACKAGE_DIRECTORY ${CMAKE_BINARY_DIR}/packages)

if(WIN32)
  # The executable and the notices of what is compiled into it, side by side in the install
  # folder; the installer's script is packaging/windows/NSIS.template.in, which CPack takes in
  # place of its own from the module path.
  install(TARGETS BrelkoAppAgent RUNTIME DESTINATION .)
  install(FILES ${CMAKE_SOURCE_DIR}/packaging/copyright DESTINATION . RENAME copyright.txt)
  list(PREPEND CMAKE_MODULE_PATH ${CMAKE_SOURCE_DIR}/packaging/windows)
  set(CPACK_GENERATOR NSIS)
  set(CPACK_PACKAGE_VENDOR Brelko)
  set(CPACK_NSIS_MUI_ICON ${CMAKE_SOURCE_DIR}/icons/brelko-logo-256.ico)
  set(CPACK_NSIS_MUI_UNIICON ${CPACK_NSIS_MUI_ICON})
  set(CPACK_STRIP_FILES ON)
  include(CPack)
  return()
endif()

if(APPLE)
  # Installed as built: the bundle's signature covers the executable, which must not be touched.
  set_target_properties(BrelkoAppAgent PROPERTIES BUILD_WITH_INSTALL_RPATH ON)
  # The installed bundle is replaced, never written over: the kernel keeps the signature it
  # checked for each executable file, so an executable rewritten in place after it has run is
  # killed at its next launch on Apple silicon. A new file gets a fresh check.
  install(CODE [[file(REMOVE_RECURSE "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/BrelkoAppAgent.app")]])
  install(TARGETS BrelkoAppAgent BUNDLE DESTINATION .)
  set(CPACK_GENERATOR ZIP)
  set(CPACK_SYSTEM_NAME macos)
  # The bundle at the archive's top, as Finder's own archives have it.
  set(CPACK_INCLUDE_TOPLEVEL_DIRECTORY OFF)
  include(CPack)
  return()
endif()

set(AGENT_PACKAGE_NAME brelko-app-agent)
set(AGENT_PACKAGE_MAINTAINER "Brelko <agent@brelko.com>")
set(agent_libexec ${CMAKE_INSTALL_LIBEXECDIR}/${AGENT_PACKAGE_NAME})
set(agent_doc ${CMAKE_INSTALL_DATAROOTDIR}/doc/${AGENT_PACKAGE_NAME})
install(TARGETS BrelkoAppAgent RUNTIME DESTINATION ${agent_libexec})

# The launcher finds the executable from where it is, so an unpacked package runs too.
file(RELATIVE_PATH AGENT_LAUNCHER_TO_EXECUTABLE ${CMAKE_INSTALL_FULL_BINDIR}
  ${CMAKE_INSTALL_FULL_LIBEXECDIR}/${AGENT_PACKAGE_NAME}/BrelkoAppAgent)
set(packaging ${CMAKE_SOURCE_DIR}/packaging/linux)
set(staged ${CMAKE_BINARY_DIR}/packaging)
configure_file(${packaging}/launcher.sh.in ${staged}/BrelkoAppAgent @ONLY)
configure_file(${packaging}/BrelkoAppAgent.1 ${staged}/BrelkoAppAgent.1 @ONLY)
# The build's time, or SOURCE_DATE_EPOCH's when set, for a reproducible package.
string(TIMESTAMP AGENT_PACKAGE_DATE "%a, %d %b %Y %H:%M:%S +0000" UTC)
configure_file(${packaging}/changelog.in ${staged}/changelog @ONLY)
# Debian wants both compressed, reproducibly (no name, no time stamp).
foreach(file BrelkoAppAgent.1 changelog)
  execute_process(COMMAND gzip -9nf ${staged}/${file} RESULT_VARIABLE failed)
  if(failed)
    message(FATAL_ERROR "gzip failed on ${staged}/${file}")
  endif()
endforeach()
install(PROGRAMS ${staged}/BrelkoAppAgent DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES ${staged}/BrelkoAppAgent.1.gz DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES ${staged}/changelog.gz ${CMAKE_SOURCE_DIR}/packaging/copyright
  DESTINATION ${agent_doc})

set(CPACK_GENERATOR DEB)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_NAME ${AGENT_PACKAGE_NAME})
set(CPACK_DEBIAN_PACKAGE_MAINTAINER ${AGENT_PACKAGE_MAINTAINER})
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# The synopsis comes from the summary; these lines are the long description after it.
set(CPACK_DEBIAN_PACKAGE_DESCRIPTION [[
Serves HTTP on 127.0.0.1 to the Brelko web application only: whether
the desktop application can be opened for a signed-in user, opening it
at a brelko:// location through xdg-open, and its own start at login
through an XDG autostart entry.]])
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS xdg-utils)
include(CPack)
