# The Windows packages, made in the build folder:
#   cpack -G ZIP    a folder to unpack anywhere
#   cpack -G NSIS   an installer (64-bit, Unicode) into Program Files that can
#                   put the programs' folder on PATH
# Both hold bin/zelka.exe and bin/zelka-stats.exe, the licence (and Chart.js's,
# which zelka-stats' pages hold) and the manual pages as plain text, with
# Windows line ends.
set(zelka_programs zelka)
if(ZELKA_STATS)
  list(APPEND zelka_programs zelka-stats)
endif()
install(TARGETS ${zelka_programs} RUNTIME DESTINATION bin)

# Texts as Notepad and `type` read them: CR LF, and the manual pages rendered
# by groff in plain ASCII, without the overstrikes of bold and underlining.
find_program(GROFF_EXECUTABLE groff REQUIRED)
set(zelka_windows_texts)
# `output` is what the command after `source` writes, with CR LF line ends.
function(zelka_windows_text output source)
  set(file ${CMAKE_CURRENT_BINARY_DIR}/windows-texts/${output})
  add_custom_command(OUTPUT ${file}
    COMMAND sh -c "\"$@\" | sed 's/$/\\r/' > '${file}.new' && mv '${file}.new' '${file}'"
            sh ${ARGN} ${source}
    DEPENDS ${source}
    VERBATIM)
  set(zelka_windows_texts ${zelka_windows_texts} ${file} PARENT_SCOPE)
endfunction()
file(MAKE_DIRECTORY ${CMAKE_CURRENT_BINARY_DIR}/windows-texts)
zelka_windows_text(LICENSE.txt ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE cat)
# zelka-stats' report pages hold Chart.js: its licence beside the programs'.
if(ZELKA_STATS)
  include(cmake/chart_js_notice.cmake)
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE zelka_license)
  string(FIND "${zelka_license}" "Permission is hereby granted" permission)
  string(SUBSTRING "${zelka_license}" ${permission} -1 zelka_mit_permission)
  file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/chart.js-LICENSE
       "${zelka_chart_js_name} (https://www.chartjs.org), held in zelka-stats.exe's report\n"
       "pages (--format html)\n\nThe MIT License (MIT)\n\n"
       "Copyright (c) ${zelka_chart_js_holders}\n\n${zelka_mit_permission}")
  zelka_windows_text(chart.js-LICENSE.txt ${CMAKE_CURRENT_BINARY_DIR}/chart.js-LICENSE cat)
endif()
foreach(program IN LISTS zelka_programs)
  zelka_windows_text(${program}.txt ${CMAKE_CURRENT_SOURCE_DIR}/doc/${program}.1
                     ${GROFF_EXECUTABLE} -man -Tascii -P-cbou)
endforeach()
add_custom_target(zelka_windows_texts ALL DEPENDS ${zelka_windows_texts})
install(FILES ${zelka_windows_texts} DESTINATION .)

set(CPACK_PACKAGE_NAME zelka)
set(CPACK_PACKAGE_VENDOR "zelka maintainers")
set(CPACK_PACKAGE_DESCRIPTION_SUMMARY "${PROJECT_DESCRIPTION}")
set(CPACK_PACKAGE_FILE_NAME zelka-${PROJECT_VERSION}-windows-x64)
set(CPACK_PACKAGE_INSTALL_DIRECTORY zelka)
set(CPACK_STRIP_FILES ON)
set(CPACK_GENERATOR ZIP NSIS)
# The installer: 64-bit and Unicode, into the 64-bit Program Files, with the
# licence to accept and the choice of putting bin on the PATH of the user or
# of every user (its options page without CMake's desktop box, which would
# make no icon: there is no program to start from one), /PATH=user or /PATH=all
# for a silent install, and a console and the manual pages in its Start Menu
# folder (packaging/windows_installer.nsh). CMake's own script for it, with
# the target set first and those parts put in.
file(READ ${CMAKE_ROOT}/Modules/Internal/CPack/NSIS.template.in zelka_nsis_script)
string(FIND "${zelka_nsis_script}" "\n" zelka_first_line_end)
string(SUBSTRING "${zelka_nsis_script}" 0 ${zelka_first_line_end} zelka_nsis_first_line)
string(SUBSTRING "${zelka_nsis_script}" ${zelka_first_line_end} -1 zelka_nsis_rest)
foreach(hook CREATE_ICONS_EXTRA DELETE_ICONS_EXTRA EXTRA_INSTALL_COMMANDS)
  string(FIND "${zelka_nsis_rest}" "@CPACK_NSIS_${hook}@" zelka_hook_at)
  if(zelka_hook_at LESS 0)
    message(FATAL_ERROR "CMake's NSIS script has no @CPACK_NSIS_${hook}@ for zelka's installer")
  endif()
endforeach()
string(REPLACE "@CPACK_NSIS_CREATE_ICONS_EXTRA@" "!insertmacro zelka_create_icons" zelka_nsis_rest
               "${zelka_nsis_rest}")
string(REPLACE "@CPACK_NSIS_DELETE_ICONS_EXTRA@" "!insertmacro zelka_delete_icons" zelka_nsis_rest
               "${zelka_nsis_rest}")
string(REPLACE "@CPACK_NSIS_EXTRA_INSTALL_COMMANDS@" "!insertmacro zelka_path_option"
               zelka_nsis_rest "${zelka_nsis_rest}")
file(WRITE ${CMAKE_CURRENT_BINARY_DIR}/nsis/NSIS.template.in
     "${zelka_nsis_first_line}\nTarget amd64-unicode\n"
     "!include \"${CMAKE_CURRENT_SOURCE_DIR}/packaging/windows_installer.nsh\"${zelka_nsis_rest}")
configure_file(packaging/NSIS.InstallOptions.ini.in ${CMAKE_CURRENT_BINARY_DIR}/nsis/NSIS.InstallOptions.ini.in
               COPYONLY)
list(APPEND CMAKE_MODULE_PATH ${CMAKE_CURRENT_BINARY_DIR}/nsis)
# The uninstall entry's icon: the uninstaller's own (a file, not the folder).
set(CPACK_NSIS_INSTALLED_ICON_NAME Uninstall.exe)
set(CPACK_NSIS_INSTALL_ROOT "$PROGRAMFILES64")
set(CPACK_NSIS_PACKAGE_NAME "zelka ${PROJECT_VERSION}")
set(CPACK_NSIS_DISPLAY_NAME "zelka ${PROJECT_VERSION}")
set(CPACK_NSIS_MODIFY_PATH ON)
set(CPACK_NSIS_ENABLE_UNINSTALL_BEFORE_INSTALL ON)
set(CPACK_RESOURCE_FILE_LICENSE ${CMAKE_CURRENT_BINARY_DIR}/windows-texts/LICENSE.txt)
if(NOT EXISTS ${CPACK_RESOURCE_FILE_LICENSE})
  # The installer's licence page reads it when CPack runs; made here too so
  # that it is there before the first build.
  file(READ ${CMAKE_CURRENT_SOURCE_DIR}/LICENSE zelka_license)
  string(REPLACE "\n" "\r\n" zelka_license "${zelka_license}")
  file(WRITE ${CPACK_RESOURCE_FILE_LICENSE} "${zelka_license}")
endif()
include(CPack)
