// The window's refresh tick: every 33 ms while anything on screen moves, slower once nothing has for
// about a second, and back to the full rate as soon as something moves again.

#include "EditorFixture.h"
#include "UiTestHelpers.h"

namespace
{
constexpr int FULL_RATE_MS = 33;
// At most 5 ticks a second once idle.
constexpr int IDLE_AT_LEAST_MS = 200;

// Ticks until the window has slowed (two seconds of ticks at most); says whether it did.
bool tickUntilIdle(const EditorProbe& p)
{
    for (int i = 0; i < 60 && p.refreshInterval() < IDLE_AT_LEAST_MS; ++i)
        p.tick();
    return p.refreshInterval() >= IDLE_AT_LEAST_MS;
}
} // namespace

TEST_F(EditorFixture, TheTickKeepsItsRateWhileAudioArrivesAndSlowsWhenNothingMoves)
{
    makePreparedProcessor();
    auto& p = openEditor();
    EXPECT_EQ(p.refreshInterval(), FULL_RATE_MS);
    EXPECT_FALSE(p.grid().isTimerRunning()) << "the grid is repainted by the window's tick";

    // Three seconds of audio: every tick at the full rate.
    int slowTicks = 0;
    for (int i = 0; i < 90; ++i)
    {
        play(3);
        p.tick();
        slowTicks += p.refreshInterval() != FULL_RATE_MS ? 1 : 0;
    }
    EXPECT_EQ(slowTicks, 0);

    // Half a second of nothing new still ticks at the full rate; a little later the tick slows.
    for (int i = 0; i < 15; ++i)
        p.tick();
    EXPECT_EQ(p.refreshInterval(), FULL_RATE_MS);
    ASSERT_TRUE(tickUntilIdle(p));

    // The first tick with audio again repaints the displays, grid included, and is back at the full rate.
    uitest::RecordingHolder shown(*editor, 700, 490);
    auto& holder = shown.holder;
    auto* recorder = shown.recorder;
    recorder->asked.clear();
    play(3);
    p.tick();
    EXPECT_EQ(p.refreshInterval(), FULL_RATE_MS);
    const auto gridArea = holder.getLocalArea(editor.get(), p.grid().getBounds());
    bool gridAsked = false;
    for (const auto& area : recorder->asked)
        gridAsked = gridAsked || area.contains(gridArea);
    EXPECT_TRUE(gridAsked);
    processor->releaseResources();
}

TEST_F(EditorFixture, ASlowedTickReturnsToTheFullRateWhenSomethingMoves)
{
    makePreparedProcessor();
    auto& p = openEditor();

    const auto setPlain = [this](const char* id, float plain)
    {
        auto* parameter = processor->apvts.getParameter(id);
        parameter->setValueNotifyingHost(parameter->convertTo0to1(plain));
    };
    const struct
    {
        const char* what;
        bool atOnce; // without waiting for a tick
        std::function<void()> happen;
    } events[] = {
        {"audio arrives", false, [this] { play(2); }},
        {"the host moves a parameter", false, [&] { setPlain("Chaos", 0.7f); }},
        {"a parameter moves on the audio thread", false,
         [&] { processor->apvts.getParameter("Drive")->setValue(0.25f); }},
        {"the CPU figure changes", false, [this] { processor->cpuLoadPercent.store(4.5f); }},
        {"the pointer enters", true,
         [&] {
             editor->mouseEnter(mouseEventAt(*editor, {300.0f, 100.0f}, 0, {}));
         }},
        {"the pointer moves", true,
         [&] {
             editor->mouseMove(mouseEventAt(*editor, {310.0f, 100.0f}, 0, {}));
         }},
        {"a click", true,
         [&] {
             editor->mouseDown(mouseEventAt(p.slider("RATE"), {20.0f, 20.0f}));
         }},
        {"a key", true, [&] { editor->keyPressed(juce::KeyPress('x')); }},
    };
    for (const auto& event : events)
    {
        SCOPED_TRACE(event.what);
        ASSERT_TRUE(tickUntilIdle(p));
        event.happen();
        if (!event.atOnce)
            p.tick();
        EXPECT_EQ(p.refreshInterval(), FULL_RATE_MS);
    }
    processor->releaseResources();
}
