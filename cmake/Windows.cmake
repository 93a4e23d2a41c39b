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
