/*
 * Checks how the plugin's state block is written and read back: getStateInformation wraps the
 * parameter tree and the preset bookkeeping (current name, folder and snapshot) behind a header
 * holding a magic number and a byte length, and setStateInformation or PluginState::restore
 * unwraps it, rebuilds the parameters and hands the bookkeeping to the preset manager. The helpers
 * build blocks either from parsed XML through PluginState::wrapXml or from raw bytes, and they can
 * read or overwrite the length field. The tests cover round trips, the exact byte layout, how
 * snapshot attributes are read, which blocks must be rejected with no change at all, and
 * independence from the process's decimal separator.
 */
#include "PresetTestSupport.h"

#include "plugin/PluginState.h"
#include "presets/SafeXml.h"

using namespace ptest;

namespace
{
// Returns the block the processor would hand the host, so tests can compare it byte for byte.
juce::MemoryBlock stateOf(VortrelProcessor& processor)
{
    juce::MemoryBlock block;
    processor.getStateInformation(block);
    return block;
}

void restore(VortrelProcessor& processor, const juce::MemoryBlock& block)
{
    processor.setStateInformation(block.getData(), (int)block.getSize());
}

juce::MemoryBlock blockOf(const juce::String& xmlText)
{
    // A parse failure fails the current test without stopping it; the empty block returned then is
    // one the restore rejects, as the size-0 case below shows.
    auto xml = juce::parseXML(xmlText);
    EXPECT_NE(xml, nullptr) << xmlText;
    juce::MemoryBlock block;
    if (xml != nullptr)
        PluginState::wrapXml(*xml, block);
    return block;
}

// A block around bytes as they stand (which need not parse), with the length field that fits them.
juce::MemoryBlock rawBlock(const std::string& bytes)
{
    // Lays out the same header the plugin writes: the magic, then the byte count of the text, then
    // the text and a trailing zero. Only the content then decides whether a restore accepts the
    // block. MemoryOutputStream writes each int little-endian.
    juce::MemoryOutputStream out;
    out.writeInt((int)PluginState::MAGIC);
    out.writeInt((int)bytes.size());
    out.write(bytes.data(), bytes.size());
    out.writeByte(0);
    return out.getMemoryBlock();
}

juce::MemoryBlock rawBlock(const juce::String& text)
{
    // toStdString gives UTF-8, so the length field counts bytes, not characters.
    return rawBlock(text.toStdString());
}

std::unique_ptr<juce::XmlElement> xmlOf(const juce::MemoryBlock& block)
{
    return PluginState::unwrapXml(block.getData(), (int)block.getSize());
}

juce::uint32 lengthField(const juce::MemoryBlock& block)
{
    // The length sits in bytes 4 to 7, after the magic, and is stored little-endian. Reading it
    // this way gives the same number on any host.
    return juce::ByteOrder::littleEndianInt(static_cast<const char*>(block.getData()) + 4);
}

void setLengthField(juce::MemoryBlock& block, juce::uint32 length)
{
    // The value is swapped on big-endian hosts only, so the four bytes copied to offset 4 are
    // little-endian, like the ones the plugin writes.
    const auto littleEndian = juce::ByteOrder::swapIfBigEndian(length);
    block.copyFrom(&littleEndian, 4, 4);
}
} // namespace

TEST_F(PresetTest, StateRoundTripsIntoAFreshInstance)
{
    writePreset("Factory", "First", {{"Rate", "2"}});
    writePreset("User", "Chosen", {{"Chaos", "0.25"}});

    // Each seed randomises the parameters over the second listed preset, User/Chosen, which sorts
    // after Factory/First. The bookkeeping to carry over is then not the one a fresh instance
    // starts with.
    for (unsigned seed : {1u, 2u, 3u})
    {
        VortrelProcessor source;
        ASSERT_TRUE(source.presetManager.loadPresetByIndex(1));
        randomise(source, seed);
        const auto block = stateOf(source);

        VortrelProcessor target; // starts on "First"
        restore(target, block);
        EXPECT_EQ(plainValues(target), plainValues(source)) << seed;
        EXPECT_EQ(Bookkeeping(target.presetManager), Bookkeeping(source.presetManager));
        EXPECT_EQ(target.presetManager.getCurrentIndex(), 1);
        EXPECT_EQ(target.presetManager.getCurrentName(), "Chosen");
        EXPECT_EQ(target.presetManager.getCurrentFolder(), "User");

        // The bookkeeping went into the library, not into the parameter tree.
        EXPECT_FALSE(target.apvts.state.hasProperty("currentPresetName"));
        EXPECT_FALSE(target.apvts.state.hasProperty("currentPresetFolder"));
        EXPECT_FALSE(target.apvts.state.getChildWithName("PresetSnapshot").isValid());

        // Saved again, the block is the same.
        EXPECT_EQ(stateOf(target), block);
    }
}

TEST_F(PresetTest, FreshInstanceWithAnEmptyLibrarySavesUnsavedAndNoSnapshot)
{
    VortrelProcessor processor;
    const auto block = stateOf(processor);
    const auto* bytes = static_cast<const juce::uint8*>(block.getData());

    ASSERT_GT(block.getSize(), 9u);
    // The magic is compared as a little-endian number, and its first stored byte must be its
    // lowest one. The layout therefore does not depend on the host's byte order.
    EXPECT_EQ(juce::ByteOrder::littleEndianInt(bytes), 0x21324356u);
    EXPECT_EQ(bytes[0], 0x56);
    // Eight header bytes plus the final zero make nine, so a block of 109 bytes must store a
    // length of 100.
    EXPECT_EQ(lengthField(block), block.getSize() - 9);
    EXPECT_EQ(bytes[block.getSize() - 1], 0);

    // The XML text starts right after the eight header bytes and ends at the zero byte, which is
    // why it can be read as a zero-terminated UTF-8 string.
    const juce::String text(juce::CharPointer_UTF8(reinterpret_cast<const char*>(bytes + 8)));
    EXPECT_TRUE(text.startsWith("<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VortrelV2"));
    // Unlike preset files, which end their lines in CR LF, the state is written with no line
    // breaks at all.
    EXPECT_FALSE(text.containsAnyOf("\r\n"));
    // The length field is the count of UTF-8 bytes of that text.
    EXPECT_EQ((size_t)text.getNumBytesAsUTF8(), block.getSize() - 9);

    const auto xml = xmlOf(block);
    ASSERT_NE(xml, nullptr);
    // With nothing loaded, the name is the unsaved marker, the folder attribute is still written
    // though empty, and no snapshot child is stored.
    EXPECT_EQ(xml->getStringAttribute("currentPresetName"), "-- unsaved --");
    ASSERT_TRUE(xml->hasAttribute("currentPresetFolder"));
    EXPECT_EQ(xml->getStringAttribute("currentPresetFolder"), "");
    EXPECT_EQ(xml->getChildByName("PresetSnapshot"), nullptr);
    int params = 0;
    // Each parameter is written as a PARAM child with a value, one per parameter, so a restore can
    // set every one of them.
    for (auto* param : xml->getChildWithTagNameIterator("PARAM"))
    {
        ++params;
        EXPECT_TRUE(param->hasAttribute("value")) << param->getStringAttribute("id");
    }
    EXPECT_EQ(params, VTParam::NUM_PARAMETERS);
}

TEST_F(PresetTest, LengthFieldAndFinalZeroHoldForEveryState)
{
    writePreset("User", "Some", {{"Rate", "2"}});
    VortrelProcessor processor;
    for (unsigned seed = 1; seed <= 5; ++seed)
    {
        randomise(processor, seed);
        auto& presets = processor.presetManager;
        // The name is seed times seven 'ü' characters, two UTF-8 bytes each; for seed 1 that is 7
        // characters and 14 bytes. A length counted in characters would fail the check below.
        presets.setCurrent(juce::String::repeatedString("ü", (int)seed * 7), presets.getCurrentFolder(),
                           presets.getSnapshot());
        // The target block starts with 27 unrelated bytes. getStateInformation must replace them
        // rather than append, or the length check would be off by 27.
        juce::MemoryBlock block("leftover bytes that must go", 27);
        processor.getStateInformation(block);
        EXPECT_EQ(lengthField(block), block.getSize() - 9);
        EXPECT_EQ(static_cast<const char*>(block.getData())[block.getSize() - 1], 0);
        const auto xml = xmlOf(block);
        ASSERT_NE(xml, nullptr);
        EXPECT_EQ(xml->getStringAttribute("currentPresetName"), processor.presetManager.getCurrentName());
    }
}

TEST_F(PresetTest, SnapshotIsWrittenWithSerialisedDoublesAndOldSnapshotsAreDropped)
{
    writePreset("User", "Snap", {{"Rate", "2"}, {"Chaos", "0.333"}});
    VortrelProcessor processor;
    // A preset file that carries a snapshot child of its own, in any letter case.
    writeFile(libraryRoot().getChildFile("User/Carrier.vtp"),
              "<VortrelV2><PARAM id=\"Rate\" value=\"3\"/><presetsnapshot p0=\"0.9\"/></VortrelV2>");
    // The Carrier file was written after construction, so a rescan is needed before indexOf can
    // find it.
    processor.presetManager.rescan();
    ASSERT_TRUE(processor.presetManager.loadPresetByIndex(processor.presetManager.indexOf("Carrier", "User")));

    const auto xml = xmlOf(stateOf(processor));
    ASSERT_NE(xml, nullptr);
    int snapshots = 0;
    // Children are counted by tag in any letter case, so the lower-case snapshot from the preset
    // file would be counted too. Exactly one means it was dropped and replaced by the manager's
    // own.
    for (auto* child : xml->getChildIterator())
        snapshots += child->getTagName().equalsIgnoreCase("PresetSnapshot") ? 1 : 0;
    EXPECT_EQ(snapshots, 1);
    const auto* snapshot = xml->getChildByName("PresetSnapshot");
    ASSERT_NE(snapshot, nullptr);
    const auto& values = processor.presetManager.getSnapshot();
    EXPECT_EQ(snapshot->getNumAttributes(), values.size());
    for (int i = 0; i < values.size(); ++i)
        EXPECT_EQ(snapshot->getStringAttribute("p" + juce::String(i)), juce::var((double)values[i]).toString());
}

TEST_F(PresetTest, LowerCaseRootTagIsAccepted)
{
    VortrelProcessor processor;
    // The root tag is given all in lower case here.
    restore(processor, blockOf(presetText({{"Rate", "3.5"}}, "vortrelv2")));
    EXPECT_FLOAT_EQ(plain(processor, "Rate"), 3.5f);
    // The restored tree keeps the plugin's own spelling of its type, not the spelling from the
    // block.
    EXPECT_EQ(processor.apvts.state.getType().toString(), "VortrelV2");
}

TEST_F(PresetTest, UnsavedOrMissingNameRestoresParametersAndNoCurrentPreset)
{
    writePreset("User", "Current", {{"Rate", "2"}});
    // The unsaved marker, an empty name and no bookkeeping attributes at all must each be read as
    // no current preset.
    for (const juce::String attributes : {"currentPresetName=\"-- unsaved --\" currentPresetFolder=\"User\"",
                                          "currentPresetName=\"\" currentPresetFolder=\"User\"", ""})
    {
        VortrelProcessor processor;
        // Construction loads the only listed preset, so there is bookkeeping for the restore to
        // clear.
        ASSERT_EQ(processor.presetManager.getCurrentName(), "Current");

        restore(processor, blockOf("<VortrelV2 " + attributes +
                                   "><PARAM id=\"Rate\" value=\"6\"/>"
                                   "<PresetSnapshot p0=\"0.5\"/></VortrelV2>"));
        EXPECT_FLOAT_EQ(plain(processor, "Rate"), 6.0f) << attributes;
        // The preset loaded at start-up does not hold these settings: it is no longer current.
        const auto& presets = processor.presetManager;
        EXPECT_EQ(presets.getCurrentName(), "") << attributes;
        EXPECT_EQ(presets.getCurrentFolder(), "") << attributes;
        EXPECT_EQ(presets.getCurrentIndex(), -1) << attributes;
        // The snapshot carried in the block is dropped as well, since it belongs to no preset.
        EXPECT_TRUE(presets.getSnapshot().isEmpty()) << attributes;
        EXPECT_EQ(presets.getEntries().size(), 1) << "the preset itself stays in the library";
    }
}

// A project saved with no preset, reopened in a fresh instance whose library has the factory
// presets: the instance starts on the first of them, and the restore must not keep it, or the
// window would name "8-Bit Crunch" over other settings and OVR would write them into it.
TEST_F(PresetTest, UnsavedStateIntoAFreshInstanceOverFactoryPresetsNamesNoPreset)
{
    juce::MemoryBlock saved;
    {
        VortrelProcessor before; // empty library: no preset
        setPlain(before, "Bit Depth", 24.0f);
        setPlain(before, "SR Reduction", 1.0f);
        setPlain(before, "DryWet", 0.5f);
        saved = stateOf(before);
    }

    // With the Factory folder gone, the next instance starts on "8-Bit Crunch" with Bit Depth 8,
    // as the asserts below require. That gives the restore a named preset to clear.
    libraryRoot().getChildFile("Factory").deleteRecursively(); // a new user's library
    VortrelProcessor processor;
    auto& presets = processor.presetManager;
    ASSERT_EQ(presets.getCurrentName(), "8-Bit Crunch");
    ASSERT_FLOAT_EQ(plain(processor, "Bit Depth"), 8.0f);

    restore(processor, saved);
    EXPECT_FLOAT_EQ(plain(processor, "Bit Depth"), 24.0f);
    EXPECT_FLOAT_EQ(plain(processor, "SR Reduction"), 1.0f);
    EXPECT_FLOAT_EQ(plain(processor, "DryWet"), 0.5f);
    EXPECT_EQ(presets.getCurrentName(), "");
    EXPECT_EQ(presets.getCurrentFolder(), "");
    EXPECT_EQ(presets.getCurrentIndex(), -1);
    EXPECT_TRUE(presets.getSnapshot().isEmpty());

    // And it is saved again as it came.
    auto xml = PluginState::unwrapXml(stateOf(processor).getData(), (int)stateOf(processor).getSize());
    ASSERT_NE(xml, nullptr);
    EXPECT_EQ(xml->getStringAttribute("currentPresetName"), "-- unsaved --");
    EXPECT_EQ(xml->getChildByName("PresetSnapshot"), nullptr);
}

TEST_F(PresetTest, SnapshotIsReadUpToTheFirstMissingIndex)
{
    writePreset("User", "Current");
    // Reading stops at the first missing pN, so p0, p1 and p3 give two values. The tag matches in
    // any case, and attribute order does not matter. A value is read from its leading number ('0.5
    // and text' gives 0.5, 'none' gives 0), and p01 does not count as p2. Values beyond float
    // range are clamped to the float limits, and 1e-99 becomes 0. With no p0 or no snapshot child,
    // the snapshot keeps what the loaded preset set.
    const struct
    {
        juce::String snapshot;
        std::vector<float> expected; // empty: the snapshot stays as it was
    } cases[] = {
        {"<PresetSnapshot p0=\"0.25\" p1=\"0.5\" p3=\"0.75\"/>", {0.25f, 0.5f}},
        {"<presetSNAPSHOT p1=\"0.5\" p0=\"0.125\"/>", {0.125f, 0.5f}},
        {"<PresetSnapshot p0=\"0.5 and text\" p1=\"none\" p01=\"0.3\"/>", {0.5f, 0.0f}},
        {"<PresetSnapshot p0=\"9e85\" p1=\"-1e300\" p2=\"1e-99\"/>",
         {std::numeric_limits<float>::max(), std::numeric_limits<float>::lowest(), 0.0f}},
        {"<PresetSnapshot p1=\"0.5\" p2=\"0.5\"/>", {}},
        {"", {}},
    };
    for (const auto& c : cases)
    {
        VortrelProcessor processor;
        // This is the snapshot set when construction loaded User/Current, one value per parameter.
        const std::vector<float> before(processor.presetManager.getSnapshot().begin(),
                                        processor.presetManager.getSnapshot().end());
        ASSERT_EQ(before.size(), (size_t)VTParam::NUM_PARAMETERS);

        restore(processor, blockOf("<VortrelV2 currentPresetName=\"Current\" currentPresetFolder=\"User\">" +
                                   c.snapshot + "</VortrelV2>"));
        const std::vector<float> after(processor.presetManager.getSnapshot().begin(),
                                       processor.presetManager.getSnapshot().end());
        EXPECT_EQ(after, c.expected.empty() ? before : c.expected) << c.snapshot;
        // In every case the name and folder point at the single listed entry.
        EXPECT_EQ(processor.presetManager.getCurrentIndex(), 0);

        // Whatever was read is written so that it reads back the same.
        VortrelProcessor other;
        // A fresh instance fed the re-saved block must hold the same bookkeeping, whatever was
        // read.
        restore(other, stateOf(processor));
        EXPECT_EQ(Bookkeeping(other.presetManager), Bookkeeping(processor.presetManager)) << c.snapshot;
    }
}

TEST_F(PresetTest, NamedPresetThatIsNotListedKeepsIndexMinusOne)
{
    VortrelProcessor processor;
    // A name with no matching entry is still kept, along with its folder and snapshot; only the
    // index of -1 shows it is not listed.
    restore(processor, blockOf("<VortrelV2 currentPresetName=\"Gone\" currentPresetFolder=\"User\">"
                               "<PresetSnapshot p0=\"1\"/></VortrelV2>"));
    EXPECT_EQ(processor.presetManager.getCurrentName(), "Gone");
    EXPECT_EQ(processor.presetManager.getCurrentFolder(), "User");
    EXPECT_EQ(processor.presetManager.getCurrentIndex(), -1);
    EXPECT_EQ(
        std::vector<float>(processor.presetManager.getSnapshot().begin(), processor.presetManager.getSnapshot().end()),
        std::vector<float>{1.0f});
}

TEST_F(PresetTest, ParamChildrenFollowTheFrameworksRules)
{
    VortrelProcessor processor;
    setPlain(processor, "Drive", 5.0f);
    setPlain(processor, "Chaos", 0.8f);
    setPlain(processor, "BPM", 90.0f);
    const auto untouched = plain(processor, "Leveler");

    // "Drive" missing, "Chaos" without value, an unknown id, and "BPM" with a value.
    restore(processor, blockOf(presetText({{"Chaos", ""}, {"Mystery", "12"}, {"BPM", "133"}})));
    // Drive was absent from the block and keeps its value. Chaos had a PARAM without a value and
    // falls back to its default. The unknown id is ignored.
    EXPECT_FLOAT_EQ(plain(processor, "Drive"), 5.0f);
    EXPECT_FLOAT_EQ(plain(processor, "Chaos"), VTParam::DEFAULT_CHAOS);
    EXPECT_FLOAT_EQ(plain(processor, "BPM"), 133.0f);
    // Leveler is not named in the block either, and it is left unchanged.
    EXPECT_FLOAT_EQ(plain(processor, "Leveler"), untouched);

    // Saved now, the block still carries Drive's current value.
    const auto xml = xmlOf(stateOf(processor));
    ASSERT_NE(xml, nullptr);
    // The restored tree has no PARAM for Drive, yet the saved state writes one with Drive's
    // current value.
    auto* drive = xml->getChildByAttribute("id", "Drive");
    ASSERT_NE(drive, nullptr);
    EXPECT_FLOAT_EQ((float)drive->getDoubleAttribute("value"), 5.0f);
}

TEST_F(PresetTest, StateAfterResetCarriesEveryCurrentValue)
{
    VortrelProcessor processor;
    randomise(processor, 42);
    const auto values = plainValues(processor);
    // Resetting clears the bookkeeping but must not move any parameter.
    processor.presetManager.resetCurrentPreset();
    EXPECT_EQ(plainValues(processor), values);
    const auto block = stateOf(processor);

    VortrelProcessor other;
    restore(other, block);
    EXPECT_EQ(plainValues(other), values);
}

TEST_F(PresetTest, StoredLengthBeyondTheDataIsCutToTheData)
{
    VortrelProcessor source;
    setPlain(source, "Rate", 4.25f);
    auto block = stateOf(source);
    // The field claims 1000 bytes more than the block holds. The reader takes only what is there,
    // and the whole document is still present, so Rate comes back.
    setLengthField(block, lengthField(block) + 1000);

    VortrelProcessor target;
    restore(target, block);
    EXPECT_FLOAT_EQ(plain(target, "Rate"), 4.25f);
}

TEST_F(PresetTest, HostileBlocksChangeNothing)
{
    writePreset("User", "Current", {{"Rate", "2"}});
    VortrelProcessor processor;
    setPlain(processor, "Chaos", 0.4f); // parameters away from the preset, so that any restore would show

    // This well-formed block would change Rate and Chaos. It is the source of the truncated and
    // edited cases below.
    const auto good = blockOf(presetText({{"Rate", "7"}, {"Chaos", "0.9"}}));
    const juce::String param = "<PARAM id=\"Rate\" value=\"7\"/>";
    // Each raw case also names a current preset, so any partial acceptance would show in the
    // bookkeeping.
    const juce::String named = "currentPresetName=\"Evil\" currentPresetFolder=\"User\"";

    std::vector<std::pair<juce::String, juce::MemoryBlock>> cases;
    // Sizes 0 to 8 cover an empty block, a cut header, and the bare header with no text after it.
    for (size_t size = 0; size <= 8; ++size)
        cases.emplace_back("first " + juce::String((int)size) + " bytes", juce::MemoryBlock(good.getData(), size));
    {
        auto block = good;
        // Flipping the lowest bit of the first byte breaks the magic.
        static_cast<char*>(block.getData())[0] ^= 1;
        cases.emplace_back("wrong magic", block);
    }
    {
        auto block = good;
        setLengthField(block, 0);
        cases.emplace_back("length 0", block);
    }
    {
        auto block = good;
        // With the top bit set, the length is negative when read as a signed int.
        setLengthField(block, lengthField(block) | 0x80000000u);
        cases.emplace_back("length with the top bit set", block);
    }
    // With half the bytes, the stored length overruns and what is left is only part of the
    // document.
    cases.emplace_back("stored length larger than the data", juce::MemoryBlock(good.getData(), good.getSize() / 2));
    cases.emplace_back("XML that does not parse", rawBlock("<VortrelV2 " + named + "><PARAM id=\"Rate\" value="));
    cases.emplace_back("unclosed root", rawBlock("<VortrelV2 " + named + ">" + param));
    cases.emplace_back("another root tag", rawBlock("<OtherPlugin " + named + ">" + param + "</OtherPlugin>"));
    cases.emplace_back("no element", rawBlock(std::string("<?xml version=\"1.0\"?> just text")));
    // The padding alone is MAX_TEXT_BYTES long, so the whole text is over the limit.
    cases.emplace_back("huge attribute", rawBlock("<VortrelV2 " + named + " pad=\"" +
                                                  juce::String::repeatedString("x", (int)VTXml::MAX_TEXT_BYTES) +
                                                  "\">" + param + "</VortrelV2>"));
    // Well inside the size limit; the parser would recurse once per level.
    cases.emplace_back("deep nesting",
                       rawBlock("<VortrelV2 " + named + ">" + param + juce::String::repeatedString("<a>", 100000) +
                                juce::String::repeatedString("</a>", 100000) + "</VortrelV2>"));
    // The same depth left unclosed, with an attribute on every level, must be refused as well.
    cases.emplace_back("deep nesting never closed", rawBlock("<VortrelV2 " + named + ">" + param +
                                                             juce::String::repeatedString("<a x='1'>", 100000)));
    // The root plus MAX_DEPTH nested elements is one level past the limit. The accepted document
    // after the loop has one level fewer.
    cases.emplace_back("nesting one level too deep",
                       rawBlock("<VortrelV2 " + named + ">" + param +
                                juce::String::repeatedString("<a>", VTXml::MAX_DEPTH) +
                                juce::String::repeatedString("</a>", VTXml::MAX_DEPTH) + "</VortrelV2>"));
    // A document type that declares entities makes the block rejected.
    cases.emplace_back("document type with entities", rawBlock("<!DOCTYPE v [<!ENTITY e \"&e;&e;\">]><VortrelV2 " +
                                                               named + " x=\"&e;\">" + param + "</VortrelV2>"));
    cases.emplace_back("entity without its semicolon",
                       rawBlock("<VortrelV2 " + named + " x=\"&amp\">" + param + "</VortrelV2>;"));
    // 'nan' is no number, and a PARAM value that is not a number rejects the whole block, not only
    // that parameter.
    cases.emplace_back("value that is not a number",
                       rawBlock("<VortrelV2 " + named + "><PARAM id=\"Rate\" value=\"nan\"/></VortrelV2>"));
    cases.emplace_back("malformed UTF-8", rawBlock("<VortrelV2 " + named.toStdString() + " x=\"\x80 and more text\">" +
                                                   param.toStdString() + "</VortrelV2>"));
    // The same 'nan' under a tag other than PARAM also rejects the block.
    cases.emplace_back("not a number under another tag",
                       rawBlock("<VortrelV2 " + named + "><Other id=\"Rate\" value=\"nan\"/></VortrelV2>"));
    // A bookkeeping attribute carrying a base64: prefix is rejected.
    cases.emplace_back(
        "binary data for the bookkeeping",
        rawBlock(juce::String("<VortrelV2 base64:currentPresetName=\"VXNlcg==\">") + param + "</VortrelV2>"));
    // An attribute repeated on one element rejects the block rather than resolving to either
    // value.
    cases.emplace_back("an attribute given twice",
                       rawBlock("<VortrelV2 " + named + "><PARAM id=\"Rate\" value=\"7\" value=\"1\"/></VortrelV2>"));
    // Inside quotes '</a>' is only attribute text, so the <a> element stays unclosed and the block
    // is rejected.
    cases.emplace_back("closing tag hidden in an attribute",
                       rawBlock("<VortrelV2 " + named + ">" + param + "<a x=\"</a>\">" + "</VortrelV2>"));

    for (const auto& [label, block] : cases)
    {
        // These values are captured before each case, so every case is checked against the state
        // the previous ones left.
        const auto values = plainValues(processor);
        const Bookkeeping before(processor.presetManager);
        const auto tree = processor.apvts.copyState();

        // Both paths are tried. PluginState::restore must report failure, and setStateInformation,
        // called afterwards, must change nothing either.
        EXPECT_FALSE(
            PluginState::restore(processor.apvts, processor.presetManager, block.getData(), (int)block.getSize()))
            << label;
        restore(processor, block);
        EXPECT_EQ(plainValues(processor), values) << label;
        EXPECT_EQ(Bookkeeping(processor.presetManager), before) << label;
        EXPECT_TRUE(processor.apvts.copyState().isEquivalentTo(tree)) << label;
    }

    // The same document at the deepest allowed nesting is restored.
    restore(processor,
            rawBlock("<VortrelV2 " + named + ">" + param + juce::String::repeatedString("<a>", VTXml::MAX_DEPTH - 1) +
                     juce::String::repeatedString("</a>", VTXml::MAX_DEPTH - 1) + "</VortrelV2>"));
    // Rate 7 and the name Evil come from the same document, which shows that nesting depth alone
    // decided the rejected case.
    EXPECT_FLOAT_EQ(plain(processor, "Rate"), 7.0f);
    EXPECT_EQ(processor.presetManager.getCurrentName(), "Evil");
}

// The user's language may write decimals with a comma, and the framework switches the process to it
// the first time it draws text. Presets and saved projects read and write the same as under "C",
// so files move between machines and versions unchanged.
TEST_F(PresetTest, NumbersInPresetsAndStatesDoNotDependOnTheLanguage)
{
    // Switches the process to a locale that writes decimals with a comma. The assert stops the
    // test, giving the reason, when no such locale can be made active.
    vtest::CommaDecimalLocale german;
    ASSERT_TRUE(german.active) << german.why;

    // A preset file with fractions loads them.
    writePreset("User", "Fractions", {{"Chaos", "0.75"}, {"Input Gain", "-6.5"}, {"Rate", "1.37"}, {"DCoffset", "1e-2"}});
    VortrelProcessor processor;
    auto& presets = processor.presetManager;
    ASSERT_TRUE(presets.loadPresetByIndex(presets.indexOf("Fractions", "User")));
    EXPECT_FLOAT_EQ(plain(processor, "Chaos"), 0.75f);
    EXPECT_FLOAT_EQ(plain(processor, "Input Gain"), -6.5f);
    EXPECT_FLOAT_EQ(plain(processor, "Rate"), 1.37f);
    EXPECT_FLOAT_EQ(plain(processor, "DCoffset"), 0.01f);

    // Saved, the file has decimal points and loads back into the same values.
    setPlain(processor, "Leveler", 0.25f);
    ASSERT_TRUE(presets.savePreset("Saved", "User").wasOk());
    const auto savedText = libraryRoot().getChildFile("User/Saved.vtp").loadFileAsString();
    EXPECT_TRUE(savedText.contains("value=\"0.75\"")) << savedText;
    EXPECT_TRUE(savedText.contains("value=\"0.25\"")) << savedText;
    // No value in the saved file may use a comma as its decimal separator.
    EXPECT_FALSE(savedText.contains("0,")) << savedText;
    {
        VortrelProcessor other;
        ASSERT_TRUE(other.presetManager.loadPresetByIndex(other.presetManager.indexOf("Saved", "User")));
        EXPECT_EQ(plainValues(other), plainValues(processor));
    }

    // The host's state, with its snapshot, round-trips into a fresh instance.
    setPlain(processor, "Chaos", 0.5f);
    const auto block = stateOf(processor);
    const auto xml = xmlOf(block);
    ASSERT_NE(xml, nullptr);
    const auto* snapshotXml = xml->getChildByName("PresetSnapshot");
    ASSERT_NE(snapshotXml, nullptr);
    // Snapshot entries must also be written without a comma.
    EXPECT_FALSE(snapshotXml->getStringAttribute("p6").contains(",")) << snapshotXml->toString();
    {
        VortrelProcessor target;
        restore(target, block);
        EXPECT_EQ(plainValues(target), plainValues(processor));
        EXPECT_EQ(Bookkeeping(target.presetManager), Bookkeeping(presets));
        // Saving the restored instance gives the same bytes as the block it came from.
        EXPECT_EQ(stateOf(target), block);
    }

    // A state written by another machine reads its snapshot exactly.
    const auto written = blockOf("<VortrelV2 currentPresetName=\"Fractions\" currentPresetFolder=\"User\">"
                                 "<PARAM id=\"Chaos\" value=\"0.75\"/>"
                                 "<PresetSnapshot p0=\"0.6666666865348816\" p1=\"0.5\" p2=\"0\" p3=\"0\""
                                 " p4=\"0.1000000014901161\" p5=\"0\" p6=\"0.75\" p7=\"0.6000000238418579\"/>"
                                 "</VortrelV2>");
    VortrelProcessor target;
    restore(target, written);
    EXPECT_FLOAT_EQ(plain(target, "Chaos"), 0.75f);
    // Each snapshot text must read into the float that the same literal gives in C++, so the
    // comparison is exact rather than within a tolerance.
    const std::vector<float> expected{0.6666666865348816f, 0.5f, 0.0f, 0.0f, 0.1000000014901161f, 0.0f, 0.75f,
                                      0.6000000238418579f};
    EXPECT_EQ(std::vector<float>(target.presetManager.getSnapshot().begin(), target.presetManager.getSnapshot().end()),
              expected);
}
