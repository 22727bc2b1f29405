# The Windows cross build's libraries for zelka-stats: Boost.Math, CLI11,
# nlohmann-json and {fmt} are all usable from their headers alone, and the
# host's Debian packages have them. Only those four folders are put on the
# target's include path, never the host's C library headers beside them.
set(ZELKA_HOST_HEADERS /usr/include CACHE PATH "Where the host's Boost, CLI11, nlohmann-json and {fmt} headers are")
set(zelka_host_headers ${CMAKE_BINARY_DIR}/host-headers)
foreach(folder boost CLI nlohmann fmt)
  if(NOT EXISTS ${ZELKA_HOST_HEADERS}/${folder})
    message(FATAL_ERROR "zelka-stats for Windows needs the host's ${folder} headers in ${ZELKA_HOST_HEADERS}"
                        " (Debian: libboost-math-dev libcli11-dev nlohmann-json3-dev libfmt-dev)")
  endif()
  file(MAKE_DIRECTORY ${zelka_host_headers})
  file(CREATE_LINK ${ZELKA_HOST_HEADERS}/${folder} ${zelka_host_headers}/${folder} SYMBOLIC)
endforeach()

foreach(library Boost::headers CLI11::CLI11 nlohmann_json::nlohmann_json fmt::fmt-header-only)
  add_library(${library} INTERFACE IMPORTED)
  set_target_properties(${library} PROPERTIES INTERFACE_INCLUDE_DIRECTORIES ${zelka_host_headers})
endforeach()
# {fmt} compiled into each unit that uses it, as its headers allow (the name
# and the definition of {fmt}'s own target of that name).
set_target_properties(fmt::fmt-header-only PROPERTIES INTERFACE_COMPILE_DEFINITIONS FMT_HEADER_ONLY=1)
