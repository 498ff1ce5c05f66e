# Host operations behind the shell's commands: native PDF printing, clipboard frames and
# screenshots. Included from shell/CMakeLists.txt after PkgConfig and GTK3 have been found.

find_package(PkgConfig REQUIRED)
if(NOT TARGET PkgConfig::GTK3)
  pkg_check_modules(GTK3 REQUIRED IMPORTED_TARGET gtk+-3.0)
endif()
pkg_check_modules(KOLMO_GTK_UNIX_PRINT REQUIRED IMPORTED_TARGET gtk+-unix-print-3.0)
find_package(nlohmann_json 3 REQUIRED)

set(KOLMO_HOSTOPS_SRC ${CMAKE_CURRENT_LIST_DIR})
set(KOLMO_HOSTOPS_TESTS ${CMAKE_CURRENT_LIST_DIR}/../tests/hostops)

add_library(kolmo_hostops STATIC
  ${KOLMO_HOSTOPS_SRC}/clipboard/clipboard.cpp
  ${KOLMO_HOSTOPS_SRC}/print_pdf/print_request.cpp
  ${KOLMO_HOSTOPS_SRC}/print_pdf/print_pdf.cpp
  ${KOLMO_HOSTOPS_SRC}/screenshot/screenshot.cpp)
target_include_directories(kolmo_hostops PUBLIC ${KOLMO_HOSTOPS_SRC})
target_link_libraries(kolmo_hostops
  PUBLIC PkgConfig::GTK3 PkgConfig::KOLMO_GTK_UNIX_PRINT
  PRIVATE nlohmann_json::nlohmann_json)

if(BUILD_TESTING OR NOT DEFINED BUILD_TESTING)
  # Parsers, paper matching and the screenshot tool chain with stand-in programs: no display.
  add_executable(kolmo_hostops_tests
    ${KOLMO_HOSTOPS_TESTS}/clipboard_test.cpp
    ${KOLMO_HOSTOPS_TESTS}/print_request_test.cpp
    ${KOLMO_HOSTOPS_TESTS}/paper_test.cpp
    ${KOLMO_HOSTOPS_TESTS}/screenshot_test.cpp)
  target_link_libraries(kolmo_hostops_tests PRIVATE kolmo_hostops GTest::gtest_main)
  gtest_discover_tests(kolmo_hostops_tests DISCOVERY_TIMEOUT 60)

  # Real GTK print jobs and the real screenshot tools; run under a virtual X server.
  pkg_check_modules(KOLMO_CAIRO_PDF REQUIRED IMPORTED_TARGET cairo-pdf)
  add_executable(kolmo_hostops_host_tests
    ${KOLMO_HOSTOPS_TESTS}/host_main.cpp
    ${KOLMO_HOSTOPS_TESTS}/print_host_test.cpp
    ${KOLMO_HOSTOPS_TESTS}/screenshot_host_test.cpp)
  target_link_libraries(kolmo_hostops_host_tests
    PRIVATE kolmo_hostops PkgConfig::KOLMO_CAIRO_PDF GTest::gtest)
  gtest_discover_tests(kolmo_hostops_host_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS host)
endif()
