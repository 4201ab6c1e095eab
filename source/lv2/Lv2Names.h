#pragma once

// What names the plug-in to LV2 hosts: its URIs, its state property and the file of its binary.
// The bundle's description and the wrapper both read them here.
namespace Lv2Names
{
inline constexpr const char* PLUGIN_URI = "urn:kelvane:vortrel";
inline constexpr const char* UI_URI = "urn:kelvane:vortrel:UI";
// The state property: the processor's state block, as the framework's base-64 text.
inline constexpr const char* STATE_URI = "urn:kelvane:vortrel:StateString";
inline constexpr const char* PRESET_URI_PREFIX = "urn:kelvane:vortrel:preset:";
inline constexpr const char* BINARY = "libVortrel.so";
} // namespace Lv2Names
