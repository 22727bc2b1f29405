# Chart.js's name, version and copyright holders, from the notice that opens
# the file zelka-stats' report pages embed (ZELKA_CHART_JS):
#   zelka_chart_js_name     "Chart.js v3.9.1"
#   zelka_chart_js_holders  "2022 Chart.js Contributors"
file(STRINGS ${ZELKA_CHART_JS} zelka_chart_js_notice LIMIT_COUNT 8)
set_property(DIRECTORY APPEND PROPERTY CMAKE_CONFIGURE_DEPENDS ${ZELKA_CHART_JS})
string(REGEX MATCH "Chart\\.js v[0-9][^ ;]*" zelka_chart_js_name "${zelka_chart_js_notice}")
string(REGEX MATCH "\\(c\\) ([^;]+)" _ "${zelka_chart_js_notice}")
set(zelka_chart_js_holders "${CMAKE_MATCH_1}")
if(NOT zelka_chart_js_name OR NOT zelka_chart_js_holders)
  message(FATAL_ERROR "${ZELKA_CHART_JS} does not open with Chart.js's notice (its version and copyright)")
endif()
