# Install rules: the binaries (the service, the report tool and the client), the systemd units (the system's and a user's),
# the manual pages and the user documentation.
#
#   cmake --install BUILD-DIR [--prefix PREFIX]     (PREFIX defaults to /usr/local)
#
# gives PREFIX/bin/lomvar, PREFIX/bin/lomvar-report, PREFIX/bin/lomvar-event,
# PREFIX/lib/systemd/system/lomvar.service and PREFIX/lib/systemd/user/lomvar.service (directories
# systemd searches for both /usr and /usr/local), PREFIX/share/man/man1/ and
# PREFIX/share/doc/lomvar/.
include(GNUInstallDirs)

set(LOMVAR_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
  "Where the systemd unit goes, relative to the install prefix")
set(LOMVAR_SYSTEMD_USER_UNIT_DIR "lib/systemd/user" CACHE STRING
  "Where the systemd user unit goes, relative to the install prefix")

install(TARGETS lomvar lomvar-report lomvar-event RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES man/lomvar.1 man/lomvar-report.1 man/lomvar-event.1
  DESTINATION ${CMAKE_INSTALL_MANDIR}/man1)
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING
  PATTERN "*.md" PATTERN "*.png")
# The README and docs/testing.md link to it.
install(FILES fuzz/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/fuzz)
# nginx in front of the service, for other hosts (docs/operations.md).
install(FILES dist/nginx-lomvar.conf DESTINATION ${CMAKE_INSTALL_DOCDIR})

# The units name the installed binary by its full path, and the prefix is known for certain only
# when installing (`--prefix` overrides the configured one), so the units are written then.
install(CODE "
  set(LOMVAR_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(LOMVAR_DOCDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
  configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/dist/lomvar.service.in\"
    \"${CMAKE_CURRENT_BINARY_DIR}/dist/lomvar.service\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${LOMVAR_SYSTEMD_UNIT_DIR}\"
    TYPE FILE FILES \"${CMAKE_CURRENT_BINARY_DIR}/dist/lomvar.service\")
  configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/dist/lomvar-user.service.in\"
    \"${CMAKE_CURRENT_BINARY_DIR}/dist/user/lomvar.service\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${LOMVAR_SYSTEMD_USER_UNIT_DIR}\"
    TYPE FILE FILES \"${CMAKE_CURRENT_BINARY_DIR}/dist/user/lomvar.service\")
")
