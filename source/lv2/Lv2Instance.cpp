/*
 * Keeps an LV2 instance's processor parameters in step with the host's control ports. The
 * constructor builds the processor as an LV2 plug-in, caches one parameter pointer per table row
 * and sets every parameter to its default. portValue then passes a port's value to its parameter
 * only when it differs from the last one reported, and restored resets that memory after a state
 * load. publishAudioThreadChanges carries a MIDI freeze toggle out to the parameter, and all three
 * take the same recursive lock.
 */
#include "lv2/Lv2Instance.h"

#include "lv2/Lv2Ports.h"
#include "plugin/VortrelProcessor.h"

#include <cmath>
#include <limits>

namespace Lv2Instance
{
namespace
{
// Per thread, so a report on one thread does not mark another thread's listeners as inside it.
thread_local bool reporting = false;

bool same(float a, float b)
{
    // NaN counts as equal to NaN, so a port reported as NaN against a stored NaN changes nothing.
    return juce::exactlyEqual(a, b) || (std::isnan(a) && std::isnan(b));
}
} // namespace

Shared::Shared()
{
    // Set only around the construction, so the processor is built as LV2, then cleared for any
    // plug-in created later.
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_LV2);
    processor = std::make_unique<VortrelProcessor>();
    juce::AudioProcessor::setTypeOfNextNewPlugin(juce::AudioProcessor::wrapperType_Undefined);
    for (int i = 0; i < VTParam::NUM_PARAMETERS; ++i)
        parameters[static_cast<size_t>(i)] = processor->apvts.getParameter(VTParam::TABLE[i].id);
    // A new instance plays what its ports say, the parameters' defaults until the host writes
    // others, rather than the library's first preset: no preset is current. From here on the
    // engine takes its values from the ports.
    for (auto* parameter : parameters)
        parameter->setValueNotifyingHost(parameter->getDefaultValue());
    processor->setEngineFollowsParameters(false);
    processor->presetManager.forgetCurrentPreset();
    // NaN matches no number, so the first numeric report for each port always gets past the
    // comparison.
    reported.fill(std::numeric_limits<float>::quiet_NaN());
}

Shared::~Shared() = default;

void Shared::portValue(int row, float value)
{
    const std::lock_guard<std::recursive_mutex> hold(lock);
    auto& last = reported[static_cast<size_t>(row)];
    if (same(value, last))
        return;
    last = value;
    auto* parameter = parameters[static_cast<size_t>(row)];
    // The port value is mapped to the parameter's plain range, then to 0..1.
    const float normalised = parameter->convertTo0to1(Lv2Ports::portToPlain(VTParam::TABLE[row], value));
    if (juce::exactlyEqual(parameter->getValue(), normalised))
        return;
    // Raised only for the notify call and put back on return, even if that throws.
    const juce::ScopedValueSetter<bool> inside(reporting, true);
    parameter->setValueNotifyingHost(normalised);
}

void Shared::restored(const std::array<float, VTParam::NUM_PARAMETERS>& portValues)
{
    const std::lock_guard<std::recursive_mutex> hold(lock);
    reported = portValues;
    // The result is discarded, so a freeze toggle pending from before the restore is not published
    // afterwards.
    processor->takeFreezeFromMidi();
}

void Shared::publishAudioThreadChanges()
{
    const std::lock_guard<std::recursive_mutex> hold(lock);
    if (const auto freeze = processor->takeFreezeFromMidi())
    {
        auto* parameter = processor->apvts.getParameter(VTParam::FREEZE);
        // The freeze parameter is set to 1 for on and 0 for off.
        parameter->setValueNotifyingHost(*freeze ? 1.0f : 0.0f);
    }
}

bool Shared::reportingHostValue()
{
    return reporting;
}
} // namespace Lv2Instance
