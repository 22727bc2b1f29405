# Read by cpack before it makes each package. A Debian package depends on what
# dpkg-shlibdeps finds its programs need; without it no package is made, rather
# than one whose list may lack a library. The variable is CPack's own for the
# tool (packaging/shlibdeps_refusal_check.sh names one that is not there).
if(CPACK_GENERATOR STREQUAL "DEB")
  find_program(SHLIBDEPS_EXECUTABLE dpkg-shlibdeps)
  if(NOT EXISTS "${SHLIBDEPS_EXECUTABLE}")
    message(FATAL_ERROR "no dpkg-shlibdeps (Debian: apt-get install dpkg-dev): "
                        "it computes what the package depends on, so no package is made without it")
  endif()
endif()
