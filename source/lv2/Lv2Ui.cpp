// The LV2 UI: the plug-in's own editor embedded in the host's window (an X11 UI driven by the
// host's idle calls), on the processor of the instance it belongs to (instance access). Each window
// has an editor of its own. A knob the user turns is written to its control port through the host,
// which is the only way it changes the sound; a port the host moves reaches the parameter through
// the host's port event, and the editor follows its parameter.
#include <juce_audio_processors/juce_audio_processors.h>
#include <juce_gui_basics/juce_gui_basics.h>

#include <lv2/atom/atom.h>
#include <lv2/instance-access/instance-access.h>
#include <lv2/options/options.h>
#include <lv2/ui/ui.h>
#include <lv2/urid/urid.h>

#include "lv2/Lv2Features.h"
#include "lv2/Lv2Instance.h"
#include "lv2/Lv2MessageThread.h"
#include "lv2/Lv2Names.h"
#include "lv2/Lv2Ports.h"
#include "plugin/VortrelProcessor.h"

#include <cstring>
#include <memory>

namespace
{
// The host's ui:scaleFactor, when it gives one.
std::optional<float> scaleFactorOf(const LV2_URID_Map* map, const LV2_Options_Option* options)
{
    if (map == nullptr || options == nullptr)
        return std::nullopt;
    const auto key = map->map(map->handle, LV2_UI__scaleFactor);
    const auto floatType = map->map(map->handle, LV2_ATOM__Float);
    for (auto* option = options; option->key != 0; ++option)
        if (option->key == key && option->type == floatType && option->size == sizeof(float) &&
            option->value != nullptr)
        {
            float scale;
            std::memcpy(&scale, option->value, sizeof scale);
            if (scale > 0.0f)
                return scale;
        }
    return std::nullopt;
}

// The window's content: the editor, and what passes between it and the host.
class Window : private juce::Component, private juce::ComponentListener, private juce::AudioProcessorParameter::Listener
{
public:
    Window(std::shared_ptr<Lv2Instance::Shared> sharedIn, LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn,
           void* parent, const LV2UI_Resize* resizeIn, const LV2UI_Touch* touchIn, std::optional<float> scale)
        : shared(std::move(sharedIn)), processor(shared->getProcessor()), write(writeIn), controller(controllerIn),
          resizeFeature(resizeIn), touchFeature(touchIn), editor(processor.createEditor())
    {
        setOpaque(true);
        if (editor == nullptr)
            return;
        if (scale)
            editor->setScaleFactor(*scale);
        addAndMakeVisible(*editor);
        fitToEditor();
        addToDesktop(0, parent);
        setVisible(true);
        editor->addComponentListener(this);
        for (auto* parameter : processor.getParameters())
            parameter->addListener(this);
        tellHostTheSize();
    }

    ~Window() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener(this);
        if (editor != nullptr)
        {
            editor->removeComponentListener(this);
            editor.reset();
        }
    }

    bool valid() const { return editor != nullptr; }
    LV2UI_Widget widget() { return getWindowHandle(); }

    // The host's idle call: a MIDI freeze toggle to the parameter (and so to the host), then the
    // framework's messages.
    void idle(Lv2MessageThread::HostDriven& eventLoop)
    {
        shared->publishAudioThreadChanges();
        eventLoop.dispatch();
    }

    // The host reports a control port's value (its own change, automation, a preset, or the
    // echo of a write).
    void portEvent(std::uint32_t port, std::uint32_t size, std::uint32_t format, const void* buffer)
    {
        if (format != 0 || size != sizeof(float) || buffer == nullptr || port < Lv2Ports::FIRST_CONTROL ||
            port >= Lv2Ports::NUM_PORTS)
            return;
        float value;
        std::memcpy(&value, buffer, sizeof value);
        shared->portValue(static_cast<int>(port - Lv2Ports::FIRST_CONTROL), value);
    }

    // The host's size is in pixels; the editor's bounds are in its own, scaled units.
    int hostResized(int width, int height)
    {
        const juce::ScopedValueSetter<bool> scope(resizingForHost, true);
        setSize(width, height);
        if (editor != nullptr)
            editor->setBounds(editor->getLocalArea(this, getLocalBounds()));
        return 0;
    }

private:
    void paint(juce::Graphics& g) override { g.fillAll(juce::Colours::black); }

    void fitToEditor()
    {
        const auto bounds = getLocalArea(editor.get(), editor->getLocalBounds());
        setSize(bounds.getWidth(), bounds.getHeight());
    }

    void tellHostTheSize()
    {
        if (resizeFeature != nullptr && resizeFeature->ui_resize != nullptr)
            resizeFeature->ui_resize(resizeFeature->handle, getWidth(), getHeight());
    }

    void componentMovedOrResized(juce::Component&, bool, bool wasResized) override
    {
        if (!wasResized || resizingForHost)
            return;
        fitToEditor();
        tellHostTheSize();
    }

    // A change made on this side (a knob, a preset the editor loads, undo, a MIDI freeze toggle)
    // goes to the host's port; what the host has just reported is the port's already.
    void parameterValueChanged(int index, float newValue) override
    {
        if (!juce::MessageManager::existsAndIsCurrentThread() || Lv2Instance::Shared::reportingHostValue() ||
            index < 0 || index >= VTParam::NUM_PARAMETERS)
            return;
        const auto* parameter = dynamic_cast<const juce::RangedAudioParameter*>(processor.getParameters()[index]);
        if (parameter == nullptr)
            return;
        const float plain = parameter->convertFrom0to1(newValue);
        write(controller, Lv2Ports::controlPort(index), sizeof(float), 0, &plain);
    }

    // A knob grabbed and let go, for hosts that record automation by touch.
    void parameterGestureChanged(int index, bool starting) override
    {
        if (touchFeature == nullptr || touchFeature->touch == nullptr || index < 0 ||
            index >= VTParam::NUM_PARAMETERS || !juce::MessageManager::existsAndIsCurrentThread())
            return;
        touchFeature->touch(touchFeature->handle, Lv2Ports::controlPort(index), starting);
    }

    std::shared_ptr<Lv2Instance::Shared> shared;
    VortrelProcessor& processor;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Resize* resizeFeature;
    const LV2UI_Touch* touchFeature;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool resizingForHost = false;
};

// A UI: the framework held up and its messages run by the host's UI thread for as long as the
// window lives, whenever the instance goes; the window goes first.
struct Ui
{
    juce::ScopedJuceInitialiser_GUI juceLibrary;
    Lv2MessageThread::HostDriven eventLoop;
    std::unique_ptr<Window> window;

    void idle() { window->idle(eventLoop); }
};

Ui* self(LV2UI_Handle handle)
{
    return static_cast<Ui*>(handle);
}

const LV2UI_Idle_Interface idleInterface = {[](LV2UI_Handle handle)
                                            {
                                                self(handle)->idle();
                                                return 0;
                                            }};

const LV2UI_Resize resizeInterface = {nullptr, [](LV2UI_Feature_Handle handle, int width, int height)
                                      { return self(handle)->window->hostResized(width, height); }};

const LV2UI_Descriptor descriptor = {
    Lv2Names::UI_URI,
    [](const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write, LV2UI_Controller controller,
       LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
    {
        const juce::ScopedJuceInitialiser_GUI juceLibrary;
        const Lv2MessageThread::HostDriven eventLoop;
        // An instance of another copy of the plug-in (another bundle, another build) is refused.
        auto shared = Lv2Instance::sharedOf(const_cast<void*>(lv2FeatureData(features, LV2_INSTANCE_ACCESS_URI)));
        auto* parent = const_cast<void*>(lv2FeatureData(features, LV2_UI__parent));
        if (shared == nullptr || parent == nullptr || write == nullptr)
            return nullptr;
        const auto* map = static_cast<const LV2_URID_Map*>(lv2FeatureData(features, LV2_URID__map));
        const auto* options = static_cast<const LV2_Options_Option*>(lv2FeatureData(features, LV2_OPTIONS__options));
        auto ui = std::make_unique<Ui>();
        ui->window = std::make_unique<Window>(
            std::move(shared), write, controller, parent,
            static_cast<const LV2UI_Resize*>(lv2FeatureData(features, LV2_UI__resize)),
            static_cast<const LV2UI_Touch*>(lv2FeatureData(features, LV2_UI__touch)), scaleFactorOf(map, options));
        if (!ui->window->valid())
            return nullptr;
        *widget = ui->window->widget();
        return ui.release();
    },
    [](LV2UI_Handle handle)
    {
        const Lv2MessageThread::HostDriven eventLoop;
        delete self(handle);
    },
    [](LV2UI_Handle handle, uint32_t port, uint32_t size, uint32_t format, const void* buffer)
    { self(handle)->window->portEvent(port, size, format, buffer); },
    [](const char* uri) -> const void*
    {
        if (std::strcmp(uri, LV2_UI__idleInterface) == 0)
            return &idleInterface;
        if (std::strcmp(uri, LV2_UI__resize) == 0)
            return &resizeInterface;
        return nullptr;
    }};
} // namespace

extern "C" LV2_SYMBOL_EXPORT const LV2UI_Descriptor* lv2ui_descriptor(uint32_t index)
{
    return index == 0 ? &descriptor : nullptr;
}
