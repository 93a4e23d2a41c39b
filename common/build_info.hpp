#pragma once
// What the build knows about itself, filled in by the build (cmake/BuildInfo.cmake).
#include <string_view>

namespace vorlo {

// The project version, e.g. "2.0".
std::string_view build_version();
// The source's commit, abbreviated, with "-dirty" when the tree had changes;
// empty when the source was not a git checkout.
std::string_view build_commit();

}  // namespace vorlo
