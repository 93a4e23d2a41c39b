#pragma once
// Files that ship with the agent (the tray image, the sensor library) are
// looked up in the resource directory: the value of _MEIPASS2 when that
// variable is set (an empty value is kept, so names stay relative to the
// working directory), else the current working directory made absolute.
#include <string>
#include <string_view>

namespace vorlo::agent {

std::string resource_directory();

// The resource directory joined with `relative`.
std::string resource_path(std::string_view relative);

}  // namespace vorlo::agent
