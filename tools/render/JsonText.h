#pragma once

#include <juce_core/juce_core.h>

// JSON as vortrel-render writes it: one line, numbers the same in every locale (shortest round-trip
// form), non-finite numbers as null.
namespace render
{
juce::String jsonText(const juce::var& value);
} // namespace render
