# Run by ctest after the tests (CTEST_CUSTOM_POST_TEST): says why each skipped
# test did not run. A skipped test leaves its reason in a file named after it
# in the folder NOTES: a GoogleTest case its GTEST_SKIP message, a script test
# what it printed after "skipped: " (tests/CMakeLists.txt gives each the
# folder). Run with CLEAR before the tests, it empties the folder.
#   cmake -DNOTES=FOLDER [-DCLEAR=1] -P skip_reasons.cmake
if(CLEAR)
  file(REMOVE_RECURSE "${NOTES}")
  return()
endif()
file(GLOB notes RELATIVE "${NOTES}" "${NOTES}/*")
if(NOT notes)
  return()
endif()
list(SORT notes)
set(reasons "")
foreach(test IN LISTS notes)
  file(READ "${NOTES}/${test}" reason)
  string(STRIP "${reason}" reason)
  string(APPEND reasons "  ${test}: ${reason}\n")
endforeach()
message("Why the skipped tests did not run:\n${reasons}")
