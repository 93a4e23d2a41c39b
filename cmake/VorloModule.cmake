# Compile-time helpers shared by every target.
#
# Precompiled headers: each family of targets shares one precompiled header,
# made once per build by an object library of its own (vorlo_pch_<family>)
# and reused by every member. Once every target is known, each C++ library and
# program of the project joins a family by what it links: GoogleTest makes a
# test program, Qt a Qt target, anything else a library
# (vorlo_apply_target_defaults); new folders and targets need nothing more. The members compile with the flags of
# the whole build, as the family's own library does; a header that cannot be
# used is reported (-Winvalid-pch) and its text read instead.
# VORLO_PRECOMPILE_HEADERS=OFF builds without them (to check that every source
# names the headers it needs).
option(VORLO_PRECOMPILE_HEADERS "Precompile the headers shared by each family of targets" ON)
# Unity builds: each target of the project compiles its sources as one unit,
# so the headers they share are read, and their templates and inline functions
# compiled, once per target instead of once per source. Names at namespace
# scope must then differ between the sources of one target (an anonymous
# namespace does not keep them apart). VORLO_UNITY_BUILD=OFF compiles each
# source alone (the quicker rebuild after editing one file of a large target).
option(VORLO_UNITY_BUILD "Compile the sources of each target as one unit" ON)
if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND CMAKE_CXX_COMPILER_VERSION VERSION_LESS 13
   AND NOT (VORLO_UNITY_BUILD AND VORLO_PRECOMPILE_HEADERS))
  # GCC 12's bounds checks on inlined std::string copies at -O3 (the family of
  # GCC bug 105651, see -Wno-restrict) report false overflows whose presence
  # depends on which declarations came first. The default build (unity and
  # precompiled headers, which CI builds) is clean of them and keeps the
  # checks; the other orders that the options give report some, in sources
  # that are sound.
  add_compile_options(-Wno-array-bounds -Wno-stringop-overflow -Wno-stringop-overread)
endif()
# The standard headers most sources of the project include.
set(VORLO_PCH_STD_HEADERS <algorithm> <array> <atomic> <cerrno> <charconv> <chrono> <cstddef> <cstdint>
  <cstdio> <cstdlib> <cstring> <filesystem> <fstream> <functional> <map> <memory> <mutex> <optional>
  <sstream> <stdexcept> <string> <string_view> <system_error> <thread> <utility> <vector>)
if(VORLO_PRECOMPILE_HEADERS)
  add_compile_options(-Winvalid-pch -Wno-error=invalid-pch)
endif()

# vorlo_pch_family(FAMILY HEADERS ... [DEPS ...]): the precompiled HEADERS of
# FAMILY, compiled with the usage requirements of DEPS (the include folders and
# definitions that the family's members share).
function(vorlo_pch_family family)
  cmake_parse_arguments(P "" "" "HEADERS;DEPS" ${ARGN})
  if(NOT VORLO_PRECOMPILE_HEADERS)
    return()
  endif()
  set(src ${CMAKE_BINARY_DIR}/vorlo_pch_${family}.cpp)
  if(NOT EXISTS ${src})
    file(WRITE ${src} "// the precompiled headers of the ${family} targets\n")
  endif()
  add_library(vorlo_pch_${family} OBJECT ${src})
  target_link_libraries(vorlo_pch_${family} PRIVATE ${P_DEPS})
  target_precompile_headers(vorlo_pch_${family} PRIVATE ${P_HEADERS})
endfunction()

vorlo_pch_family(lib HEADERS ${VORLO_PCH_STD_HEADERS} DEPS Threads::Threads)
if(TARGET Qt5::Widgets)
  vorlo_pch_family(qt HEADERS ${VORLO_PCH_STD_HEADERS} <QAction> <QApplication> <QIcon> <QMenu> <QObject>
    <QPixmap> <QString> <QTimer> <QWidget> DEPS Threads::Threads Qt5::Widgets)
endif()
# The test family (the standard headers and GoogleTest's) is made in tests/.

# The targets TARGET links, directly or through others, in OUT.
function(vorlo_linked_targets target out)
  set(seen)
  set(todo ${target})
  while(todo)
    list(POP_FRONT todo t)
    if(NOT TARGET ${t} OR t IN_LIST seen)
      continue()
    endif()
    list(APPEND seen ${t})
    get_target_property(type ${t} TYPE)
    set(libs)
    if(NOT type STREQUAL "INTERFACE_LIBRARY" AND t STREQUAL target)
      get_target_property(libs ${t} LINK_LIBRARIES)
    endif()
    get_target_property(ilibs ${t} INTERFACE_LINK_LIBRARIES)
    foreach(l IN LISTS libs ilibs)
      # Usage requirements only: a static library's private links
      # ($<LINK_ONLY:...>) give its users no flags.
      if(NOT TARGET "${l}")
        # An imported target found in a subfolder is not visible here: its
        # name is all there is.
        if(l MATCHES "^[A-Za-z0-9_:.+-]+$" AND NOT l IN_LIST seen)
          list(APPEND seen ${l})
        endif()
        continue()
      endif()
      get_target_property(aliased ${l} ALIASED_TARGET)
      if(aliased)
        set(l ${aliased})
      endif()
      list(APPEND todo ${l})
    endforeach()
  endwhile()
  set(${out} ${seen} PARENT_SCOPE)
endfunction()

# Every C++ library and program defined under DIR and its subfolders is built
# as one unit (VORLO_UNITY_BUILD) and joins its family's precompiled header.
function(vorlo_apply_target_defaults dir)
  get_directory_property(targets DIRECTORY ${dir} BUILDSYSTEM_TARGETS)
  foreach(t IN LISTS targets)
    get_target_property(type ${t} TYPE)
    if(NOT type MATCHES "^(STATIC_LIBRARY|SHARED_LIBRARY|OBJECT_LIBRARY|EXECUTABLE)$" OR t MATCHES "^vorlo_pch_")
      continue()
    endif()
    if(VORLO_UNITY_BUILD)
      # One unit for the whole target (a batch size of 0).
      set_target_properties(${t} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE 0)
    endif()
    if(NOT VORLO_PRECOMPILE_HEADERS)
      continue()
    endif()
    get_target_property(own ${t} PRECOMPILE_HEADERS)
    get_target_property(reuse ${t} PRECOMPILE_HEADERS_REUSE_FROM)
    if(own OR reuse)
      continue()
    endif()
    vorlo_linked_targets(${t} linked)
    if("Qt5::Core" IN_LIST linked)
      set(family qt)
    elseif(type STREQUAL "EXECUTABLE" AND linked MATCHES "(^|;)(GTest::gtest|gtest)(;|$)")
      # Test programs; the test helpers' small sources rarely include
      # GoogleTest and load the smaller header of the libraries faster.
      set(family test)
    else()
      set(family lib)
    endif()
    if(TARGET vorlo_pch_${family})
      target_precompile_headers(${t} REUSE_FROM vorlo_pch_${family})
    endif()
  endforeach()
  get_directory_property(subdirs DIRECTORY ${dir} SUBDIRECTORIES)
  foreach(sub IN LISTS subdirs)
    # Only the project's own folders (not GoogleTest's, which a cross build adds).
    cmake_path(IS_PREFIX CMAKE_SOURCE_DIR ${sub} NORMALIZE inside)
    if(inside)
      vorlo_apply_target_defaults(${sub})
    endif()
  endforeach()
endfunction()
cmake_language(DEFER DIRECTORY ${CMAKE_SOURCE_DIR} CALL vorlo_apply_target_defaults ${CMAKE_SOURCE_DIR})

# vorlo_test_code(TARGET): the tests' own code (their programs and helpers) is
# compiled at -O1 in the optimised builds: it compiles in about half the time
# of -O3, and what the tests check, the libraries and programs they link and
# run, keeps the build's own level. VORLO_TEST_CODE_O1=OFF keeps the build's
# level for the tests too.
option(VORLO_TEST_CODE_O1 "Compile the tests' own code at -O1 in optimised builds" ON)
function(vorlo_test_code target)
  if(VORLO_TEST_CODE_O1)
    target_compile_options(${target} PRIVATE $<$<CONFIG:Release,RelWithDebInfo,MinSizeRel>:-O1>)
  endif()
endfunction()

# A build that runs no other build's tests (asan) leaves out the executables
# another build runs (vorlo_test_folder's MANUAL).
option(VORLO_BUILD_MANUAL_TESTS "Build the test executables that another build runs" ON)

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

# vorlo_test_folder(DIR [QT] [MANUAL] DEPS ... [ENV NAME=VALUE ...] [PROPERTIES NAME VALUE ...])
# One GoogleTest executable per test folder, named after the folder
# (tests/agent/link -> test_agent_link), from every *_test.cpp in it.
# MANUAL: build the executable but list no tests (another build runs it).
function(vorlo_test_folder dir)
  cmake_parse_arguments(T "QT;MANUAL" "" "DEPS;ENV;PROPERTIES" ${ARGN})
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
  if(T_MANUAL AND NOT VORLO_BUILD_MANUAL_TESTS)
    return()
  endif()
  string(REPLACE "/" "_" tname ${dir})
  add_executable(${tname} ${srcs})
  target_link_libraries(${tname} PRIVATE ${T_DEPS} vorlo_test_support GTest::gtest_main)
  vorlo_test_code(${tname})
  if(T_QT)
    set_target_properties(${tname} PROPERTIES AUTOMOC ON)
  endif()
  set_target_properties(${tname} PROPERTIES RUNTIME_OUTPUT_DIRECTORY ${VORLO_TEST_OUTPUT_DIR})
  vorlo_executable(${tname})
  if(T_MANUAL)
    return()
  endif()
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
