#pragma once

#include "plugin/Parameters.h"

#include <array>
#include <memory>
#include <mutex>

class VortrelProcessor;

// What a plug-in instance and the windows opened on it share: the processor, which lives until the
// last of them is gone (a host may free the instance before its window), and the rule that keeps
// the processor's parameters showing what the control ports say.
//
// The ports are the truth. The engine takes a port's value itself, in run(); the parameters, which
// the editor shows and the state block saves, take it whenever the host's side reports it: a
// window's port event, and before a save or an activation (the port as it is then). The one change
// that starts inside the plug-in, a MIDI freeze toggle, reaches the parameter from
// publishAudioThreadChanges(), and from there the host, through a window.
namespace Lv2Instance
{
class Shared
{
public:
    Shared();
    ~Shared();

    VortrelProcessor& getProcessor() { return *processor; }

    // A control port's value as the host has it now. The parameter shows it if it differs from the
    // value last reported for that port; a value equal to it changes nothing, so a port the host
    // leaves as it was after a restore does not undo the restored state.
    void portValue(int row, float value);
    // After a state was restored: these are the ports' values now (NaN for a port not connected),
    // and only a different value reported later changes a parameter.
    void restored(const std::array<float, VTParam::NUM_PARAMETERS>& portValues);
    // A MIDI freeze toggle from the audio thread, into the parameter. Not on the audio thread.
    void publishAudioThreadChanges();

    // Whether this thread is inside portValue(): a window's parameter listener does not write
    // back to the host what the host has just reported.
    static bool reportingHostValue();

private:
    std::unique_ptr<VortrelProcessor> processor;
    std::array<juce::RangedAudioParameter*, VTParam::NUM_PARAMETERS> parameters{};
    // The host's side may report from several threads (a window's, the one saving); a window's
    // parameter listener may report again from inside a report.
    std::recursive_mutex lock;
    std::array<float, VTParam::NUM_PARAMETERS> reported{};
};

// The shared part of the instance behind a handle, or nullptr when the handle is not an instance
// of this very library (a copy of the plug-in from another bundle or another build).
std::shared_ptr<Shared> sharedOf(void* handle);
} // namespace Lv2Instance
