// Two instances in two processes (two hosts, or a host and the standalone) working on one preset
// library at the same time: saving, overwriting, deleting, loading and restoring the factory
// presets. No file may ever be torn, empty or half written, and no preset that one of them saved
// may be lost. This program runs itself twice as the workers.

#include "PresetTestSupport.h"

#include "presets/FactoryPresetData.h"
#include "presets/SafeXml.h"

#include <cstdlib>
#include <map>

using namespace ptest;

namespace
{
// "<worker id>;<operations>;<seed>;<report file>": set only in the worker processes.
constexpr const char* WORKER_ENV = "VORTREL_PRESET_WORKER";
constexpr int OPERATIONS_PER_WORKER = 1000;
constexpr int OWN_NAMES = 6, SHARED_NAMES = 4;

juce::String ownName(int worker, int k)
{
    return "Worker " + juce::String(worker) + " - " + juce::String(k);
}

// A whole preset file of this plug-in, as a load would read it.
bool isWholePreset(const juce::File& file, const juce::AudioProcessorValueTreeState& state)
{
    juce::MemoryBlock bytes;
    if (!file.loadFileAsData(bytes) || bytes.isEmpty())
        return false;
    const auto xml = VTXml::parseFileBytes(bytes.getData(), bytes.getSize());
    return xml != nullptr && PresetManager::isStateDocument(*xml, state) &&
           xml->getNumChildElements() >= VTParam::NUM_PARAMETERS;
}

struct Counts
{
    int saves = 0, sharedSaves = 0, deletes = 0, loads = 0, restores = 0;
};

// One worker's run: everything it did, the presets of its own that must be there at the end with
// their values, and anything that went wrong.
void runWorker(int id, int operations, unsigned seed, const juce::File& report)
{
    VortrelProcessor processor;
    auto& presets = processor.presetManager;
    std::mt19937 rng(seed + (unsigned)id);
    std::map<juce::String, std::vector<float>> expected; // own presets saved and not deleted: plain values
    juce::StringArray faults;
    Counts counts;

    for (int op = 0; op < operations; ++op)
    {
        const int kind = (int)(rng() % 100);
        if (kind < 35)
        {
            const auto name = ownName(id, (int)(rng() % OWN_NAMES));
            randomise(processor, (unsigned)rng());
            if (!presets.savePreset(name, "User").wasOk())
                faults.add("save of " + name + " failed");
            expected[name] = plainValues(processor);
            ++counts.saves;
        }
        else if (kind < 55)
        {
            const auto name = "Shared " + juce::String((int)(rng() % SHARED_NAMES));
            randomise(processor, (unsigned)rng());
            if (!presets.savePreset(name, "User").wasOk())
                faults.add("save of " + name + " failed");
            ++counts.sharedSaves;
        }
        else if (kind < 65)
        {
            const auto name = ownName(id, (int)(rng() % OWN_NAMES));
            presets.rescan();
            const int index = presets.indexOf(name, "User");
            if (index >= 0 && expected.count(name) != 0)
            {
                if (!presets.loadPresetByIndex(index) || !presets.deleteCurrentPreset())
                    faults.add("delete of " + name + " failed");
                expected.erase(name);
                ++counts.deletes;
            }
        }
        else if (kind < 70)
        {
            if (presets.restoreFactoryPresets() != 0)
                faults.add("restoring the factory presets failed");
            ++counts.restores;
        }
        else
        {
            presets.rescan();
            if (presets.getEntries().isEmpty())
                continue;
            const int index = (int)(rng() % (unsigned)presets.getEntries().size());
            const auto entry = presets.getEntries()[index];
            ++counts.loads;
            if (!presets.loadPresetByIndex(index))
            {
                // Only the other worker's own presets may vanish between the listing and the load;
                // a file that is there and does not load is torn.
                if (entry.file.existsAsFile() && !isWholePreset(entry.file, processor.apvts))
                    faults.add("torn file: " + entry.folder + "/" + entry.name);
                else if (!entry.name.startsWith("Worker "))
                    faults.add("vanished: " + entry.folder + "/" + entry.name);
            }
            else if (const auto found = expected.find(entry.name);
                     entry.folder == "User" && found != expected.end() && plainValues(processor) != found->second)
            {
                faults.add(entry.name + " does not hold what this worker saved");
            }
        }
    }

    juce::XmlElement xml("Worker");
    xml.setAttribute("id", id);
    xml.setAttribute("operations", operations);
    xml.setAttribute("saves", counts.saves);
    xml.setAttribute("sharedSaves", counts.sharedSaves);
    xml.setAttribute("deletes", counts.deletes);
    xml.setAttribute("loads", counts.loads);
    xml.setAttribute("restores", counts.restores);
    for (const auto& [name, values] : expected)
    {
        auto* preset = xml.createNewChildElement("Preset");
        preset->setAttribute("name", name);
        for (std::size_t i = 0; i < values.size(); ++i)
            preset->setAttribute("p" + juce::String((int)i), (double)values[i]);
    }
    for (const auto& fault : faults)
        xml.createNewChildElement("Fault")->setAttribute("text", fault);
    EXPECT_TRUE(xml.writeTo(report));
    EXPECT_TRUE(faults.isEmpty()) << faults.joinIntoString("\n");
}
} // namespace

// The worker's side, started by the test below; skipped when run any other way.
TEST(PresetTwoProcess, DISABLED_Worker)
{
    const char* spec = std::getenv(WORKER_ENV);
    if (spec == nullptr)
        GTEST_SKIP() << "started by TwoProcessesSharingOneLibraryNeverTearOrLoseAPreset";
    const auto parts = juce::StringArray::fromTokens(spec, ";", "");
    ASSERT_EQ(parts.size(), 4);
    runWorker(parts[0].getIntValue(), parts[1].getIntValue(), (unsigned)parts[2].getIntValue(), juce::File(parts[3]));
}

TEST_F(PresetTest, TwoProcessesSharingOneLibraryNeverTearOrLoseAPreset)
{
    // The workers' user folder is one of their own, outside the test home, so that neither empties
    // the library as a test program starting there would. It has no library yet: both workers
    // write the factory presets at once as they start.
    const auto dir = juce::File::getSpecialLocation(juce::File::tempDirectory)
                         .getNonexistentChildFile("vortrel-two-process", "", false);
    ASSERT_TRUE(dir.createDirectory().wasOk());
    const auto home = dir.getChildFile("home");
    const auto root = home.getChildFile(".config/Audio/Presets/Kelvane/Vortrel");

    const auto self = juce::File::getSpecialLocation(juce::File::currentExecutableFile).getFullPathName();
    const juce::StringArray command{self, "--gtest_filter=PresetTwoProcess.DISABLED_Worker",
                                    "--gtest_also_run_disabled_tests"};
    const std::string savedHome = std::getenv("HOME") != nullptr ? std::getenv("HOME") : "";
    const std::string savedConfig = std::getenv("XDG_CONFIG_HOME") != nullptr ? std::getenv("XDG_CONFIG_HOME") : "";

    juce::ChildProcess workers[2];
    bool started[2] = {false, false};
    ::setenv("HOME", home.getFullPathName().toRawUTF8(), 1);
    ::setenv("XDG_CONFIG_HOME", home.getChildFile(".config").getFullPathName().toRawUTF8(), 1);
    for (int id = 0; id < 2; ++id)
    {
        const auto spec = juce::String(id) + ";" + juce::String(OPERATIONS_PER_WORKER) + ";7;" +
                          dir.getChildFile("report-" + juce::String(id) + ".xml").getFullPathName();
        ::setenv(WORKER_ENV, spec.toRawUTF8(), 1);
        started[id] = workers[id].start(command);
    }
    ::unsetenv(WORKER_ENV);
    ::setenv("HOME", savedHome.c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", savedConfig.c_str(), 1);
    ASSERT_TRUE(started[0] && started[1]);

    for (auto& worker : workers)
    {
        const auto output = worker.readAllProcessOutput();
        ASSERT_TRUE(worker.waitForProcessToFinish(240000));
        EXPECT_EQ(worker.getExitCode(), 0u) << output;
    }

    // Every file in the library is a whole preset, and no temporary file was left behind.
    VortrelProcessor processor;
    int filesChecked = 0;
    for (const auto& file : root.findChildFiles(juce::File::findFiles, true, "*"))
    {
        ++filesChecked;
        EXPECT_TRUE(file.hasFileExtension(PresetManager::EXT)) << "left behind: " << file.getFullPathName();
        EXPECT_TRUE(isWholePreset(file, processor.apvts)) << "torn: " << file.getFullPathName();
    }

    // Every preset a worker saved and did not delete is there with what it saved; the factory
    // presets, written by both at start and restored by both while the others worked, are whole.
    PresetManager library(processor.apvts, root);
    int operations = 0, presetsKept = 0, lost = 0;
    std::map<juce::String, int> done; // saves, deletes, loads, ... of both workers
    for (int id = 0; id < 2; ++id)
    {
        const auto report = juce::parseXML(dir.getChildFile("report-" + juce::String(id) + ".xml"));
        ASSERT_NE(report, nullptr) << "worker " << id << " wrote no report";
        operations += report->getIntAttribute("operations");
        for (const char* what : {"saves", "sharedSaves", "deletes", "loads", "restores"})
            done[what] += report->getIntAttribute(what);
        for (const auto* fault : report->getChildWithTagNameIterator("Fault"))
            ADD_FAILURE() << "worker " << id << ": " << fault->getStringAttribute("text");
        for (const auto* preset : report->getChildWithTagNameIterator("Preset"))
        {
            const auto name = preset->getStringAttribute("name");
            const int index = library.indexOf(name, "User");
            if (index < 0 || !library.loadPresetByIndex(index))
            {
                ++lost;
                ADD_FAILURE() << "lost: " << name;
                continue;
            }
            const auto loaded = plainValues(processor);
            for (std::size_t i = 0; i < loaded.size(); ++i)
            {
                const auto attribute = "p" + juce::String((int)i);
                ASSERT_TRUE(preset->hasAttribute(attribute)) << name;
                EXPECT_EQ(loaded[i], (float)preset->getDoubleAttribute(attribute)) << name << " parameter " << i;
            }
            ++presetsKept;
        }
    }
    for (int i = 0; i < FactoryPresetData::count; ++i)
        EXPECT_GE(library.indexOf(juce::String::fromUTF8(FactoryPresetData::presets[i].name), "Factory"), 0);
    EXPECT_EQ(library.checkFactoryPresets().changed, 0);
    EXPECT_EQ(operations, 2 * OPERATIONS_PER_WORKER);

    std::cout << "[ figures  ] two processes, one library: " << operations << " operations run (" << done["saves"]
              << " saves of their own presets, " << done["sharedSaves"] << " saves over shared ones, "
              << done["deletes"] << " deletes, " << done["loads"] << " loads, " << done["restores"]
              << " factory restores), " << filesChecked << " files checked whole, " << presetsKept
              << " saved presets found with their values, " << lost << " lost" << std::endl;
    RecordProperty("operations", operations);
    RecordProperty("filesChecked", filesChecked);
    RecordProperty("lost", lost);
    dir.deleteRecursively();
}
