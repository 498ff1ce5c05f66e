# The host's service modules (files, paths, dialogs, opener, operating system, application,
# HTTP, clipboard, images, windows, web views) and the desktop integration files.
# Included from shell/CMakeLists.txt once the kolmo_shell target exists.

set(KOLMO_SERVICES_DIR ${CMAKE_CURRENT_LIST_DIR}/services)
set(KOLMO_SERVICES_TESTS ${CMAKE_CURRENT_LIST_DIR}/../tests/services)
set(KOLMO_DESKTOP_DIR ${CMAKE_CURRENT_LIST_DIR}/../desktop)

add_library(kolmo_services STATIC
  ${KOLMO_SERVICES_DIR}/services.cpp
  ${KOLMO_SERVICES_DIR}/common.cpp
  ${KOLMO_SERVICES_DIR}/fs_service.cpp
  ${KOLMO_SERVICES_DIR}/path_service.cpp
  ${KOLMO_SERVICES_DIR}/opener_service.cpp
  ${KOLMO_SERVICES_DIR}/info_service.cpp
  ${KOLMO_SERVICES_DIR}/image_service.cpp
  ${KOLMO_SERVICES_DIR}/http_service.cpp
  ${KOLMO_SERVICES_DIR}/gtk_services.cpp)
target_include_directories(kolmo_services PUBLIC ${CMAKE_CURRENT_LIST_DIR})
target_link_libraries(kolmo_services PUBLIC kolmo_shell kolmo_shell_core kolmo_config
  PkgConfig::GTK3 PkgConfig::WEBKIT nlohmann_json::nlohmann_json)

# ---- desktop integration: launcher entry, plan file type, icons ----
include(GNUInstallDirs)
install(FILES ${KOLMO_DESKTOP_DIR}/kolmo5.desktop DESTINATION ${CMAKE_INSTALL_DATADIR}/applications
        COMPONENT desktop)
install(FILES ${KOLMO_DESKTOP_DIR}/kolmo5-plan.xml DESTINATION ${CMAKE_INSTALL_DATADIR}/mime/packages
        COMPONENT desktop)
foreach(size 32 128 256 512)
  set(icon ${CMAKE_CURRENT_LIST_DIR}/../../assets/icons/${size}x${size}.png)
  if(EXISTS ${icon})
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/apps
            RENAME kolmo5.png COMPONENT desktop)
    install(FILES ${icon} DESTINATION ${CMAKE_INSTALL_DATADIR}/icons/hicolor/${size}x${size}/mimetypes
            RENAME application-x-kolmo-plan.png COMPONENT desktop)
  endif()
endforeach()

if(BUILD_TESTING OR NOT DEFINED BUILD_TESTING)
  # Scopes, paths, files, images and HTTP against a local server: no display needed.
  add_executable(kolmo_services_tests
    ${KOLMO_SERVICES_TESTS}/fs_test.cpp
    ${KOLMO_SERVICES_TESTS}/path_test.cpp
    ${KOLMO_SERVICES_TESTS}/opener_test.cpp
    ${KOLMO_SERVICES_TESTS}/image_test.cpp
    ${KOLMO_SERVICES_TESTS}/http_test.cpp
    ${KOLMO_SERVICES_TESTS}/command_answers_test.cpp
    ${KOLMO_SERVICES_TESTS}/args_test.cpp)
  target_link_libraries(kolmo_services_tests PRIVATE kolmo_services GTest::gtest_main)
  target_compile_definitions(kolmo_services_tests PRIVATE
    "KOLMO_COMMAND_ANSWERS=\"${KOLMO_SERVICES_TESTS}/command_answers.txt\"")
  gtest_discover_tests(kolmo_services_tests DISCOVERY_TIMEOUT 60)

  # The GTK side (clipboard, windows) needs a display.
  add_executable(kolmo_services_host_tests ${KOLMO_SERVICES_TESTS}/gtk_host_test.cpp)
  target_link_libraries(kolmo_services_host_tests PRIVATE kolmo_services GTest::gtest)
  gtest_discover_tests(kolmo_services_host_tests DISCOVERY_TIMEOUT 60 PROPERTIES LABELS host)

  # The services from a page of the real program, under a virtual display.
  find_program(KOLMO_SERVICES_NODE node)
  if(KOLMO_SERVICES_NODE)
    file(GLOB KOLMO_SERVICES_HOST_TESTS CONFIGURE_DEPENDS ${KOLMO_SERVICES_TESTS}/host/*.test.mjs)
    foreach(t ${KOLMO_SERVICES_HOST_TESTS})
      get_filename_component(name ${t} NAME_WE)
      if(name STREQUAL "services")
        set(test_name host_services)
      else()
        set(test_name host_services_${name})
      endif()
      add_test(NAME ${test_name} COMMAND ${KOLMO_SERVICES_NODE} --test ${t}
               WORKING_DIRECTORY ${CMAKE_SOURCE_DIR})
      set_tests_properties(${test_name} PROPERTIES LABELS host TIMEOUT 300
                           ENVIRONMENT "KOLMO_APP=$<TARGET_FILE:kolmo_app_test>")
    endforeach()
  endif()

  find_program(KOLMO_DESKTOP_FILE_VALIDATE desktop-file-validate)
  if(KOLMO_DESKTOP_FILE_VALIDATE)
    add_test(NAME desktop_entry_valid
             COMMAND ${KOLMO_DESKTOP_FILE_VALIDATE} ${KOLMO_DESKTOP_DIR}/kolmo5.desktop)
  endif()
  add_test(NAME desktop_install
           COMMAND ${CMAKE_COMMAND} -DBIN=${CMAKE_BINARY_DIR} -DWORK=${CMAKE_CURRENT_BINARY_DIR}/install-check
                   -P ${KOLMO_DESKTOP_DIR}/check_install.cmake)
  add_test(NAME desktop_mime_type
           COMMAND ${CMAKE_COMMAND} -DXML=${KOLMO_DESKTOP_DIR}/kolmo5-plan.xml
                   -DWORK=${CMAKE_CURRENT_BINARY_DIR}/mime-check
                   -P ${KOLMO_DESKTOP_DIR}/check_mime.cmake)
endif()
