#include "ui/WindowScale.h"

#include <juce_gui_basics/juce_gui_basics.h>

#include "plugin/DecimalText.h"

#if JUCE_LINUX || JUCE_BSD
#include <X11/Xlib.h>
#endif

#include <cmath>
#include <cstring>

namespace WindowScale
{
float fromDpi(double dotsPerInch)
{
    if (!(dotsPerInch > 0.0) || !std::isfinite(dotsPerInch))
        return 1.0f;
    const auto quarters = std::round(dotsPerInch / 96.0 * 4.0) / 4.0;
    return (float)juce::jlimit(1.0, 3.0, quarters);
}

std::optional<double> xftDpiIn(const char* resources)
{
    if (resources == nullptr)
        return std::nullopt;
    // One resource per line: "name:\tvalue".
    static constexpr char NAME[] = "Xft.dpi:";
    for (const char* line = resources; *line != '\0';)
    {
        if (std::strncmp(line, NAME, sizeof(NAME) - 1) == 0)
            if (auto value = DecimalText::readLeading(line + sizeof(NAME) - 1); value && *value > 0.0)
                return value;
        const char* next = std::strchr(line, '\n');
        if (next == nullptr)
            break;
        line = next + 1;
    }
    return std::nullopt;
}

namespace
{
// Read once per process: the X resources do not change while a window is open, as a rule, and
// reading them is a round trip to the X server.
std::optional<double> xftDpi()
{
#if JUCE_LINUX || JUCE_BSD
    static const std::optional<double> dpi = []() -> std::optional<double>
    {
        auto* display = XOpenDisplay(nullptr);
        if (display == nullptr)
            return std::nullopt;
        const auto found = xftDpiIn(XResourceManagerString(display));
        XCloseDisplay(display);
        return found;
    }();
    return dpi;
#else
    return std::nullopt;
#endif
}
} // namespace

float desktopFactor()
{
    // What the window system itself scales by (GNOME's setting): the framework applies it already.
    if (auto* display = juce::Desktop::getInstance().getDisplays().getPrimaryDisplay())
        if (display->scale > 1.0)
            return fromDpi(display->scale * 96.0);
    if (const auto dpi = xftDpi())
        return fromDpi(*dpi);
    return 1.0f;
}

float choose(float userChoice, float hostFactor, float desktop)
{
    if (userChoice > 0.0f)
        return userChoice;
    if (hostFactor > 0.0f)
        return hostFactor;
    return desktop > 0.0f ? desktop : 1.0f;
}
} // namespace WindowScale
