#pragma once
// The kinds of network interface and the name the network sample's rules see,
// the same on every system: "Ethernet (NAME)", "Wi-Fi (NAME)",
// "Loopback Pseudo-Interface (NAME)", "Pseudo-Interface (NAME)" or
// "Network adapter (NAME)". Only the first two can pass a rule; each system
// decides the kind and NAME from its own facts.
#include <string>
#include <string_view>

namespace vorlo::platform {

enum class NetKind { ethernet, wifi, loopback, virtual_device, other };

inline std::string interface_display_name(NetKind kind, std::string_view name) {
    const char* prefix = "Network adapter";
    switch (kind) {
        case NetKind::ethernet:
            prefix = "Ethernet";
            break;
        case NetKind::wifi:
            prefix = "Wi-Fi";
            break;
        case NetKind::loopback:
            prefix = "Loopback Pseudo-Interface";
            break;
        case NetKind::virtual_device:
            prefix = "Pseudo-Interface";
            break;
        case NetKind::other:
            break;
    }
    return std::string(prefix) + " (" + std::string(name) + ")";
}

}  // namespace vorlo::platform
