#pragma once

#include <gtest/gtest.h>

#include "EditorProbe.h"
#include "PresetLibrary.h"
#include "support/TestSupport.h"

#include <cmath>
#include <memory>

// A processor over a private, empty preset library, and its editor when a test opens one.
class EditorFixture : public ::testing::Test
{
protected:
    vtest::TemporaryUserFolder userFolder;
    PresetLibrary library;
    std::unique_ptr<VortrelProcessor> processor;
    std::unique_ptr<VortrelEditor> editor;
    std::unique_ptr<EditorProbe> probe;
    int playPosition = 0;

    void makeProcessor() { processor = std::make_unique<VortrelProcessor>(); }

    // A processor started as a host starts it: stereo, 44.1 kHz, blocks of 512.
    void makePreparedProcessor()
    {
        makeProcessor();
        processor->setPlayConfigDetails(2, 2, 44100.0, 512);
        processor->prepareToPlay(44100.0, 512);
    }

    // Feeds `blocks` blocks of 512 of a drum-like signal (a decaying 80 Hz hit four times a second)
    // into the prepared processor, so that the scope and the grid have material.
    void play(int blocks)
    {
        juce::AudioBuffer<float> buffer(2, 512);
        juce::MidiBuffer midi;
        for (int b = 0; b < blocks; ++b)
        {
            for (int i = 0; i < 512; ++i, ++playPosition)
            {
                const auto t = (float)(playPosition % 11025) / 44100.0f;
                const auto v = 0.8f * std::sin(2.0f * juce::MathConstants<float>::pi * 80.0f * t) * std::exp(-20.0f * t);
                buffer.setSample(0, i, v);
                buffer.setSample(1, i, v);
            }
            processor->processBlock(buffer, midi);
        }
    }

    EditorProbe& openEditor()
    {
        if (processor == nullptr)
            makeProcessor();
        editor.reset(dynamic_cast<VortrelEditor*>(processor->createEditor()));
        if (editor == nullptr)
            throw std::runtime_error("createEditor made no VortrelEditor");
        editor->setVisible(true); // as a host shows it; it is not put on the desktop
        probe = std::make_unique<EditorProbe>(EditorProbe{*editor});
        return *probe;
    }

    void closeEditor()
    {
        probe.reset();
        editor.reset();
    }

    void TearDown() override
    {
        closeEditor();
        dismissOpenWindows();
        processor.reset();
    }

    // Clicks a button the way the framework delivers a click, then lets it run.
    static void click(juce::Button& button)
    {
        button.triggerClick();
        pumpMessages(30);
    }

    // The dialog on top, once it has come up (null when none does).
    static juce::AlertWindow* modalDialog()
    {
        for (int i = 0; i < 100; ++i)
        {
            if (auto* dialog = dynamic_cast<juce::AlertWindow*>(juce::Component::getCurrentlyModalComponent()))
                return dialog;
            pumpMessages(5);
        }
        return nullptr;
    }

    // Ends whatever dialog or menu a test left open, and lets their completions run.
    static void dismissOpenWindows()
    {
        juce::PopupMenu::dismissAllActiveMenus();
        for (int i = juce::ModalComponentManager::getInstance()->getNumModalComponents(); --i >= 0;)
            if (auto* c = juce::ModalComponentManager::getInstance()->getModalComponent(i))
                c->exitModalState(0);
        pumpMessages(30);
    }
};
