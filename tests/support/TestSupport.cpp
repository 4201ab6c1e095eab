/*
 * Test helpers that save images as PNG snapshots, empty the plug-in's preset library, and set
 * conditions that destructors undo: a user folder reset before and after a test, a file kept from
 * deletion, and a locale with a decimal comma. UndeletableFile and CommaDecimalLocale set active
 * only when their condition really took hold, and otherwise leave the reason in why. Each
 * destructor undoes only the steps its constructor recorded. CommaDecimalLocale changes both this
 * process's locale and its LC_ALL variable, which child processes inherit.
 */
#include "support/TestSupport.h"

#include "presets/PresetManager.h"
#include "ui/UserSettings.h"

#include <clocale>
#include <cstdlib>
#include <fcntl.h>
#include <linux/fs.h>
#include <locale>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace vtest
{
juce::File saveSnapshot(const juce::Image& image, const juce::String& name)
{
    const juce::File dir(VORTREL_SNAPSHOT_DIR);
    dir.createDirectory();
    auto file = dir.getChildFile(name + ".png");
    // FileOutputStream appends, so the old file is deleted first; if it cannot be reopened, no
    // image is written but the path is still returned.
    file.deleteFile();
    juce::FileOutputStream out(file);
    if (out.openedOk())
        juce::PNGImageFormat().writeImageToStream(image, out);
    return file;
}

void emptyPresetLibrary()
{
    const auto library = PresetManager::getDefaultLibraryRoot();
    // The whole library goes and only the factory folder returns, present but empty.
    library.deleteRecursively();
    library.getChildFile(PresetManager::FACTORY_FOLDER).createDirectory();
}

bool userFolderIsTheTestHome()
{
    const juce::File testHome(VORTREL_TEST_HOME);
    const auto userData = juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory);
    // True both for the test home itself and for a folder inside it.
    return userData == testHome || userData.isAChildOf(testHome);
}

// The constructor and the destructor both clear the library and the settings file, so a test
// neither sees nor leaves either.
TemporaryUserFolder::TemporaryUserFolder()
    : root(juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory))
{
    emptyPresetLibrary();
    UserSettings::defaultFile().deleteFile();
}

TemporaryUserFolder::~TemporaryUserFolder()
{
    emptyPresetLibrary();
    UserSettings::defaultFile().deleteFile();
}

namespace
{
bool changeImmutable(const juce::File& file, bool set)
{
    // O_NONBLOCK keeps open from blocking on a FIFO or device; read access is enough for the flag
    // ioctls.
    const int fd = ::open(file.getFullPathName().toRawUTF8(), O_RDONLY | O_NONBLOCK);
    if (fd < 0)
        return false;
    int flags = 0;
    bool done = ::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0;
    if (done)
    {
        // Only the immutable bit changes; every other attribute flag is written back as read.
        flags = set ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
        // Needs CAP_LINUX_IMMUTABLE and a filesystem with attribute flags; either failure returns
        // false.
        done = ::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0;
    }
    ::close(fd);
    return done;
}
} // namespace

UndeletableFile::UndeletableFile(const juce::File& f) : file(f)
{
    // The fallback is skipped for root, which ignores folder permissions; a 0555 folder stops
    // others from removing or renaming its entries.
    if (changeImmutable(file, true))
        immutable = true;
    else if (::geteuid() != 0 && ::chmod(file.getParentDirectory().getFullPathName().toRawUTF8(), 0555) == 0)
        folderLocked = true;
    else
        why = "neither the immutable attribute nor a read-only folder can keep the file";
    active = immutable || folderLocked;
}

UndeletableFile::~UndeletableFile()
{
    if (immutable)
        changeImmutable(file, false);
    if (folderLocked)
        ::chmod(file.getParentDirectory().getFullPathName().toRawUTF8(), 0755);
}

namespace
{
constexpr const char* GERMAN = "de_DE.UTF-8";

bool decimalPointIsComma()
{
    const auto* conventions = std::localeconv();
    return conventions != nullptr && std::string(conventions->decimal_point) == ",";
}

// A folder holding a compiled German locale, made once per machine with localedef.
juce::File generatedLocales(std::string& why)
{
    const auto dir = juce::File::getSpecialLocation(juce::File::tempDirectory).getChildFile("vortrel-test-locales");
    const auto compiled = dir.getChildFile(GERMAN);
    // The compiled locale is reused once its LC_NUMERIC file exists, so localedef runs once per
    // machine.
    if (compiled.getChildFile("LC_NUMERIC").existsAsFile())
        return dir;
    dir.createDirectory();
    juce::ChildProcess localedef;
    const juce::StringArray command{"localedef", "-i", "de_DE", "-f", "UTF-8", compiled.getFullPathName()};
    if (!localedef.start(command, juce::ChildProcess::wantStdErr))
    {
        why = "localedef could not be started (Debian's package locales has it)";
        return {};
    }
    const auto output = localedef.readAllProcessOutput();
    localedef.waitForProcessToFinish(60000);
    // Success is judged by the LC_NUMERIC file, not by localedef's exit code.
    if (!compiled.getChildFile("LC_NUMERIC").existsAsFile())
    {
        why = "localedef made no locale: " + output.toStdString();
        return {};
    }
    return dir;
}
} // namespace

CommaDecimalLocale::CommaDecimalLocale()
{
    // Copied into a string because a later setlocale call may overwrite the buffer the query
    // returns.
    previousLocale = std::setlocale(LC_ALL, nullptr);
    if (const char* lcAll = std::getenv("LC_ALL"))
    {
        hadLcAll = true;
        previousLcAll = lcAll;
    }

    name = GERMAN;
    // The system's own German locale is tried first; one is generated only if it is missing.
    if (std::setlocale(LC_ALL, GERMAN) == nullptr)
    {
        const auto dir = generatedLocales(why);
        if (dir == juce::File())
            return;
        // Recorded only when LOCPATH was unset, so the destructor removes just a value this class
        // added.
        setLocPath = std::getenv("LOCPATH") == nullptr;
        ::setenv("LOCPATH", dir.getFullPathName().toRawUTF8(), 1);
        if (std::setlocale(LC_ALL, GERMAN) == nullptr)
        {
            why = "the generated locale does not load";
            return;
        }
    }
    ::setenv("LC_ALL", GERMAN, 1);
    // Loading a locale is not enough; active is set only if its decimal point really is a comma.
    active = decimalPointIsComma();
    if (!active)
        why = "the locale does not use a decimal comma";
}

CommaDecimalLocale::~CommaDecimalLocale()
{
    std::setlocale(LC_ALL, previousLocale.c_str());
    if (hadLcAll)
        ::setenv("LC_ALL", previousLcAll.c_str(), 1);
    else
        ::unsetenv("LC_ALL");
    if (setLocPath)
        ::unsetenv("LOCPATH");
}
} // namespace vtest
