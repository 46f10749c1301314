# The Debian package of the console, the simulator and the history, built by CPack
# (scripts/package). The programs, desktop entries, icon and metainfo come from the install()
# rules of console/, sim/ and history/; this adds the manual pages, the copyright file and the
# changelog, the Prometheus alerting rules, the stripping, the control fields and the
# post-install step that lets the console open the firmware server's port 80.
include(GNUInstallDirs)

set(CALIDRA_PACKAGE_PREFIX /usr)
set(CALIDRA_INSTALLED_CONSOLE ${CALIDRA_PACKAGE_PREFIX}/${CMAKE_INSTALL_BINDIR}/calidra)
set(CALIDRA_PACKAGE_FILES ${CMAKE_BINARY_DIR}/packaging)

# Debian looks for the licence in /usr/share/doc/<package>/copyright.
file(CONFIGURE OUTPUT ${CALIDRA_PACKAGE_FILES}/copyright @ONLY CONTENT [=[
Format: https://www.debian.org/doc/packaging-manuals/copyright-format/1.0/
Upstream-Name: Calidra

Files: *
Copyright: 2026 Ostrani
License: MIT

Files: usr/share/metainfo/com.ostrani.Calidra.metainfo.xml
Copyright: 2026 Ostrani
License: CC0-1.0
 To the extent possible under law, the authors have waived all copyright and related or
 neighboring rights to this metadata file, as described by the Creative Commons CC0 1.0
 Universal Public Domain Dedication.

License: MIT
 Permission is hereby granted, free of charge, to any person obtaining a copy of this software
 and associated documentation files (the "Software"), to deal in the Software without
 restriction, including without limitation the rights to use, copy, modify, merge, publish,
 distribute, sublicense, and/or sell copies of the Software, and to permit persons to whom the
 Software is furnished to do so, subject to the following conditions:
 .
 The above copyright notice and this permission notice shall be included in all copies or
 substantial portions of the Software.
 .
 THE SOFTWARE IS PROVIDED "AS IS", WITHOUT WARRANTY OF ANY KIND, EXPRESS OR IMPLIED, INCLUDING
 BUT NOT LIMITED TO THE WARRANTIES OF MERCHANTABILITY, FITNESS FOR A PARTICULAR PURPOSE AND
 NONINFRINGEMENT. IN NO EVENT SHALL THE AUTHORS OR COPYRIGHT HOLDERS BE LIABLE FOR ANY CLAIM,
 DAMAGES OR OTHER LIABILITY, WHETHER IN AN ACTION OF CONTRACT, TORT OR OTHERWISE, ARISING FROM,
 OUT OF OR IN CONNECTION WITH THE SOFTWARE OR THE USE OR OTHER DEALINGS IN THE SOFTWARE.
]=])
install(FILES ${CALIDRA_PACKAGE_FILES}/copyright DESTINATION ${CMAKE_INSTALL_DATADIR}/doc/calidra)

# The alerting rules for the consoles' /metrics, for the lab's Prometheus to load from
# /usr/share/calidra (rule_files in prometheus.yml).
install(FILES ${PROJECT_SOURCE_DIR}/deploy/prometheus/calidra-alerts.yml
        DESTINATION ${CMAKE_INSTALL_DATADIR}/calidra)

# The manual pages and the changelog are installed compressed, as man and Debian expect them:
# gzip -9n, best compression and no file name or time in the header, so the same sources give
# the same bytes. They are made at build time, in the default build.
find_program(CALIDRA_GZIP gzip REQUIRED)
set(calidra_compressed_files)
function(calidra_compressed_file source destination)
  get_filename_component(name ${source} NAME)
  set(copy ${CALIDRA_PACKAGE_FILES}/compressed/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${source} ${copy}
    COMMAND ${CALIDRA_GZIP} -9nf ${copy}
    DEPENDS ${source}
    COMMENT "Compressing ${name}"
    VERBATIM)
  install(FILES ${copy}.gz DESTINATION ${destination})
  set(calidra_compressed_files ${calidra_compressed_files} ${copy}.gz PARENT_SCOPE)
endfunction()
foreach(program calidra calidra-sim calidra-history)
  calidra_compressed_file(${PROJECT_SOURCE_DIR}/docs/man/${program}.1 ${CMAKE_INSTALL_MANDIR}/man1)
endforeach()
# Calidra is its own Debian packaging (a native package), so its changelog is changelog.gz.
calidra_compressed_file(${PROJECT_SOURCE_DIR}/docs/changelog ${CMAKE_INSTALL_DATADIR}/doc/calidra)
add_custom_target(calidra_compressed_docs ALL DEPENDS ${calidra_compressed_files})

# A stripped install (CPACK_STRIP_FILES, cmake --install --strip) also drops the compiler's
# .comment and the .note section from the programs, as dh_strip does.
install(CODE "set(calidra_strip \"${CMAKE_STRIP}\")
set(calidra_bin \"${CMAKE_INSTALL_BINDIR}\")")
install(CODE [[
if(CMAKE_INSTALL_DO_STRIP)
  foreach(program calidra calidra-sim calidra-history)
    set(file "$ENV{DESTDIR}${CMAKE_INSTALL_PREFIX}/${calidra_bin}/${program}")
    execute_process(COMMAND "${calidra_strip}" --remove-section=.comment --remove-section=.note
                            "${file}" RESULT_VARIABLE stripped)
    if(NOT stripped EQUAL 0)
      message(FATAL_ERROR "could not strip ${file}")
    endif()
  endforeach()
endif()
]])

# Port 80 is privileged; the capability lets any user's console open it. Without setcap or on a
# file system without extended attributes the console still works on another port (HttpPort in
# calidra.ini), so the installation never fails for it.
file(CONFIGURE OUTPUT ${CALIDRA_PACKAGE_FILES}/postinst @ONLY CONTENT [=[
#!/bin/sh
set -e
if [ "$1" = configure ]; then
    if command -v setcap >/dev/null 2>&1 &&
        setcap cap_net_bind_service=+ep @CALIDRA_INSTALLED_CONSOLE@ 2>/dev/null; then
        :
    else
        echo "calidra: could not let @CALIDRA_INSTALLED_CONSOLE@ open port 80 (setcap" \
            "cap_net_bind_service); set HttpPort in calidra.ini or lower" \
            "net.ipv4.ip_unprivileged_port_start" >&2
    fi
fi
exit 0
]=])
file(CHMOD ${CALIDRA_PACKAGE_FILES}/postinst PERMISSIONS OWNER_READ OWNER_WRITE OWNER_EXECUTE
     GROUP_READ GROUP_EXECUTE WORLD_READ WORLD_EXECUTE)

set(CPACK_GENERATOR DEB)
set(CPACK_PACKAGE_NAME calidra)
set(CPACK_PACKAGE_VENDOR Ostrani)
set(CPACK_PACKAGE_VERSION ${PROJECT_VERSION})
set(CPACK_PACKAGE_CONTACT "Ostrani <calidra@ostrani.example>")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# One argument, lines of Debian's width; CPack indents them under the summary.
set(CPACK_PACKAGE_DESCRIPTION "\
Calidra finds a laboratory heating reactor on the local network, shows its\n\
temperature, set points, remaining time and alarms, sends it the operator's\n\
commands, keeps a traffic log for every preparation and serves its firmware\n\
image. The package also holds calidra-history, the history of the recorded\n\
preparations (chart, CSV and PDF exports, replay), and calidra-sim, a reactor\n\
simulator for trying the console without a device.")
set(CPACK_PACKAGING_INSTALL_PREFIX ${CALIDRA_PACKAGE_PREFIX})
set(CPACK_STRIP_FILES ON)

set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT) # calidra_<version>_<architecture>.deb
set(CPACK_DEBIAN_PACKAGE_SECTION science)
set(CPACK_DEBIAN_PACKAGE_PRIORITY optional)
# Libraries come from dpkg-shlibdeps. Listed by hand: setcap for the post-install step, and Qt's
# window system plugins, loaded at run time (Qt's libraries only recommend them). The preparation
# record uses SQLite's own library, which dpkg-shlibdeps finds.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_DEBIAN_PACKAGE_DEPENDS "libcap2-bin, qt6-qpa-plugins")
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS "fonts-liberation, qt6-translations-l10n")
set(CPACK_DEBIAN_PACKAGE_CONTROL_EXTRA ${CALIDRA_PACKAGE_FILES}/postinst)
set(CPACK_DEBIAN_PACKAGE_CONTROL_STRICT_PERMISSION ON)

include(CPack)
