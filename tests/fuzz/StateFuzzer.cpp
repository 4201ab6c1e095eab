// libFuzzer target: any bytes handed to setStateInformation. A block that is refused changes
// nothing; a block that is taken is written again and restores the same state into a fresh instance.

#include "FuzzProcessor.h"

#include <cstddef>
#include <cstdint>

namespace
{
// Set once by LLVMFuzzerInitialize and shared by every instance this target builds, so all of them
// list the same library.
juce::File libraryRoot;

// VORTREL_FUZZ_WRITE_SEEDS=<folder> <fuzzer> <preset files...>: writes real state blocks, one per
// preset file loaded with some parameters changed, and exits.
void writeSeedsIfAsked(int argc, char** argv)
{
    const char* folder = std::getenv("VORTREL_FUZZ_WRITE_SEEDS");
    if (folder == nullptr)
        return;
    // The folder is resolved against the working directory, the same way as the preset paths given
    // on the command line.
    const auto out = juce::File::getCurrentWorkingDirectory().getChildFile(folder);
    out.createDirectory();
    juce::Random random(1234);
    for (int i = 1; i < argc; ++i)
    {
        const auto preset = juce::File::getCurrentWorkingDirectory().getChildFile(argv[i]);
        // The User folder is emptied so it holds only this preset, making it the sole user preset
        // the processor constructed next can see.
        libraryRoot.getChildFile("User").deleteRecursively();
        libraryRoot.getChildFile("User").createDirectory();
        preset.copyFileTo(libraryRoot.getChildFile("User").getChildFile(preset.getFileName()));
        FuzzProcessor processor(libraryRoot);
        // Every file at an even argument index gets about a third of its parameters set to random
        // values. The fixed seed 1234 makes the same command write the same seeds.
        if (i % 2 == 0)
            for (auto* parameter : processor.getParameters())
                if (random.nextInt(3) == 0)
                    parameter->setValueNotifyingHost(random.nextFloat());
        juce::MemoryBlock block;
        processor.getStateInformation(block);
        out.getChildFile(preset.getFileNameWithoutExtension().replaceCharacter(' ', '-') + ".state")
            .replaceWithData(block.getData(), block.getSize());
    }
    // The process exits before any fuzzing starts, because seed writing is a run of its own.
    std::exit(0);
}
} // namespace

extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    libraryRoot = vfuzz::initialise();
    libraryRoot.getChildFile("User").createDirectory();
    // Seeds are written before Listed.vtp exists, and seed writing empties the User folder for
    // each file it handles.
    writeSeedsIfAsked(*argc, *argv);
    // One listed preset, so that a block naming it gets an index.
    libraryRoot.getChildFile("User/Listed.vtp")
        .replaceWithText("<VortrelV2><PARAM id=\"Rate\" value=\"2\"/></VortrelV2>");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    // restore takes the size as an int, so inputs larger than an int can hold are skipped rather
    // than truncated.
    if (size > (std::size_t)std::numeric_limits<int>::max())
        return 0;

    static FuzzProcessor* processor = []
    {
        auto* p = new FuzzProcessor(libraryRoot);            // on "Listed"
        // The baseline is remembered after this change, so every input starts with parameter 4
        // away from both the preset's value and its default.
        p->getParameters()[4]->setValueNotifyingHost(0.75f); // away from the preset and the defaults
        p->rememberBaseline();
        return p;
    }();
    // A second instance whose baseline lacks that change; it is used only as the target of the
    // round trip.
    static FuzzProcessor* copy = []
    {
        auto* p = new FuzzProcessor(libraryRoot);
        p->rememberBaseline();
        return p;
    }();

    processor->returnToBaseline();
    // Everything a refused block must leave alone is recorded after returning to the baseline, so
    // no earlier input can leak into the comparison.
    const auto valuesBefore = processor->values();
    const auto treeBefore = processor->apvts.copyState();
    const auto nameBefore = processor->presetManager.getCurrentName();
    const auto folderBefore = processor->presetManager.getCurrentFolder();
    const auto indexBefore = processor->presetManager.getCurrentIndex();
    const auto snapshotBefore = processor->presetManager.getSnapshot();

    // What setStateInformation does, with its result.
    const bool taken = PluginState::restore(processor->apvts, processor->presetManager, data, (int)size);
    if (!taken)
    {
        vfuzz::check(processor->values() == valuesBefore, "a refused block changed a parameter");
        vfuzz::check(processor->apvts.copyState().isEquivalentTo(treeBefore), "a refused block changed the tree");
        vfuzz::check(processor->presetManager.getCurrentName() == nameBefore &&
                         processor->presetManager.getCurrentFolder() == folderBefore &&
                         processor->presetManager.getCurrentIndex() == indexBefore &&
                         processor->presetManager.getSnapshot() == snapshotBefore,
                     "a refused block changed the preset bookkeeping");
        return 0;
    }

    for (float value : processor->values())
        vfuzz::check(value >= 0.0f && value <= 1.0f, "a restored parameter is outside 0..1");

    juce::MemoryBlock again;
    processor->getStateInformation(again);
    // The block written by getStateInformation holds, at byte offset 4, a little-endian 32-bit
    // count that must equal the block's total size minus 9.
    vfuzz::check(juce::ByteOrder::littleEndianInt(static_cast<const char*>(again.getData()) + 4) == again.getSize() - 9,
                 "the written length field is not size - 9");

    // The rewritten block must be accepted by the second instance and give it the same values
    // (within 1e-5) plus the same preset name, folder, index and snapshot.
    copy->returnToBaseline();
    vfuzz::check(PluginState::restore(copy->apvts, copy->presetManager, again.getData(), (int)again.getSize()),
                 "a block written by the plug-in was refused");
    vfuzz::check(vfuzz::sameValues(copy->values(), processor->values()), "the written block restores other values");
    vfuzz::check(vfuzz::sameBookkeeping(copy->presetManager, processor->presetManager),
                 "the written block restores other preset bookkeeping");
    return 0;
}
