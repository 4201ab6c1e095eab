#include "presets/PresetManager.h"

#include "presets/FactoryPresetData.h"
#include "presets/SafeXml.h"

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <csignal>
#include <fcntl.h>
#include <sys/stat.h>
#include <stdio.h>
#include <unistd.h>

namespace
{
const juce::Identifier PARAM_TYPE{"PARAM"};
const juce::Identifier ID_PROPERTY{"id"};
const juce::Identifier VALUE_PROPERTY{"value"};

// A file name, with the extension and the save's temporary sibling, must fit the 255 bytes that
// common file systems allow.
constexpr int MAX_NAME_BYTES = 200;

// The characters a new name may not hold (besides control characters), as the library tests them
// and as a person reads them.
const juce::String UNSAFE_CHARACTERS = "/\\:*?\"<>|";
const juce::String UNSAFE_SHOWN = "/ \\ : * ? \" < > |";

bool isControlCharacter(juce::juce_wchar c)
{
    return c < 0x20 || c == 0x7f;
}

// "Drums/Fill" -> "Drums - Fill": each run of refused characters becomes a dash between words.
juce::String withUnsafeCharactersReplaced(const juce::String& name)
{
    juce::String out;
    bool inRun = false;
    for (auto p = name.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        const bool unsafe = isControlCharacter(c) || UNSAFE_CHARACTERS.containsChar(c);
        if (unsafe && !inRun)
            out << " - ";
        else if (!unsafe)
            out << juce::String::charToString(c);
        inRun = unsafe;
    }
    while (out.contains("  "))
        out = out.replace("  ", " ");
    out = out.trim();
    while (out.startsWith("-") || out.endsWith("-"))
        out = out.trimCharactersAtStart("-").trimCharactersAtEnd("-").trim();
    return out;
}

// The framework's getChildFile reads a leading '~' as a home folder and "../" as a step up; a
// checked single name is appended as it stands.
juce::File childOf(const juce::File& dir, const juce::String& name)
{
    return juce::File(dir.getFullPathName() + juce::File::getSeparatorString() + name);
}

int compareNames(const juce::String& a, const juce::String& b)
{
    const int ignoringCase = a.compareIgnoreCase(b);
    // Names equal apart from case keep a fixed order between them.
    return ignoringCase != 0 ? ignoringCase : a.compare(b);
}

// The framework reads a number's exponent into an int without a bound, so an exponent of ten or
// more significant digits overflows it (undefined behaviour). Numbers are read from the start of
// the text, as the framework does.
bool hasReadableExponent(const juce::String& text)
{
    auto p = text.getCharPointer().findEndOfWhitespace();
    if (*p == '-' || *p == '+')
        ++p;
    while (p.isDigit())
        ++p;
    if (*p == '.')
    {
        ++p;
        while (p.isDigit())
            ++p;
    }
    if (*p != 'e' && *p != 'E')
        return true;
    ++p;
    if (*p == '-' || *p == '+')
        ++p;
    while (*p == '0')
        ++p;
    int digits = 0;
    for (; p.isDigit(); ++p)
        ++digits;
    return digits <= 6;
}

// Reads at most one byte more than a preset may have, so a device or endless file stops early.
bool readBounded(const juce::File& file, juce::MemoryBlock& bytes)
{
    juce::FileInputStream in(file);
    if (!in.openedOk())
        return false;
    const auto limit = VTXml::MAX_TEXT_BYTES + 1;
    bytes.setSize(0);
    char buffer[8192];
    while (bytes.getSize() < limit)
    {
        const auto wanted = (int)juce::jmin<std::size_t>(sizeof(buffer), limit - bytes.getSize());
        const int got = in.read(buffer, wanted);
        if (got <= 0)
            break;
        bytes.append(buffer, (std::size_t)got);
    }
    return bytes.getSize() <= VTXml::MAX_TEXT_BYTES;
}

// A new hidden file beside the target holding exactly the data, flushed to disk; an invalid file when
// it could not be written whole. The name is made with O_EXCL, so two instances (or two processes)
// saving into one folder at the same moment never share a temporary file.
juce::File writeTemporary(const juce::File& dir, const void* data, std::size_t size)
{
    juce::Random random;
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const auto temp = childOf(dir, ".vortrel-save-" + juce::String((int)::getpid()) + "-" +
                                           juce::String::toHexString(random.nextInt64()) + ".tmp");
        const int fd = ::open(temp.getFullPathName().toRawUTF8(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0644);
        if (fd < 0)
        {
            if (errno == EEXIST)
                continue;
            return {};
        }
        bool written = true;
        for (std::size_t done = 0; written && done < size;)
        {
            const auto n = ::write(fd, static_cast<const char*>(data) + done, size - done);
            if (n < 0 && errno == EINTR)
                continue;
            written = n > 0;
            done += written ? (std::size_t)n : 0;
        }
        // On disk before it takes the preset's name, so that a crash leaves the old file or the new
        // one, never an empty one.
        written = written && ::fsync(fd) == 0;
        written = ::close(fd) == 0 && written;
        if (written)
            return temp;
        temp.deleteFile();
        return {};
    }
    return {};
}

// Writes beside the target and renames over it, so an existing preset is replaced whole or not at
// all, and a reader in another process sees the old file or the new one.
bool writeReplacing(const juce::File& target, const void* data, std::size_t size)
{
    const auto temp = writeTemporary(target.getParentDirectory(), data, size);
    if (temp == juce::File())
        return false;
    if (std::rename(temp.getFullPathName().toRawUTF8(), target.getFullPathName().toRawUTF8()) == 0)
        return true;
    temp.deleteFile();
    return false;
}

// Writes a file that does not exist yet, whole; false (and nothing touched) when one exists, also
// when another process wrote it a moment ago.
bool writeIfAbsent(const juce::File& target, const void* data, std::size_t size)
{
    const auto temp = writeTemporary(target.getParentDirectory(), data, size);
    if (temp == juce::File())
        return false;
    // A hard link takes the name only if it is free: the test and the write are one step. A file
    // system without hard links gets the test and the rename one after the other.
    const auto from = temp.getFullPathName(), to = target.getFullPathName();
    bool written = ::link(from.toRawUTF8(), to.toRawUTF8()) == 0;
    if (!written && errno != EEXIST && !target.exists())
        written = std::rename(from.toRawUTF8(), to.toRawUTF8()) == 0;
    temp.deleteFile();
    return written;
}

// The factory presets are written into a hidden folder of one instance's own, named with this
// prefix and its process id, before that folder becomes "Factory".
const juce::String STAGING_PREFIX = ".vortrel-factory-";

juce::File makeStagingFolder(const juce::File& root)
{
    juce::Random random;
    for (int attempt = 0; attempt < 16; ++attempt)
    {
        const auto dir = childOf(root, STAGING_PREFIX + juce::String((int)::getpid()) + "-" +
                                           juce::String::toHexString(random.nextInt64()));
        if (::mkdir(dir.getFullPathName().toRawUTF8(), 0755) == 0)
            return dir;
        if (errno != EEXIST)
            return {};
    }
    return {};
}

// Staging folders that a start which ended before it finished left behind (its process is gone).
void removeAbandonedStaging(const juce::File& root)
{
    for (const auto& dir : root.findChildFiles(juce::File::findDirectories, false, STAGING_PREFIX + "*"))
    {
        const auto pid = dir.getFileName()
                             .fromFirstOccurrenceOf(STAGING_PREFIX, false, false)
                             .upToFirstOccurrenceOf("-", false, false);
        if (pid.containsOnly("0123456789") && pid.isNotEmpty() && ::kill(pid.getIntValue(), 0) != 0 && errno == ESRCH)
            dir.deleteRecursively();
    }
}

// Gives `from` the name `to` when nothing has that name yet, in one step.
bool renameIfAbsent(const juce::File& from, const juce::File& to)
{
    const auto source = from.getFullPathName(), target = to.getFullPathName();
    if (::renameat2(AT_FDCWD, source.toRawUTF8(), AT_FDCWD, target.toRawUTF8(), RENAME_NOREPLACE) == 0)
        return true;
    // A file system without the one-step form gets the test and the rename one after the other.
    return errno == EINVAL && !to.exists() && std::rename(source.toRawUTF8(), target.toRawUTF8()) == 0;
}

juce::File factoryFile(const juce::File& factoryDir, const FactoryPresetData::Preset& preset)
{
    return childOf(factoryDir, juce::String::fromUTF8(preset.name) + PresetManager::EXT);
}

bool holdsExactly(const juce::File& file, const FactoryPresetData::Preset& preset)
{
    if (!file.existsAsFile() || file.getSize() != (juce::int64)preset.size)
        return false;
    juce::MemoryBlock bytes;
    return file.loadFileAsData(bytes) && bytes.getSize() == preset.size &&
           std::memcmp(bytes.getData(), preset.data, preset.size) == 0;
}
// The preset document a library file holds, or null when it holds none the state can take.
std::unique_ptr<juce::XmlElement> readPresetDocument(const juce::File& file,
                                                     const juce::AudioProcessorValueTreeState& state)
{
    // The file is read here and parsed as text: the parser never opens anything the file names.
    juce::MemoryBlock bytes;
    if (!readBounded(file, bytes))
        return nullptr;
    auto xml = VTXml::parseFileBytes(bytes.getData(), bytes.getSize());
    if (xml == nullptr || !PresetManager::isStateDocument(*xml, state))
        return nullptr;
    return xml;
}
} // namespace

juce::String PresetSaveResult::getErrorMessage() const
{
    switch (status)
    {
    case Status::saved:
        return {};
    case Status::invalidName:
        return "\"" + name + "\" was not saved. " + PresetManager::refusalFor(name);
    case Status::invalidFolder:
        return "\"" + name + "\" was not saved: the folder \"" + folder + "\" can't be used. Save it with SAV instead.";
    case Status::writeFailed:
        return "\"" + name + "\" could not be written to the " + folder +
               " folder. Check that the preset folder can be written to, or try another name.";
    }
    return {};
}

juce::String PresetManager::refusalFor(const juce::String& typed)
{
    const auto name = typed.trim();
    if (name.isEmpty())
        return "Type a name for the preset.";
    if (name == UNSAVED_NAME || name == NO_PRESET_TEXT)
        return "\"" + name +
               "\" is what the preset box shows when no preset is chosen, so it can't name one. "
               "Type a name of your own, for example \"My Preset\".";
    if (isValidName(name))
        return {};

    const bool unsafe = name.containsAnyOf(UNSAFE_CHARACTERS);
    bool control = false;
    for (auto p = name.getCharPointer(); !p.isEmpty();)
        if (isControlCharacter(p.getAndAdvance()))
            control = true;
    if (unsafe || control)
    {
        juce::String message = unsafe ? "Preset names can't contain " + UNSAFE_SHOWN + "."
                                      : juce::String("Preset names can't contain tabs or line breaks.");
        const auto suggestion = withUnsafeCharactersReplaced(name);
        if (isValidName(suggestion))
            message << " Try \"" << suggestion << "\".";
        return message;
    }
    if (name.containsOnly("."))
        return "A preset name needs a letter or a number, not only dots. Try \"Preset 1\".";
    if (name.getNumBytesAsUTF8() > 100)
        return "That name is too long for a preset file. Try a shorter one.";
    return "That name can't be used for a preset file. Try another one.";
}

PresetManager::PresetManager(juce::AudioProcessorValueTreeState& state) : PresetManager(state, getDefaultLibraryRoot())
{
}

PresetManager::PresetManager(juce::AudioProcessorValueTreeState& state, const juce::File& libraryRoot)
    : apvts(state), root(libraryRoot)
{
    root.createDirectory();
    installFactoryPresetsIfNew();
    getFolderDir(USER_FOLDER).createDirectory();

    // Presets dropped into the root (an installer, a user) are filed under "Factory".
    const auto factory = getFolderDir(FACTORY_FOLDER);
    for (const auto& file : root.findChildFiles(juce::File::findFiles, false, "*" + EXT))
        file.moveFileTo(childOf(factory, file.getFileName()));

    rescan();
    if (!entries.isEmpty())
        loadPresetByIndex(0);
}

juce::File PresetManager::getDefaultLibraryRoot()
{
    return juce::File::getSpecialLocation(juce::File::userApplicationDataDirectory)
        .getChildFile("Audio/Presets/Kelvane/Vortrel");
}

juce::File PresetManager::getFolderDir(const juce::String& folder) const
{
    return folder.isEmpty() ? root : childOf(root, folder);
}

void PresetManager::rescan()
{
    entries.clearQuick();

    juce::StringArray folders;
    for (const auto& dir : root.findChildFiles(juce::File::findDirectories, false, "*"))
        if (!dir.getFileName().startsWith(STAGING_PREFIX))
            folders.add(dir.getFileName());
    std::stable_sort(folders.begin(), folders.end(),
                     [](const juce::String& a, const juce::String& b) { return compareNames(a, b) < 0; });

    for (const auto& folder : folders)
    {
        auto files = getFolderDir(folder).findChildFiles(juce::File::findFiles, false, "*" + EXT);
        std::stable_sort(files.begin(), files.end(),
                         [](const juce::File& a, const juce::File& b) {
                             return compareNames(a.getFileNameWithoutExtension(), b.getFileNameWithoutExtension()) < 0;
                         });
        for (const auto& file : files)
            entries.add({folder, file.getFileNameWithoutExtension(), file, readPresetDocument(file, apvts) == nullptr});
    }

    currentIndex = indexOf(currentName, currentFolder);
}

int PresetManager::indexOf(const juce::String& name, const juce::String& folder) const
{
    for (int i = 0; i < entries.size(); ++i)
    {
        const auto& entry = entries.getReference(i);
        if (entry.name == name && entry.folder == folder)
            return i;
    }
    return -1;
}

bool PresetManager::loadPresetByIndex(int index)
{
    if (!juce::isPositiveAndBelow(index, entries.size()))
        return false;
    const auto entry = entries[index];
    if (entry.damaged)
        return false;
    // Read again: the file may have changed since it was listed.
    const auto xml = readPresetDocument(entry.file, apvts);
    if (xml == nullptr)
        return false;

    apvts.replaceState(toStateTree(*xml, apvts));
    setCurrent(entry.name, entry.folder, normalisedValues());
    return true;
}

PresetSaveResult PresetManager::savePreset(const juce::String& name, const juce::String& folder)
{
    using Status = PresetSaveResult::Status;
    const auto result = [&](Status status) { return PresetSaveResult{status, name, folder}; };
    // A preset the library listed keeps its name, even one with characters a new name may not use
    // (a file from another system or a file manager).
    const int listed = indexOf(name, folder);
    if (listed < 0 || !isLibraryFile(entries.getReference(listed)))
    {
        if (!isValidName(name))
            return result(Status::invalidName);
        if (!isValidName(folder))
            return result(Status::invalidFolder);
    }

    const auto dir = getFolderDir(folder);
    if (!dir.isDirectory() && dir.createDirectory().failed())
        return result(Status::writeFailed);

    auto xml = copyStateWithAllValues(apvts).createXml();
    if (xml == nullptr)
        return result(Status::writeFailed);
    xml->setAttribute("presetName", name);
    xml->setAttribute("presetFolder", folder);

    juce::MemoryOutputStream text;
    xml->writeTo(text, juce::XmlElement::TextFormat());
    if (!writeReplacing(childOf(dir, name + EXT), text.getData(), text.getDataSize()))
        return result(Status::writeFailed);

    rescan();
    setCurrent(name, folder, normalisedValues());
    return result(Status::saved);
}

juce::Array<float> PresetManager::normalisedValues() const
{
    juce::Array<float> values;
    for (auto* parameter : apvts.processor.getParameters())
        values.add(parameter->getValue());
    return values;
}

bool PresetManager::deleteCurrentPreset()
{
    if (!juce::isPositiveAndBelow(currentIndex, entries.size()))
        return false;
    const auto entry = entries[currentIndex];

    // Only a preset file directly inside one of the library's folders is ever removed. A file that
    // is already gone counts as deleted. When it stays, so does the current preset; the list is
    // read again all the same, so that it shows what is on disk.
    if (!isLibraryFile(entry) || entry.file.isDirectory() || !entry.file.deleteFile())
    {
        rescan();
        return false;
    }

    forgetCurrentPreset();
    rescan();
    return true;
}

bool PresetManager::isLibraryFile(const PresetEntry& entry) const
{
    const auto folderDir = getFolderDir(entry.folder);
    return entry.folder.isNotEmpty() && !entry.folder.containsChar('/') && !entry.folder.containsOnly(".") &&
           folderDir.getParentDirectory() == root && entry.file.getParentDirectory() == folderDir &&
           entry.file.getFileName() == entry.name + EXT;
}

bool PresetManager::isValidName(const juce::String& name)
{
    // Names of dots only are the current and parent folder, or are skipped by the folder listing.
    if (name.isEmpty() || name.containsOnly(".") || (int)name.getNumBytesAsUTF8() > MAX_NAME_BYTES)
        return false;
    // A preset of either name would read as "no preset" in a host state and in the preset box.
    if (name == UNSAVED_NAME || name == NO_PRESET_TEXT)
        return false;
    for (auto p = name.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        if (isControlCharacter(c) || UNSAFE_CHARACTERS.containsChar(c))
            return false;
    }
    return true;
}

juce::ValueTree PresetManager::copyStateWithAllValues(juce::AudioProcessorValueTreeState& state)
{
    auto tree = state.copyState();
    for (auto* parameter : state.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;
        const auto& id = ranged->getParameterID();
        const double value = (double)state.getRawParameterValue(id)->load();

        // The framework ties a parameter to any child that carries its id, whatever the child's type.
        bool found = false;
        for (auto child : tree)
        {
            if (child.getProperty(ID_PROPERTY).toString() == id)
            {
                found = true;
                if (!child.hasProperty(VALUE_PROPERTY))
                    child.setProperty(VALUE_PROPERTY, value, nullptr);
            }
        }
        if (!found)
            tree.appendChild(juce::ValueTree(PARAM_TYPE, {{ID_PROPERTY, id}, {VALUE_PROPERTY, value}}), nullptr);
    }
    return tree;
}

bool PresetManager::isStateDocument(const juce::XmlElement& xml, const juce::AudioProcessorValueTreeState& state)
{
    if (!xml.getTagName().equalsIgnoreCase(state.state.getType().toString()))
        return false;
    // A value of "nan" would pass straight through the parameter's range into the engine. The
    // framework reads "value" from any child that names a parameter, whatever its tag.
    for (const auto* child : xml.getChildIterator())
    {
        if (!child->hasAttribute(VALUE_PROPERTY.toString()))
            continue;
        const auto value = child->getStringAttribute(VALUE_PROPERTY.toString());
        if (!hasReadableExponent(value) || std::isnan(value.getDoubleValue()))
            return false;
    }
    return true;
}

juce::ValueTree PresetManager::toStateTree(const juce::XmlElement& xml, juce::AudioProcessorValueTreeState& state)
{
    auto tree = juce::ValueTree::fromXml(xml);
    if (tree.getType() != state.state.getType())
    {
        // A root tag in other letter case: the tree keeps the state's own type.
        juce::ValueTree typed(state.state.getType());
        typed.copyPropertiesAndChildrenFrom(tree, nullptr);
        tree = typed;
    }
    addMissingParameters(tree, state);
    return tree;
}

void PresetManager::addMissingParameters(juce::ValueTree& tree, juce::AudioProcessorValueTreeState& state)
{
    // The framework gives a parameter that the new tree does not mention a fresh child without a
    // value, and so its default; a child with the current value keeps the parameter where it is.
    for (auto* parameter : state.processor.getParameters())
    {
        auto* ranged = dynamic_cast<juce::RangedAudioParameter*>(parameter);
        if (ranged == nullptr)
            continue;
        const auto& id = ranged->getParameterID();
        bool mentioned = false;
        for (const auto& child : tree)
            mentioned = mentioned || child.getProperty(ID_PROPERTY).toString() == id;
        if (!mentioned)
            tree.appendChild(
                juce::ValueTree(PARAM_TYPE,
                                {{ID_PROPERTY, id}, {VALUE_PROPERTY, (double)state.getRawParameterValue(id)->load()}}),
                nullptr);
    }
}

void PresetManager::resetCurrentPreset()
{
    juce::ValueTree empty(apvts.state.getType());
    addMissingParameters(empty, apvts);
    apvts.replaceState(empty);
    forgetCurrentPreset();
}

void PresetManager::forgetCurrentPreset()
{
    setCurrent({}, {}, {});
}

void PresetManager::setCurrent(const juce::String& name, const juce::String& folder,
                               const juce::Array<float>& snapshotValues)
{
    currentName = name;
    currentFolder = folder;
    currentIndex = indexOf(name, folder);
    snapshot = snapshotValues;
}

juce::String PresetManager::getShownName() const
{
    return currentName.isEmpty() ? juce::String(UNSAVED_NAME) : currentName;
}

void PresetManager::installFactoryPresetsIfNew()
{
    // Once the folder exists it is the user's: a factory preset deleted from it stays deleted. So it
    // comes into being whole: the presets are written into a staging folder of this start's own,
    // which then takes the name. A start that cannot write them all leaves no "Factory" folder, and
    // the next start tries again.
    const auto factory = getFolderDir(FACTORY_FOLDER);
    if (factory.exists())
        return;
    removeAbandonedStaging(root);
    const auto staging = makeStagingFolder(root);
    if (staging == juce::File())
        return;
    bool whole = true;
    for (int i = 0; i < FactoryPresetData::count && whole; ++i)
    {
        const auto& preset = FactoryPresetData::presets[i];
        whole = writeIfAbsent(factoryFile(staging, preset), preset.data, preset.size);
    }
    if (whole && beforeFactoryFolderNamed)
        beforeFactoryFolderNamed(factory);
    if (whole && !renameIfAbsent(staging, factory) && factory.isDirectory())
    {
        // Another start, or a save into "Factory", made the folder meanwhile. What it holds stays;
        // each preset it lacks joins it, never over a file of the same name.
        for (int i = 0; i < FactoryPresetData::count; ++i)
        {
            const auto& preset = FactoryPresetData::presets[i];
            const auto from = factoryFile(staging, preset).getFullPathName();
            ::link(from.toRawUTF8(), factoryFile(factory, preset).getFullPathName().toRawUTF8());
        }
    }
    staging.deleteRecursively();
}

PresetManager::FactoryCheck PresetManager::checkFactoryPresets() const
{
    FactoryCheck check;
    const auto factory = getFolderDir(FACTORY_FOLDER);
    for (int i = 0; i < FactoryPresetData::count; ++i)
    {
        const auto& preset = FactoryPresetData::presets[i];
        const auto file = factoryFile(factory, preset);
        ++check.total;
        if (!file.existsAsFile())
            ++check.missing;
        else if (!holdsExactly(file, preset))
            ++check.changed;
    }
    return check;
}

int PresetManager::restoreFactoryPresets()
{
    const auto factory = getFolderDir(FACTORY_FOLDER);
    int failed = 0;
    if (!factory.isDirectory() && factory.createDirectory().failed())
        failed = FactoryPresetData::count;
    else
        for (int i = 0; i < FactoryPresetData::count; ++i)
        {
            const auto& preset = FactoryPresetData::presets[i];
            const auto file = factoryFile(factory, preset);
            if (!holdsExactly(file, preset) && !writeReplacing(file, preset.data, preset.size))
                ++failed;
        }
    rescan();
    return failed;
}
