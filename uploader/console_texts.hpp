/*
 * Holds the uploader's fixed wording as compile-time constants, so that code which prints or logs
 * shares one copy of each text. The views point at string literals, which last for the whole run,
 * and inline lets several source files include the header without duplicate definitions. None of
 * the texts ends in a line break.
 */
#pragma once
// The uploader's console, status and log texts.
#include <string_view>

namespace vorlo::uploader {

inline constexpr std::string_view kCustomPortLine = "Custom COM Port : ";
inline constexpr std::string_view kBanner[] = {
    "Vorlo SERA Wifi Configure v1.0...",
    "Fetching config file from wificonfig.ini ...",
    "Do not close this window.",
    "For more info visit : https://community.vorlo.example/",
    "To buy : https://shop.vorlo.example/",
    "======================================================",
};
inline constexpr std::string_view kLoopGetport = "Loop getport";
inline constexpr std::string_view kUsingCustomPortDiscovery = "Using custom port ";
// Differs from the constant above by the colon, so the two are not interchangeable. The space at
// the end lets a port name follow directly, as in "Using custom port : COM3".
inline constexpr std::string_view kUsingCustomPort = "Using custom port : ";
inline constexpr std::string_view kFoundPort = "Found USB Vorlo on port ";
inline constexpr std::string_view kWifiDataLine = "WifiData = ";
inline constexpr std::string_view kStartedSerial = "Started serial at ";
inline constexpr std::string_view kFoundDevice =
    "Found device : Please wait until config upload completed.";
inline constexpr std::string_view kPortBusy =
    "Port busy.. Please close Vorlo App before running this program and try again.";
inline constexpr std::string_view kSending = "Sending.. Please wait..";
inline constexpr std::string_view kRecv = "RECV : ";
inline constexpr std::string_view kAckRecv = "ACK RECV from ";

inline constexpr std::string_view kStatusScanning = "Scanning for Vorlo Device";
inline constexpr std::string_view kStatusDeviceFound = "Device found... setting up communication.";
inline constexpr std::string_view kStatusUploading = "Uploading config, please wait...";
inline constexpr std::string_view kUploadCompleted = "Upload completed successfully!";

// Our own messages for the cases that end a run without an upload.
inline constexpr std::string_view kSettingsFailed = "Cannot read the settings: ";
// Starts with a space so that it can follow another sentence directly.
inline constexpr std::string_view kNothingSent = " Nothing was sent.";
inline constexpr std::string_view kNoPortOpened =
    "No device port could be opened. Nothing was sent.";
inline constexpr std::string_view kUploadFailed = "Upload failed: ";

}  // namespace vorlo::uploader
