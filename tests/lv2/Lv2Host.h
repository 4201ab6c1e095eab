#pragma once

#include <lilv-0/lilv/lilv.h> // Debian's, the library linked (the framework carries its own copy)
#include <lv2/atom/forge.h>
#include <lv2/urid/urid.h>

#include <algorithm>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace lv2test
{
// The URID map a host hands to the plug-in.
class UridMap
{
public:
    UridMap();
    LV2_URID map(const char* uri);
    const char* unmap(LV2_URID urid) const;
    LV2_URID_Map mapFeature{};
    LV2_URID_Unmap unmapFeature{};

private:
    std::map<std::string, LV2_URID> ids;
    std::vector<std::string> uris;
};

// The built bundle as lilv sees it, loaded once.
struct Bundle
{
    static Bundle& get();
    LilvWorld* world = nullptr;
    const LilvPlugin* plugin = nullptr;
    UridMap urids;
    // The plug-in's port of that symbol.
    uint32_t portIndex(const char* symbol) const;

private:
    Bundle();
};

// What a host passes at instantiation.
struct Profile
{
    const char* name;
    enum class Options
    {
        int32,  // Int options of 4 bytes (the usual)
        int64,  // Int options of 8 bytes
        long64, // Long options
        none    // no options feature at all
    } options = Options::int32;
    bool boundedBlockLength = true;
    bool connectEvents = true;
    int announcedMaximum = 512; // maxBlockLength, nominal and minimum as the host announces them
    int runLength = 512;        // frames per run()
};

// One instance of the plug-in, its control ports at their defaults until set.
class Instance
{
public:
    Instance(const Profile& profile, double sampleRate);
    ~Instance();
    bool valid() const { return instance != nullptr; }
    LilvInstance* get() const { return instance; }

    void setControl(const char* symbol, float value);
    void setControl(uint32_t port, float value) { values[port] = value; }
    float control(uint32_t port) const { return values[port]; }

    // Events for the next run: a MIDI note-on at a frame, and a time position.
    void addNoteOn(int frame, int note);
    // A time position; `beatUnit` 0 leaves time:beatUnit out, as most hosts do in 4/4.
    void addPosition(double bpm, double speed, double beatUnit = 0.0);

    // Runs `input` (two channels) through, the profile's run length per run(), with
    // `perRun(runIndex)` called before each run to add its events; returns the two output channels.
    template <typename PerRun>
    std::vector<std::vector<float>> renderWith(const std::vector<std::vector<float>>& input, PerRun&& perRun);

    std::vector<std::vector<float>> render(const std::vector<std::vector<float>>& input)
    {
        return renderWith(input, [](int) {});
    }

    // One run() of `frames` (at most the profile's run length) of the input held in `in`.
    void runOnce(int frames);
    std::vector<std::vector<float>> in, out;

private:
    void beginEvents();
    void endEvents();

    Profile profile;
    LilvInstance* instance = nullptr;
    std::vector<float> values;
    std::vector<uint8_t> eventBuffer;
    LV2_Atom_Forge forge{};
    LV2_Atom_Forge_Frame sequence{};
    bool eventsOpen = false;
    int64_t optionValue64 = 0;
    int32_t optionValue32 = 0;
    // Mapped once, so that adding events allocates nothing (a run can be traced with its events).
    struct EventUrids
    {
        LV2_URID midiEvent, position, beatsPerMinute, speed, beatUnit;
    } event{};
};

template <typename PerRun>
std::vector<std::vector<float>> Instance::renderWith(const std::vector<std::vector<float>>& input, PerRun&& perRun)
{
    const int total = static_cast<int>(input[0].size());
    std::vector<std::vector<float>> result(2, std::vector<float>(static_cast<size_t>(total)));
    int run = 0;
    for (int start = 0; start < total; start += profile.runLength, ++run)
    {
        const int n = std::min(profile.runLength, total - start);
        for (int c = 0; c < 2; ++c)
            std::copy_n(input[(size_t)c].begin() + start, n, in[(size_t)c].begin());
        perRun(run);
        runOnce(n);
        for (int c = 0; c < 2; ++c)
            std::copy_n(out[(size_t)c].begin(), n, result[(size_t)c].begin() + start);
    }
    return result;
}
} // namespace lv2test
