#pragma once

#include <juce_audio_processors/juce_audio_processors.h>

#include "presets/PresetManager.h"

// The state block the host keeps in its project: a magic number, the length of the XML text, the
// parameter state with the preset bookkeeping as single-line XML, and a zero byte.
namespace PluginState
{
inline constexpr juce::uint32 MAGIC = 0x21324356;
inline constexpr int HEADER_SIZE = 8;
// Replaces the block's whole content with the current parameters and preset bookkeeping.
void write(juce::AudioProcessorValueTreeState& state, const PresetManager& presets, juce::MemoryBlock& block);

// Restores the parameters and the bookkeeping: the preset the block names, or no current preset
// when it names none ("-- unsaved --", empty or missing). A block that fails any check changes
// nothing; false then.
bool restore(juce::AudioProcessorValueTreeState& state, PresetManager& presets, const void* data, int sizeInBytes);

// The wrapping alone.
void wrapXml(const juce::XmlElement& xml, juce::MemoryBlock& block);
std::unique_ptr<juce::XmlElement> unwrapXml(const void* data, int sizeInBytes);
} // namespace PluginState
