# nlohmann_json::nlohmann_json. The library is header-only: a cross build,
# whose find root holds no copy of it, uses the build machine's headers
# through a folder that holds nothing else (the rest of /usr/include must stay
# out of a cross build).
find_package(nlohmann_json 3.10 QUIET)
if(NOT nlohmann_json_FOUND)
  if(NOT CMAKE_CROSSCOMPILING)
    find_package(nlohmann_json 3.10 REQUIRED)
  endif()
  find_path(VORLO_HOST_NLOHMANN_DIR nlohmann/json.hpp PATHS /usr/include /usr/local/include
    NO_DEFAULT_PATH NO_CMAKE_FIND_ROOT_PATH REQUIRED)
  set(host_json ${CMAKE_BINARY_DIR}/host-headers)
  file(MAKE_DIRECTORY ${host_json})
  file(CREATE_LINK ${VORLO_HOST_NLOHMANN_DIR}/nlohmann ${host_json}/nlohmann SYMBOLIC)
  add_library(nlohmann_json INTERFACE)
  target_include_directories(nlohmann_json SYSTEM INTERFACE ${host_json})
  add_library(nlohmann_json::nlohmann_json ALIAS nlohmann_json)
endif()
