/*
 * Checks that ManualLink finds the manual where each kind of installation puts it, that it reports
 * whether an outside opener program accepted the file, and that the editor shows the manual's path
 * when nothing can open it. openAndWait starts the link and then pumps the message loop in 20 ms
 * steps until the callback has filled the optional or the limit has passed. ScratchFolder gives
 * each case its own temporary tree, which is deleted when the folder object goes away.
 */
#include "EditorFixture.h"

#include "ui/ManualLink.h"

#include <optional>

namespace
{
// Runs the message loop until the link reports, for at most `limitMs`.
std::optional<ManualLink::Outcome> openAndWait(ManualLink& link, const juce::File& manual, int limitMs = 8000)
{
    // Stays empty until the callback runs, so an empty result after the loop means the link never
    // reported.
    std::optional<ManualLink::Outcome> outcome;
    link.open(manual, [&outcome](ManualLink::Outcome o) { outcome = o; });
    // With the default 8000 ms limit this pumps at most 400 times, and it stops after the first
    // pump that leaves the outcome set.
    for (int waited = 0; !outcome && waited < limitMs; waited += 20)
        pumpMessages(20);
    return outcome;
}

struct ScratchFolder
{
    // createTempFile only picks a fresh name in the temp folder, and the constructor turns that
    // name into a directory.
    juce::File root = juce::File::createTempFile("manual-link");
    ScratchFolder() { root.createDirectory(); }
    // Removes everything make wrote, so no file outlives its case.
    ~ScratchFolder() { root.deleteRecursively(); }
    juce::File make(const juce::String& path) const
    {
        auto file = root.getChildFile(path);
        // Creates the missing parent folders first, so nested paths such as
        // "Vortrel.vst3/Contents/Resources/manual.html" can be written.
        file.getParentDirectory().createDirectory();
        file.replaceWithText("<html></html>");
        return file;
    }
};
} // namespace

TEST(ManualLink, FindsTheManualWhereEachKindOfInstallationPutsIt)
{
    struct Layout
    {
        const char* binary;
        const char* manual;
    };
    // Each pair is a binary path and the manual path that must be found for it, both relative to
    // the scratch root.
    const Layout layouts[] = {
        {"Vortrel.vst3/Contents/x86_64-linux/Vortrel.so", "Vortrel.vst3/Contents/Resources/manual.html"},
        {"Vortrel.lv2/libVortrel.so", "Vortrel.lv2/manual.html"},
        {"Standalone/Vortrel", "Standalone/manual.html"},
        {"usr/bin/vortrel", "usr/share/doc/vortrel/manual.html"},
    };
    for (const auto& layout : layouts)
    {
        // Each layout gets a fresh folder, so a manual written for one layout cannot be found for
        // another.
        ScratchFolder scratch;
        const auto manual = scratch.make(layout.manual);
        EXPECT_EQ(ManualLink::installedFor(scratch.root.getChildFile(layout.binary)), manual) << layout.binary;
    }
    ScratchFolder empty;
    // When there is no manual anywhere, installedFor still returns a file, and that file does not
    // exist.
    EXPECT_FALSE(ManualLink::installedFor(empty.root.getChildFile("usr/bin/vortrel")).exists());
}

TEST(ManualLink, ReportsWhetherTheOpenerTookTheFile)
{
    ScratchFolder scratch;
    const auto manual = scratch.make("doc/manual.html");
    struct Case
    {
        const char* opener;
        ManualLink::Outcome expected;
    };
    // /bin/true exits with 0 and /bin/false with 1, while the third program cannot be started at
    // all; only the first counts as opened.
    const Case cases[] = {
        {"/bin/true", ManualLink::Outcome::openedInstalled},
        {"/bin/false", ManualLink::Outcome::notOpened},
        {"/nonexistent/xdg-open", ManualLink::Outcome::notOpened},
    };
    for (const auto& c : cases)
    {
        ManualLink link(c.opener);
        const auto outcome = openAndWait(link, manual);
        // Stops here rather than dereferencing an empty optional below.
        ASSERT_TRUE(outcome.has_value()) << c.opener << " never reported";
        EXPECT_EQ(*outcome, c.expected) << c.opener;
    }

    // The path reaches the opener as one argument, spaces, quotes and all (ls fails on a split one).
    const auto odd = scratch.make("Kelvane's manuals/my manual; $(x).html");
    // ls succeeds only if it receives the odd path as a single existing file.
    ManualLink list("/bin/ls");
    EXPECT_EQ(openAndWait(list, odd), ManualLink::Outcome::openedInstalled);
}

TEST_F(EditorFixture, DownloadManualSaysWhereTheFileIsWhenNothingCanOpenIt)
{
    VORTREL_NEED_DISPLAY();
    ScratchFolder scratch;
    const auto manual = scratch.make("share/doc/vortrel/manual.html");
    auto& p = openEditor();
    // Points the editor at the scratch manual and at an opener that cannot start.
    p.useManual(manual, "/nonexistent/xdg-open");
    p.chooseMenuItem(EditorProbe::MENU_MANUAL);
    for (int waited = 0; p.dialog() == nullptr && waited < 8000; waited += 20)
        pumpMessages(20);
    auto* dialog = p.dialog();
    ASSERT_NE(dialog, nullptr) << "nothing told the user";
    EXPECT_EQ(dialog->getName(), "Manual");
    EXPECT_TRUE(dialog->getDescription().contains(manual.getFullPathName())) << dialog->getDescription();

    // An opener that takes the file: no message.
    closeEditor();
    // Closes the message left over from the first half, so it cannot be mistaken for one from the
    // second editor.
    dismissOpenWindows();
    auto& q = openEditor();
    q.useManual(manual, "/bin/true");
    q.chooseMenuItem(EditorProbe::MENU_MANUAL);
    // A successful open shows nothing that could be waited for, so this waits a fixed 500 ms
    // before checking that no dialog appeared.
    pumpMessages(500);
    EXPECT_EQ(q.dialog(), nullptr);
}
