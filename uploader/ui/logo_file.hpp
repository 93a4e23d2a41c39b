#pragma once
// The upload window's logo, read from the working directory.

namespace vorlo::uploader {

inline constexpr const char* kLogoFile = "vorlo.png";

}  // namespace vorlo::uploader
