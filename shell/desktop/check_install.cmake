# Installs the desktop files into a scratch DESTDIR under a prefix and checks where they land.
file(REMOVE_RECURSE ${WORK})
execute_process(COMMAND ${CMAKE_COMMAND} -E env DESTDIR=${WORK}
                        ${CMAKE_COMMAND} --install ${BIN} --component desktop --prefix /opt/kolmo
                RESULT_VARIABLE rc OUTPUT_VARIABLE out ERROR_VARIABLE err)
if(NOT rc EQUAL 0)
  message(FATAL_ERROR "install failed (${rc}): ${out}${err}")
endif()
set(root ${WORK}/opt/kolmo/share)
foreach(f applications/kolmo5.desktop mime/packages/kolmo5-plan.xml
          icons/hicolor/32x32/apps/kolmo5.png icons/hicolor/128x128/apps/kolmo5.png
          icons/hicolor/256x256/apps/kolmo5.png icons/hicolor/512x512/apps/kolmo5.png
          icons/hicolor/512x512/mimetypes/application-x-kolmo-plan.png)
  if(NOT EXISTS ${root}/${f})
    message(FATAL_ERROR "not installed: ${f}")
  endif()
endforeach()
