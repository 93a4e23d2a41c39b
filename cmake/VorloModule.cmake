# vorlo_module(NAME DIR [QT] DEPS ...)
# A static library made of every .cpp directly in DIR. Adding a source file to
# a folder is all it takes to build it.
function(vorlo_module name dir)
  cmake_parse_arguments(M "QT" "" "DEPS" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.cpp)
  file(GLOB hdrs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*.hpp)
  if(NOT srcs)
    # A folder with no sources yet still gives a linkable library.
    set(srcs ${CMAKE_BINARY_DIR}/empty_module.cpp)
    if(NOT EXISTS ${srcs})
      file(WRITE ${srcs} "// placeholder for a module folder without sources\n")
    endif()
  endif()
  add_library(${name} STATIC ${srcs} ${hdrs})
  target_include_directories(${name} PUBLIC ${CMAKE_SOURCE_DIR})
  target_link_libraries(${name} PUBLIC ${M_DEPS})
  if(M_QT)
    set_target_properties(${name} PROPERTIES AUTOMOC ON)
  endif()
endfunction()

# vorlo_executable(TARGET): what every program and test of the project carries
# beyond its sources (on Windows, the UTF-8 manifest of cmake/Windows.cmake).
function(vorlo_executable target)
  if(WIN32)
    target_sources(${target} PRIVATE ${VORLO_MANIFEST_RC})
  endif()
endfunction()

# Where the test executables go. A Windows build keeps them beside the programs
# (build/windows/bin); the tests find data by paths that wine maps through its
# drive Z: (the whole Linux tree), whatever drive a test's current folder is on.
if(WIN32)
  set(VORLO_TEST_OUTPUT_DIR ${CMAKE_BINARY_DIR}/bin)
else()
  set(VORLO_TEST_OUTPUT_DIR ${CMAKE_BINARY_DIR}/tests)
endif()
if(WIN32 AND CMAKE_CROSSCOMPILING)
  set(VORLO_TEST_PATH_PREFIX "Z:")
else()
  set(VORLO_TEST_PATH_PREFIX "")
endif()

# vorlo_test_folder(DIR [QT] DEPS ... [ENV NAME=VALUE ...] [PROPERTIES NAME VALUE ...])
# One GoogleTest executable per test folder, named after the folder
# (tests/agent/link -> test_agent_link), from every *_test.cpp in it.
function(vorlo_test_folder dir)
  cmake_parse_arguments(T "QT" "" "DEPS;ENV;PROPERTIES" ${ARGN})
  file(GLOB srcs CONFIGURE_DEPENDS ${CMAKE_SOURCE_DIR}/${dir}/*_test.cpp)
  # *_linux_test.cpp and *_windows_test.cpp build only for their system.
  if(WIN32)
    list(FILTER srcs EXCLUDE REGEX "_linux_test\\.cpp$")
  else()
    list(FILTER srcs EXCLUDE REGEX "_windows_test\\.cpp$")
  endif()
  if(NOT srcs)
    return()
  endif()
  string(REPLACE "/" "_" tname ${dir})
  add_executable(${tname} ${srcs})
  target_link_libraries(${tname} PRIVATE ${T_DEPS} vorlo_test_support GTest::gtest_main GTest::gmock)
  if(T_QT)
    set_target_properties(${tname} PROPERTIES AUTOMOC ON)
  endif()
  set_target_properties(${tname} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VORLO_TEST_OUTPUT_DIR})
  vorlo_executable(${tname})
  # A cross build lists the tests when ctest runs, not while building: the
  # build itself never starts the emulator.
  if(CMAKE_CROSSCOMPILING)
    set(mode PRE_TEST)
  else()
    set(mode POST_BUILD)
  endif()
  gtest_discover_tests(${tname}
    WORKING_DIRECTORY ${CMAKE_BINARY_DIR}
    DISCOVERY_TIMEOUT 60
    DISCOVERY_MODE ${mode}
    PROPERTIES ${T_PROPERTIES})
  # The environment of every listed test. gtest_discover_tests would split a
  # list of variables given as PROPERTIES into name/value pairs (only the first
  # variable would arrive), so a file that ctest reads after the listing sets it.
  set(p ${VORLO_TEST_PATH_PREFIX})
  set(env QT_QPA_PLATFORM=offscreen VORLO_SOURCE_DIR=${p}${CMAKE_SOURCE_DIR}
      VORLO_BIN_DIR=${p}${CMAKE_BINARY_DIR}/bin ${T_ENV})
  set(env_file ${CMAKE_CURRENT_BINARY_DIR}/${tname}_environment.cmake)
  file(WRITE ${env_file} "if(${tname}_TESTS)\n"
    "  set_tests_properties(\${${tname}_TESTS} PROPERTIES ENVIRONMENT \"${env}\")\n"
    "endif()\n")
  set_property(DIRECTORY APPEND PROPERTY TEST_INCLUDE_FILES ${env_file})
endfunction()
