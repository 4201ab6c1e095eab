#pragma once

#include <juce_core/juce_core.h>

// Who makes the product and where to find them: every text of the window that names the maker,
// the author or the maker's site reads it from here.
namespace VTBrand
{
inline constexpr const char* PRODUCT_TITLE = "VORTREL";
inline constexpr const char* VERSION_TEXT = "v1.0";
inline constexpr const char* MAKER = "Kelvane";
// Host name only; every link adds the scheme and its path.
inline constexpr const char* WEB_HOST = "www.kelvane.com";
inline constexpr const char* AUTHOR = "Livio Sarno";
inline constexpr const char* MANUAL_PATH = "/INSTALLERS/Vortrel_Manual.pdf";

inline juce::URL websiteUrl()
{
    return juce::URL(juce::String("https://") + WEB_HOST);
}

inline juce::URL manualUrl()
{
    return juce::URL(juce::String("https://") + WEB_HOST + MANUAL_PATH);
}
} // namespace VTBrand
