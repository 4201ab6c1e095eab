#pragma once

#include <optional>

// How large the window draws its 700 x 490 design: a factor of physical pixels per design pixel.
// The factor is the user's choice when there is one, else the host's, else the desktop's, else 1.
namespace WindowScale
{
// The sizes the "Window Size" menu offers, smallest first.
inline constexpr float CHOICES[] = {1.0f, 1.25f, 1.5f, 1.75f, 2.0f, 2.5f, 3.0f};

// The factor a desktop asks for, from the scaling the window system already applies (GNOME's
// window-scaling setting, as the framework reads it) or else from the X resources' "Xft.dpi"
// (how KDE, XFCE and most window managers announce a dense screen): dots per inch / 96, to the
// nearest 0.25, kept within 1 to 3.
float fromDpi(double dotsPerInch);
float desktopFactor();

// The X resources' "Xft.dpi" in `resources` (the text of the RESOURCE_MANAGER property).
std::optional<double> xftDpiIn(const char* resources);

// The rule: the user's choice, else the host's, else the desktop's; a factor of 0 or less counts as
// none given.
float choose(float userChoice, float hostFactor, float desktop);
} // namespace WindowScale
