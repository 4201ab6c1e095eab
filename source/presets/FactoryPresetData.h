#pragma once

#include <cstddef>

// The factory presets compiled into the plug-in: the files of presets/factory byte for byte, in name
// order (generated at build time by cmake/EmbedFactoryPresets.cmake).
namespace FactoryPresetData
{
struct Preset
{
    const char* name; // file name without the extension, UTF-8
    const unsigned char* data;
    std::size_t size;
};

extern const Preset presets[];
extern const int count;
} // namespace FactoryPresetData
