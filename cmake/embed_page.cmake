# Writes the C++ source that holds what zelka-stats' report page embeds: the
# chart library, the page's own script and its style sheet, each as bytes and
# with the SHA-256 hash the page's Content-Security-Policy names it by (the
# page runs no script and takes no style but these). Run as a script:
#   cmake -DCHART_LIBRARY=chart.min.js -DPAGE_SCRIPT=page.js -DPAGE_STYLE=page.css
#         -DOUTPUT=page_assets.cpp -P embed_page.cmake

# The base64 of the bytes that `hex` spells, as a CSP hash source wants them.
function(zelka_base64_of_hex hex result)
  set(alphabet "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/")
  string(LENGTH "${hex}" digits)
  set(encoded "")
  set(at 0)
  while(at LESS digits)
    math(EXPR left "${digits} - ${at}")
    if(left GREATER 6)
      set(left 6)
    endif()
    string(SUBSTRING "${hex}" ${at} ${left} group)
    # Three bytes at a time; a short last group is padded with zero bits and "=".
    string(APPEND group "000000")
    string(SUBSTRING "${group}" 0 6 group)
    math(EXPR value "0x${group}")
    math(EXPR characters "${left} / 2 + 1")
    foreach(shift 18 12 6 0)
      if(characters GREATER 0)
        math(EXPR index "(${value} >> ${shift}) & 63")
        string(SUBSTRING "${alphabet}" ${index} 1 character)
        string(APPEND encoded "${character}")
        math(EXPR characters "${characters} - 1")
      else()
        string(APPEND encoded "=")
      endif()
    endforeach()
    math(EXPR at "${at} + 6")
  endwhile()
  set(${result} "${encoded}" PARENT_SCOPE)
endfunction()

set(zelka_embedded "")
foreach(asset chart_library page_script page_style)
  string(TOUPPER ${asset} variable)
  set(file "${${variable}}")
  if(NOT EXISTS "${file}")
    message(FATAL_ERROR "no ${file} to embed in the report page")
  endif()
  file(READ "${file}" text)
  # Written into an element of the page as it is: nothing in it may end the
  # element or open a comment the element would not close.
  string(TOLOWER "${text}" lower)
  foreach(forbidden "</script" "</style" "<!--")
    string(FIND "${lower}" "${forbidden}" found)
    if(NOT found EQUAL -1)
      message(FATAL_ERROR "${file} holds ${forbidden}, which would end its element in the page")
    endif()
  endforeach()
  file(SHA256 "${file}" digest)
  zelka_base64_of_hex(${digest} hash)
  file(READ "${file}" bytes HEX)
  string(LENGTH "${bytes}" digits)
  math(EXPR size "${digits} / 2")
  # Forty bytes a line.
  string(REGEX REPLACE "([0-9a-f][0-9a-f])" "0x\\1," bytes "${bytes}")
  string(REGEX REPLACE "((0x[0-9a-f][0-9a-f],){40})" "\\1\n" bytes "${bytes}")
  string(APPEND zelka_embedded
         "const unsigned char ${asset}_bytes[] = {\n${bytes}};\n"
         "}  // namespace\n"
         "const page_asset ${asset}{{reinterpret_cast<const char*>(${asset}_bytes), ${size}},\n"
         "                          \"sha256-${hash}\"};\n"
         "namespace {\n")
endforeach()

file(WRITE "${OUTPUT}.new"
     "// Made by cmake/embed_page.cmake at build time: do not edit.\n"
     "#include \"stats/page_assets.h\"\n\n"
     "namespace zelka {\n"
     "namespace {\n"
     "${zelka_embedded}"
     "}  // namespace\n"
     "}  // namespace zelka\n")
file(RENAME "${OUTPUT}.new" "${OUTPUT}")
