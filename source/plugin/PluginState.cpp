#include "plugin/PluginState.h"

#include "plugin/Parameters.h"
#include "presets/SafeXml.h"

#include <vector>

namespace PluginState
{
namespace
{
const juce::Identifier NAME_ATTRIBUTE{"currentPresetName"};
const juce::Identifier FOLDER_ATTRIBUTE{"currentPresetFolder"};
const juce::String SNAPSHOT_TAG{"PresetSnapshot"};

void removeSnapshotChildren(juce::XmlElement& xml)
{
    for (auto* child = xml.getFirstChildElement(); child != nullptr;)
    {
        auto* next = child->getNextElement();
        if (child->getTagName().equalsIgnoreCase(SNAPSHOT_TAG))
            xml.removeChildElement(child, true);
        child = next;
    }
}

// The values of "p0", "p1", ... up to the first missing index. One pass over the attributes, so a
// block with very many of them costs linear time.
juce::Array<float> readSnapshot(const juce::XmlElement& element)
{
    juce::NamedValueSet attributes;
    attributes.setFromXmlAttributes(element);

    std::vector<const juce::var*> byIndex((std::size_t)attributes.size(), nullptr);
    for (int i = 0; i < attributes.size(); ++i)
    {
        const auto name = attributes.getName(i).toString();
        // Only the plain decimal form counts: "p1" names index 1, "p01" names nothing.
        if (name.length() < 2 || name[0] != 'p' || !name.substring(1).containsOnly("0123456789") ||
            (name[1] == '0' && name.length() > 2) || name.length() > 10)
            continue;
        const auto index = (std::size_t)name.substring(1).getLargeIntValue();
        if (index < byIndex.size() && byIndex[index] == nullptr)
            byIndex[index] = attributes.getVarPointerAt(i);
    }

    juce::Array<float> values;
    for (const auto* value : byIndex)
    {
        if (value == nullptr)
            break;
        values.add(VTParam::textToFloat(value->toString()));
    }
    return values;
}
} // namespace

void wrapXml(const juce::XmlElement& xml, juce::MemoryBlock& block)
{
    block.reset();
    {
        juce::MemoryOutputStream out(block, false);
        out.writeInt((int)MAGIC);
        out.writeInt(0);
        xml.writeTo(out, juce::XmlElement::TextFormat().singleLine());
        out.writeByte(0);
    }
    const auto length = juce::ByteOrder::swapIfBigEndian((juce::uint32)(block.getSize() - 9));
    block.copyFrom(&length, 4, sizeof(length));
}

std::unique_ptr<juce::XmlElement> unwrapXml(const void* data, int sizeInBytes)
{
    if (data == nullptr || sizeInBytes < HEADER_SIZE + 1)
        return {};
    const auto* bytes = static_cast<const char*>(data);
    if (juce::ByteOrder::littleEndianInt(bytes) != MAGIC)
        return {};
    const auto storedLength = (juce::int32)juce::ByteOrder::littleEndianInt(bytes + 4);
    if (storedLength <= 0)
        return {};
    // A stored length beyond the data is cut to the data.
    const int length = juce::jmin(storedLength, sizeInBytes - HEADER_SIZE);
    return VTXml::parseUtf8(bytes + HEADER_SIZE, (std::size_t)length);
}

void write(juce::AudioProcessorValueTreeState& state, const PresetManager& presets, juce::MemoryBlock& block)
{
    auto xml = PresetManager::copyStateWithAllValues(state).createXml();
    jassert(xml != nullptr);
    if (xml == nullptr)
        return;

    // A snapshot child left in the tree by an older state or preset would shadow the new one.
    removeSnapshotChildren(*xml);
    xml->setAttribute(NAME_ATTRIBUTE, presets.getShownName());
    xml->setAttribute(FOLDER_ATTRIBUTE, presets.getCurrentFolder());

    if (const auto& values = presets.getSnapshot(); !values.isEmpty())
    {
        auto* snapshot = xml->createNewChildElement(SNAPSHOT_TAG);
        // The double overload writes the framework's shortest round-trip form of the number.
        for (int i = 0; i < values.size(); ++i)
            snapshot->setAttribute("p" + juce::String(i), (double)values[i]);
    }

    wrapXml(*xml, block);
}

bool restore(juce::AudioProcessorValueTreeState& state, PresetManager& presets, const void* data, int sizeInBytes)
{
    // Every check and every read comes first; the state changes only after all of them passed.
    auto xml = unwrapXml(data, sizeInBytes);
    if (xml == nullptr || !PresetManager::isStateDocument(*xml, state))
        return false;

    const auto name = xml->getStringAttribute(NAME_ATTRIBUTE);
    const auto folder = xml->getStringAttribute(FOLDER_ATTRIBUTE);

    juce::Array<float> storedSnapshot;
    for (auto* child : xml->getChildIterator())
    {
        if (child->getTagName().equalsIgnoreCase(SNAPSHOT_TAG))
        {
            storedSnapshot = readSnapshot(*child);
            break;
        }
    }

    // The bookkeeping lives in the preset library, not in the parameter tree.
    xml->removeAttribute(NAME_ATTRIBUTE);
    xml->removeAttribute(FOLDER_ATTRIBUTE);
    removeSnapshotChildren(*xml);

    state.replaceState(PresetManager::toStateTree(*xml, state));

    // A block saved with no current preset restores none: whatever this instance had loaded before
    // (its first preset at start-up) is not what the parameters now hold, and must not be offered
    // for overwriting.
    if (name.isEmpty() || name == PresetManager::UNSAVED_NAME)
    {
        presets.forgetCurrentPreset();
        return true;
    }

    // A block without a snapshot leaves the one there is.
    presets.setCurrent(name, folder, storedSnapshot.isEmpty() ? presets.getSnapshot() : storedSnapshot);
    return true;
}
} // namespace PluginState
