#pragma once

#include <juce_gui_basics/juce_gui_basics.h>

namespace uitest
{
// Set on a component that holds the window: records which parts the window asks to have drawn again.
struct RepaintRecorder : juce::CachedComponentImage
{
    juce::RectangleList<int> asked;
    void paint(juce::Graphics&) override {}
    bool invalidateAll() override
    {
        asked.add({0, 0, 100000, 100000});
        return true;
    }
    bool invalidate(const juce::Rectangle<int>& area) override
    {
        asked.add(area);
        return true;
    }
    void releaseResources() override {}
};

// A visible holder of the given size showing `window`, with a recorder of what the window asks to
// have drawn again; it lets the window go (not deleting it) when it ends.
struct RecordingHolder
{
    RecordingHolder(juce::Component& window, int width, int height)
    {
        holder.setSize(width, height);
        holder.setVisible(true);
        holder.addAndMakeVisible(window);
        holder.setCachedComponentImage(recorder); // the holder owns it
    }
    ~RecordingHolder()
    {
        holder.setCachedComponentImage(nullptr);
        holder.removeAllChildren();
    }
    RecordingHolder(const RecordingHolder&) = delete;
    RecordingHolder& operator=(const RecordingHolder&) = delete;

    juce::Component holder;
    RepaintRecorder* recorder = new RepaintRecorder();
};
} // namespace uitest
