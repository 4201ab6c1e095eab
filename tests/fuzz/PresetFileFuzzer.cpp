// libFuzzer target: any bytes as a preset file in the library. A file that is refused changes
// nothing; a file that loads is saved again through the plug-in's save path and loads the same.

#include "FuzzProcessor.h"

#include <cstddef>
#include <cstdint>

namespace
{
juce::File libraryRoot;
}

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    libraryRoot = vfuzz::initialise();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // Built on an empty library: defaults, no current preset.
    static FuzzProcessor* processor = []
    {
        auto* p = new FuzzProcessor(libraryRoot);
        p->rememberBaseline();
        return p;
    }();
    auto& presets = processor->presetManager;

    const auto user = libraryRoot.getChildFile("User");
    user.deleteRecursively();
    user.createDirectory();
    const auto input = user.getChildFile("Input.vtp");
    // replaceWithData deletes the file for no data; an empty preset file is an input too.
    vfuzz::check(size == 0 ? input.create().wasOk() : input.replaceWithData(data, size), "cannot write the input file");

    // What construction does with the library: list it, then load the first preset.
    processor->returnToBaseline();
    presets.rescan();
    vfuzz::check(presets.getEntries().size() == 1, "the input file is not listed");
    if (!presets.loadPresetByIndex(0))
    {
        vfuzz::check(presets.getCurrentIndex() == -1 && presets.getCurrentName().isEmpty() &&
                         presets.getSnapshot().isEmpty(),
                     "a refused file changed the preset bookkeeping");
        for (auto* parameter : processor->getParameters())
            vfuzz::check(parameter->getValue() == parameter->getDefaultValue(), "a refused file changed a parameter");
        return 0;
    }

    const auto loaded = processor->values();
    for (float value : loaded)
        vfuzz::check(value >= 0.0f && value <= 1.0f, "a loaded parameter is outside 0..1");
    vfuzz::check(presets.getCurrentIndex() == 0 && presets.getCurrentName() == "Input",
                 "the loaded preset is not current");
    vfuzz::check(presets.getSnapshot().size() == (int)loaded.size(), "the snapshot does not cover every parameter");

    vfuzz::check(presets.savePreset("Saved", "User").wasOk(), "saving a loaded preset failed");
    const int saved = presets.indexOf("Saved", "User");
    vfuzz::check(saved >= 0 && presets.getCurrentIndex() == saved, "the saved preset is not current");

    for (auto* parameter : processor->getParameters())
        parameter->setValueNotifyingHost(1.0f - parameter->getValue());
    vfuzz::check(presets.loadPresetByIndex(saved), "a preset saved by the plug-in does not load");
    vfuzz::check(vfuzz::sameValues(processor->values(), loaded), "the saved preset loads other values");
    return 0;
}
