#pragma once

#include <juce_core/juce_core.h>

// JSON as vortrel-render writes it: one line, numbers the same in every locale (shortest round-trip
// form), non-finite numbers as null.
namespace render
{
juce::String jsonText(const juce::var& value);

// What the framework's JSON reader lets through in text it has read without error: a key given twice
// in one object (it keeps the last), a comma before a closing bracket and text after the value. "line L column C: ..."
// or empty.
juce::String jsonStrictnessProblem(const juce::String& text);

// What --json prints for a command refused before anything renders:
// {"status": "refused", "exit_code": N, "error": "..."}.
juce::var refusalRecord(int exitCode, const juce::String& message);
} // namespace render
