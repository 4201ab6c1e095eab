#pragma once

#include <juce_graphics/juce_graphics.h>

// The editor's named colours: base colours of the controls (VT) and the section colours of the
// panel painting (VTCol). Defined once here; every user reads them by name.
namespace VT
{
inline const juce::Colour Black{0xFF0A0A0Au};
inline const juce::Colour DarkGrey{0xFF1A1A1Au};
inline const juce::Colour MidGrey{0xFF2E2E2Eu};
inline const juce::Colour Cyan{0xFF00FFCCu};
inline const juce::Colour CyanDim{0xFF007755u};
inline const juce::Colour White{0xFFEEEEEEu};
inline const juce::Colour TextGrey{0xFF888888u};
} // namespace VT

namespace VTCol
{
inline const juce::Colour InputBg{0xFF0F0D08u};
inline const juce::Colour InputBdr{0xFF2A2000u};
inline const juce::Colour InputLbl{0xFFDD9933u};
inline const juce::Colour ChopperBg{0xFF080E0Du};
inline const juce::Colour ChopperBdr{0xFF102020u};
inline const juce::Colour ChopperLbl{0xFF00CCBBu};
inline const juce::Colour OutputBg{0xFF090E09u};
inline const juce::Colour OutputBdr{0xFF102010u};
inline const juce::Colour OutputLbl{0xFF44CC22u};
inline const juce::Colour DecimBg{0xFF0D0A10u};
inline const juce::Colour DecimBdr{0xFF1A1028u};
inline const juce::Colour DecimLbl{0xFFAA55DDu};
inline const juce::Colour StutterBg{0xFF090C10u};
inline const juce::Colour StutterBdr{0xFF101828u};
inline const juce::Colour StutterLbl{0xFF4499EEu};
// Same value as VT::DarkGrey, kept as its own name: the two change independently.
inline const juce::Colour SepLine{0xFF1A1A1Au};
inline const juce::Colour SectionLbl{0xFF883838u};
inline const juce::Colour DCOffAccent{0xFFFFAA33u};
} // namespace VTCol
