// The LV2 UI: the plug-in's own editor embedded in the host's window (an X11 UI driven by the
// host's idle calls), on the processor of the instance it belongs to (instance access). A knob the
// user turns is written to its control port through the host; a port the host moves reaches the
// parameter through the plug-in's run(), and the editor follows its parameter.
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
        if (option->key == key && option->type == floatType && option->size == sizeof(float) && option->value != nullptr)
        {
            float scale;
            std::memcpy(&scale, option->value, sizeof scale);
            if (scale > 0.0f)
                return scale;
        }
    return std::nullopt;
}

class Ui : private juce::Component, private juce::ComponentListener, private juce::AudioProcessorParameter::Listener
{
public:
    Ui(VortrelProcessor& processorIn, LV2UI_Write_Function writeIn, LV2UI_Controller controllerIn, void* parent,
       const LV2UI_Resize* resizeIn, std::optional<float> scale)
        : processor(processorIn), write(writeIn), controller(controllerIn), resizeFeature(resizeIn),
          editor(processor.createEditorIfNeeded())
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

    ~Ui() override
    {
        for (auto* parameter : processor.getParameters())
            parameter->removeListener(this);
        if (editor != nullptr)
        {
            editor->removeComponentListener(this);
            processor.editorBeingDeleted(editor.get());
            editor.reset();
        }
    }

    bool valid() const { return editor != nullptr; }
    LV2UI_Widget widget() { return getWindowHandle(); }

    void idle() { eventLoop.dispatch(); }

    int hostResized(int width, int height)
    {
        const juce::ScopedValueSetter<bool> scope(resizingForHost, true);
        setSize(width, height);
        if (editor != nullptr)
            editor->setBounds(getLocalBounds());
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

    // A change made here (the editor, a preset it loads) goes to the host's port; changes the
    // plug-in takes from its ports arrive on the audio thread and are the ports' already.
    void parameterValueChanged(int index, float newValue) override
    {
        if (!juce::MessageManager::existsAndIsCurrentThread() || index < 0 || index >= VTParam::NUM_PARAMETERS)
            return;
        const auto* parameter = dynamic_cast<const juce::RangedAudioParameter*>(processor.getParameters()[index]);
        if (parameter == nullptr)
            return;
        const float plain = parameter->convertFrom0to1(newValue);
        write(controller, Lv2Ports::controlPort(index), sizeof(float), 0, &plain);
    }

    void parameterGestureChanged(int, bool) override {}

    Lv2MessageThread::HostDriven eventLoop;
    VortrelProcessor& processor;
    LV2UI_Write_Function write;
    LV2UI_Controller controller;
    const LV2UI_Resize* resizeFeature;
    std::unique_ptr<juce::AudioProcessorEditor> editor;
    bool resizingForHost = false;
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
                                      { return self(handle)->hostResized(width, height); }};

const LV2UI_Descriptor descriptor = {
    Lv2Ports::UI_URI,
    [](const LV2UI_Descriptor*, const char*, const char*, LV2UI_Write_Function write, LV2UI_Controller controller,
       LV2UI_Widget* widget, const LV2_Feature* const* features) -> LV2UI_Handle
    {
        Lv2MessageThread::HostDriven eventLoop;
        auto* processor = Lv2Instance::processorOf(const_cast<void*>(lv2FeatureData(features, LV2_INSTANCE_ACCESS_URI)));
        auto* parent = const_cast<void*>(lv2FeatureData(features, LV2_UI__parent));
        if (processor == nullptr || parent == nullptr || write == nullptr)
            return nullptr;
        const auto* map = static_cast<const LV2_URID_Map*>(lv2FeatureData(features, LV2_URID__map));
        const auto* options = static_cast<const LV2_Options_Option*>(lv2FeatureData(features, LV2_OPTIONS__options));
        auto ui = std::make_unique<Ui>(*processor, write, controller, parent,
                                       static_cast<const LV2UI_Resize*>(lv2FeatureData(features, LV2_UI__resize)),
                                       scaleFactorOf(map, options));
        if (!ui->valid())
            return nullptr;
        *widget = ui->widget();
        return ui.release();
    },
    [](LV2UI_Handle handle)
    {
        Lv2MessageThread::HostDriven eventLoop;
        delete self(handle);
    },
    [](LV2UI_Handle, uint32_t, uint32_t, uint32_t, const void*) {},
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
