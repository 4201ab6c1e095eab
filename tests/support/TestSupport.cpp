#include "support/TestSupport.h"

namespace vtest
{
juce::File saveSnapshot(const juce::Image& image, const juce::String& name)
{
    const juce::File dir(VORTREL_SNAPSHOT_DIR);
    dir.createDirectory();
    auto file = dir.getChildFile(name + ".png");
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream(image, out);
    return file;
}

TemporaryUserFolder::TemporaryUserFolder()
    : root(juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory))
{
    root.getChildFile("Audio/Presets/Kelvane/Vortrel").deleteRecursively();
}

TemporaryUserFolder::~TemporaryUserFolder()
{
    root.getChildFile("Audio/Presets/Kelvane/Vortrel").deleteRecursively();
}
} // namespace vtest
