# vorlo_build_info: a small library that tells the project version and the
# git commit of the source. The commit is looked up at every build (not only
# when CMake runs), and the source is rewritten only when it changes.
set(VORLO_BUILD_INFO_CPP ${CMAKE_BINARY_DIR}/generated/build_info.cpp)
add_custom_target(vorlo_build_info_source
  COMMAND ${CMAKE_COMMAND} -DSOURCE_DIR=${CMAKE_SOURCE_DIR} -DOUT=${VORLO_BUILD_INFO_CPP}
          -DVERSION=${PROJECT_VERSION} -P ${CMAKE_SOURCE_DIR}/cmake/WriteBuildInfo.cmake
  BYPRODUCTS ${VORLO_BUILD_INFO_CPP}
  COMMENT "Build info" VERBATIM)
add_library(vorlo_build_info STATIC ${VORLO_BUILD_INFO_CPP})
add_dependencies(vorlo_build_info vorlo_build_info_source)
target_include_directories(vorlo_build_info PUBLIC ${CMAKE_SOURCE_DIR})
foreach(program traylink cfgpush traylinkw cfgpushw)
  if(TARGET ${program})
    target_link_libraries(${program} PRIVATE vorlo_build_info)
  endif()
endforeach()
