# Windows builds (native or with mingw-w64 from Linux).
enable_language(RC)

# Every program and test carries the manifest that makes UTF-8 the process code
# page, so narrow strings (getenv, fopen, std::filesystem::path::string) agree
# on one encoding (see vorlo_executable in VorloModule.cmake).
set(VORLO_MANIFEST ${CMAKE_SOURCE_DIR}/cmake/windows/utf8.manifest)
set(VORLO_MANIFEST_RC ${CMAKE_BINARY_DIR}/utf8_manifest.rc)
configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/utf8.rc.in ${VORLO_MANIFEST_RC} @ONLY)
set_source_files_properties(${VORLO_MANIFEST_RC} PROPERTIES OBJECT_DEPENDS ${VORLO_MANIFEST})

if(CMAKE_CROSSCOMPILING)
  # Tests and their discovery run the .exe files under wine, in a prefix of the
  # build's own (made on first use).
  set(CMAKE_CROSSCOMPILING_EMULATOR ${CMAKE_SOURCE_DIR}/cmake/wine-run ${CMAKE_BINARY_DIR}/wineprefix)
endif()

# The installer, bin/vorlo-setup.exe, made by makensis (Debian's nsis) from
# packaging/windows/vorlo.nsi once every program target is known.
find_program(VORLO_MAKENSIS makensis)
function(vorlo_windows_installer)
  if(NOT VORLO_MAKENSIS)
    message(STATUS "makensis not found: vorlo-setup.exe is not built (scripts/setup installs nsis)")
    return()
  endif()
  set(nsi ${CMAKE_SOURCE_DIR}/packaging/windows/vorlo.nsi)
  set(out ${CMAKE_BINARY_DIR}/bin/vorlo-setup.exe)
  # The version resource wants four numbers.
  set(v4 ${PROJECT_VERSION_MAJOR})
  foreach(part MINOR PATCH TWEAK)
    if("${PROJECT_VERSION_${part}}" STREQUAL "")
      string(APPEND v4 ".0")
    else()
      string(APPEND v4 ".${PROJECT_VERSION_${part}}")
    endif()
  endforeach()
  # The license as Windows shows text files (installer page, LICENSE.txt).
  set(license ${CMAKE_BINARY_DIR}/LICENSE.txt)
  configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${license} @ONLY NEWLINE_STYLE CRLF)
  set(defines -DVERSION=${PROJECT_VERSION} -DVERSION4=${v4} -DBIN_DIR=${CMAKE_BINARY_DIR}/bin
              -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DLICENSE_FILE=${license} -DOUT_FILE=${out})
  set(deps traylink cfgpush)
  if(TARGET sensor_helper)
    list(APPEND defines -DWITH_SENSOR_HELPER)
    list(APPEND deps sensor_helper ${VORLO_SENSOR_HELPER_EXE} ${VORLO_SENSOR_HELPER_CONFIG})
  endif()
  file(GLOB packaged ${CMAKE_SOURCE_DIR}/packaging/windows/*)
  add_custom_command(OUTPUT ${out}
    COMMAND ${VORLO_MAKENSIS} -V2 -WX ${defines} ${nsi}
    DEPENDS ${packaged} ${CMAKE_SOURCE_DIR}/packaging/icons/vorlo-128.png
            ${CMAKE_SOURCE_DIR}/README.md ${license} ${deps}
    COMMENT "makensis vorlo-setup.exe" VERBATIM)
  add_custom_target(vorlo_setup ALL DEPENDS ${out})
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vorlo_windows_installer)
