# Windows builds (native or with mingw-w64 from Linux).
enable_language(RC)

# Every program and test carries one manifest (see vorlo_executable in
# VorloModule.cmake): UTF-8 as the process code page, so narrow strings
# (getenv, fopen, std::filesystem::path::string) agree on one encoding;
# per-monitor DPI awareness; Common Controls 6; Windows 10 and 11.
set(VORLO_MANIFEST ${CMAKE_SOURCE_DIR}/cmake/windows/vorlo.manifest)
set(VORLO_MANIFEST_RC ${CMAKE_BINARY_DIR}/vorlo_manifest.rc)
configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/manifest.rc.in ${VORLO_MANIFEST_RC} @ONLY)
set_source_files_properties(${VORLO_MANIFEST_RC} PROPERTIES OBJECT_DEPENDS ${VORLO_MANIFEST})

string(REPLACE "." "," VORLO_VERSION_COMMAS ${VORLO_VERSION4})
set(VORLO_APP_ICON ${CMAKE_SOURCE_DIR}/packaging/windows/cpuicon.ico)

# vorlo_windows_program(TARGET DESCRIPTION): a shipped program's icon and
# version resource (product "Vorlo", the project's version, DESCRIPTION, the
# original file name TARGET.exe).
function(vorlo_windows_program target description)
  set(program_name ${target})
  set(program_description ${description})
  set(rc ${CMAKE_BINARY_DIR}/resources/${target}.rc)
  configure_file(${CMAKE_SOURCE_DIR}/cmake/windows/program.rc.in ${rc} @ONLY)
  set_source_files_properties(${rc} PROPERTIES OBJECT_DEPENDS ${VORLO_APP_ICON})
  target_sources(${target} PRIVATE ${rc})
endfunction()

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
  # The license as Windows shows text files (installer page, LICENSE.txt).
  set(license ${CMAKE_BINARY_DIR}/LICENSE.txt)
  configure_file(${CMAKE_SOURCE_DIR}/LICENSE ${license} @ONLY NEWLINE_STYLE CRLF)
  set(defines -DVERSION=${PROJECT_VERSION} -DVERSION4=${VORLO_VERSION4} -DBIN_DIR=${CMAKE_BINARY_DIR}/bin
              -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DLICENSE_FILE=${license} -DOUT_FILE=${out})
  set(deps traylink cfgpush traylinkw cfgpushw)
  if(TARGET sensor_helper)
    list(APPEND defines -DWITH_SENSOR_HELPER)
    list(APPEND deps sensor_helper ${VORLO_SENSOR_HELPER_EXE} ${VORLO_SENSOR_HELPER_CONFIG})
  endif()
  file(GLOB packaged ${CMAKE_SOURCE_DIR}/packaging/windows/*)
  add_custom_command(OUTPUT ${out}
    COMMAND ${CMAKE_SOURCE_DIR}/cmake/windows/makensis-signed ${VORLO_MAKENSIS} -V2 -WX ${defines} ${nsi}
    DEPENDS ${packaged} ${CMAKE_SOURCE_DIR}/packaging/icons/vorlo-128.png
            ${CMAKE_SOURCE_DIR}/cmake/windows/makensis-signed
            ${CMAKE_SOURCE_DIR}/README.md ${license} ${deps}
    COMMENT "makensis vorlo-setup.exe" VERBATIM)
  add_custom_target(vorlo_setup ALL DEPENDS ${out})
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vorlo_windows_installer)
