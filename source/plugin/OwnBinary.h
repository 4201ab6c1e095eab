#pragma once

#include <juce_core/juce_core.h>

// Where the binary holding this code lies, as the system loaded it: for a program, the kernel's
// own record of it (/proc/self/exe), whatever name or folder it was started by; for a plug-in, the
// shared object's path as its host opened it. Installed programs and plug-ins find their own files
// (bundle, manual) from here, never from argv[0], the working folder or a path compiled in.
namespace OwnBinary
{
// The plug-in's shared object, or the program itself when this code is linked into one.
juce::File file();
// The program running (/proc/self/exe), even when called from inside a plug-in.
juce::File program();
} // namespace OwnBinary
