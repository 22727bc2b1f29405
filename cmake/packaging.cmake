# Installing, the manual pages, the changelog and the Debian package; included
# by the root CMakeLists.txt once the programs are defined, so paths are the root's.

include(GNUInstallDirs)
# The programs the package installs; each has a manual page below.
set(zelka_programs zelka)
if(ZELKA_STATS)
  list(APPEND zelka_programs zelka-stats)
endif()
install(TARGETS ${zelka_programs} RUNTIME DESTINATION ${CMAKE_INSTALL_BINDIR})
# A stripped install (cmake --install --strip, and the package) drops the
# compiler's .comment too, as Debian's own packages do.
foreach(program IN LISTS zelka_programs)
  install(CODE "if(CMAKE_INSTALL_DO_STRIP)
  execute_process(COMMAND \"${CMAKE_OBJCOPY}\" --remove-section=.comment
    \"\$ENV{DESTDIR}\${CMAKE_INSTALL_PREFIX}/${CMAKE_INSTALL_BINDIR}/$<TARGET_FILE_NAME:${program}>\"
    COMMAND_ERROR_IS_FATAL ANY)
endif()")
endforeach()

# Manual pages and the changelog are installed gzipped, as Debian wants them;
# gzip -9n keeps the file name and time stamp out, so a rebuild gives the same bytes.
find_program(GZIP_EXECUTABLE gzip REQUIRED)
function(zelka_gzip source result)
  get_filename_component(name ${source} NAME)
  set(copy ${CMAKE_CURRENT_BINARY_DIR}/gzipped/${name})
  add_custom_command(OUTPUT ${copy}.gz
    COMMAND ${CMAKE_COMMAND} -E copy ${CMAKE_CURRENT_SOURCE_DIR}/${source} ${copy}
    COMMAND ${GZIP_EXECUTABLE} -9nf ${copy}
    DEPENDS ${source}
    VERBATIM)
  set(${result} ${copy}.gz PARENT_SCOPE)
endfunction()

# Every manual page, its section the file name's suffix. Each program in the
# package needs one.
set(zelka_manual_pages doc/zelka.1)
if(ZELKA_STATS)
  list(APPEND zelka_manual_pages doc/zelka-stats.1)
endif()
set(zelka_gzipped)
foreach(page IN LISTS zelka_manual_pages)
  zelka_gzip(${page} gzipped_page)
  string(REGEX MATCH "[^.]+$" section ${page})
  install(FILES ${gzipped_page} DESTINATION ${CMAKE_INSTALL_MANDIR}/man${section})
  list(APPEND zelka_gzipped ${gzipped_page})
endforeach()

# The changelog (Debian's format; a native package's is changelog.gz) and the
# licence in Debian's machine-readable copyright format, made from LICENSE.
zelka_gzip(packaging/changelog gzipped_changelog)
list(APPEND zelka_gzipped ${gzipped_changelog})
add_custom_target(zelka_gzipped_docs ALL DEPENDS ${zelka_gzipped})

set(CPACK_PACKAGE_CONTACT "zelka maintainers <maintainers@users.noreply.c-seed-f8dc440c.example>")
file(READ LICENSE zelka_license)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS LICENSE)
string(REGEX MATCH "Copyright \\(c\\) ([^\n]*)" _ "${zelka_license}")
set(zelka_copyright "${CMAKE_MATCH_1}")
string(FIND "${zelka_license}" "Permission is hereby granted" permission)
string(SUBSTRING "${zelka_license}" ${permission} -1 zelka_license_text)
string(STRIP "${zelka_license_text}" zelka_license_text)
string(REGEX REPLACE "\n\n" "\n.\n" zelka_license_text "${zelka_license_text}")
string(REPLACE "\n" "\n " zelka_license_text " ${zelka_license_text}")
# zelka-stats' report pages hold Chart.js: its notice stands beside the programs'.
set(zelka_chart_js_copyright "")
if(ZELKA_STATS)
  include(cmake/chart_js_notice.cmake)
  set(zelka_chart_js_copyright
      "\nFiles: chart.min.js\nCopyright: ${zelka_chart_js_holders}\nLicense: Expat\n"
      "Comment: ${zelka_chart_js_name}, held in zelka-stats' report pages (--format html),\n"
      " is Debian's libjs-chart.js.\n")
  string(JOIN "" zelka_chart_js_copyright ${zelka_chart_js_copyright})
endif()
configure_file(packaging/copyright.in copyright @ONLY)
install(FILES ${gzipped_changelog} ${CMAKE_CURRENT_BINARY_DIR}/copyright
        DESTINATION ${CMAKE_INSTALL_DOCDIR})

# cpack -G DEB in the build folder makes a Debian package of the installed files.
set(CPACK_PACKAGE_NAME zelka)
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
# Read here: CPack escapes a description file's text for XML installers.
file(READ packaging/description.txt CPACK_DEBIAN_PACKAGE_DESCRIPTION)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS packaging/description.txt)
set(CPACK_PACKAGING_INSTALL_PREFIX /usr)
set(CPACK_STRIP_FILES ON)
set(CPACK_DEBIAN_FILE_NAME DEB-DEFAULT)
set(CPACK_DEBIAN_PACKAGE_SECTION utils)
# zelka-stats draws its charts with gnuplot.
set(CPACK_DEBIAN_PACKAGE_RECOMMENDS gnuplot-nox)
# What the programs need, always as dpkg-shlibdeps (dpkg-dev) finds it where the
# package is made: cpack refuses to make one without it
# (packaging/cpack_project.cmake); packaging/lintian_check.sh compares.
set(CPACK_DEBIAN_PACKAGE_SHLIBDEPS ON)
set(CPACK_PROJECT_CONFIG_FILE ${PROJECT_SOURCE_DIR}/packaging/cpack_project.cmake)
include(CPack)
