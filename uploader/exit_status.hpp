#pragma once
// Exit status of cfgpush. The window stays open after a failure so that the
// user can read it; the status is given when the window is closed.

namespace vorlo::uploader {

inline constexpr int kExitCompleted = 0;     // every opened port acknowledged
inline constexpr int kExitBadSettings = 2;   // wificonfig.ini missing or unreadable
inline constexpr int kExitNoPort = 3;        // no port could be opened
inline constexpr int kExitUploadFailed = 4;  // a device failed during the upload
inline constexpr int kExitClosedEarly = 5;   // window closed before the upload ended

}  // namespace vorlo::uploader
