# Install rules: the binary, the client script, the systemd unit and the user documentation.
#
#   cmake --install BUILD-DIR [--prefix PREFIX]     (PREFIX defaults to /usr/local)
#
# gives PREFIX/bin/lomvar, PREFIX/bin/lomvar-report, PREFIX/bin/lomvar-event, PREFIX/lib/systemd/system/lomvar.service
# (a directory systemd searches for both /usr and /usr/local) and PREFIX/share/doc/lomvar/.
include(GNUInstallDirs)

set(LOMVAR_SYSTEMD_UNIT_DIR "lib/systemd/system" CACHE STRING
  "Where the systemd unit goes, relative to the install prefix")

install(TARGETS lomvar lomvar-report RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
install(PROGRAMS scripts/lomvar-event DESTINATION ${CMAKE_INSTALL_BINDIR})
install(FILES README.md DESTINATION ${CMAKE_INSTALL_DOCDIR})
install(DIRECTORY docs/ DESTINATION ${CMAKE_INSTALL_DOCDIR}/docs FILES_MATCHING
  PATTERN "*.md" PATTERN "*.png")
# The README and docs/testing.md link to it.
install(FILES fuzz/README.md DESTINATION ${CMAKE_INSTALL_DOCDIR}/fuzz)

# The unit names the installed binary by its full path, and the prefix is known for certain only
# when installing (`--prefix` overrides the configured one), so the unit is written then.
install(CODE "
  set(LOMVAR_BINDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}\")
  set(LOMVAR_DOCDIR \"\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_DOCDIR}\")
  configure_file(\"${CMAKE_CURRENT_SOURCE_DIR}/dist/lomvar.service.in\"
    \"${CMAKE_CURRENT_BINARY_DIR}/dist/lomvar.service\" @ONLY)
  file(INSTALL DESTINATION \"\${CMAKE_INSTALL_PREFIX}/${LOMVAR_SYSTEMD_UNIT_DIR}\"
    TYPE FILE FILES \"${CMAKE_CURRENT_BINARY_DIR}/dist/lomvar.service\")
")
