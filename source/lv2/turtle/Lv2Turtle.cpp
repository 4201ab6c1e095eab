// vortrel-lv2-turtle: writes the LV2 bundle's description (manifest.ttl, dsp.ttl, ui.ttl and
// presets.ttl) into a folder, from the port layout in Lv2Ports.h, the parameter table and the
// factory presets built into the plug-in.

#include "lv2/Lv2Names.h"
#include "lv2/Lv2Ports.h"
#include "presets/FactoryPresetData.h"

#include <juce_core/juce_core.h>

#include <charconv>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>

namespace
{
// Every generated file begins with this same prefix block, so each of the four files reads on its
// own. The blank line at the end separates the prefixes from the first subject.
const char* const PREFIXES = "@prefix atom:  <http://lv2plug.in/ns/ext/atom#> .\n"
                             "@prefix bufsz: <http://lv2plug.in/ns/ext/buf-size#> .\n"
                             "@prefix doap:  <http://usefulinc.com/ns/doap#> .\n"
                             "@prefix foaf:  <http://xmlns.com/foaf/0.1/> .\n"
                             "@prefix lv2:   <http://lv2plug.in/ns/lv2core#> .\n"
                             "@prefix midi:  <http://lv2plug.in/ns/ext/midi#> .\n"
                             "@prefix opts:  <http://lv2plug.in/ns/ext/options#> .\n"
                             "@prefix pset:  <http://lv2plug.in/ns/ext/presets#> .\n"
                             "@prefix rdf:   <http://www.w3.org/1999/02/22-rdf-syntax-ns#> .\n"
                             "@prefix rdfs:  <http://www.w3.org/2000/01/rdf-schema#> .\n"
                             "@prefix state: <http://lv2plug.in/ns/ext/state#> .\n"
                             "@prefix time:  <http://lv2plug.in/ns/ext/time#> .\n"
                             "@prefix ui:    <http://lv2plug.in/ns/extensions/ui#> .\n"
                             "@prefix units: <http://lv2plug.in/ns/extensions/units#> .\n"
                             "@prefix urid:  <http://lv2plug.in/ns/ext/urid#> .\n"
                             "@prefix xsd:   <http://www.w3.org/2001/XMLSchema#> .\n\n";

// Even, as LV2 asks of a release; raised whenever the ports change (2: one control port per
// parameter, in place of the earlier layout under the same URI).
constexpr int MINOR_VERSION = 2;
const char* const LICENSE_URI = "http://spdx.org/licenses/AGPL-3.0-or-later";

// A number as Turtle writes it whatever the locale: the shortest text that reads back as the
// same float, always with a decimal point.
std::string number(float value)
{
    // This buffer is room enough for the longest shortest-form float, which is a negative value
    // with a two-digit exponent.
    char text[32];
    // `std::to_chars` with no format gives the shortest text that reads back as the same float,
    // and it never consults the locale.
    const auto end = std::to_chars(text, text + sizeof(text), value).ptr;
    std::string out(text, end);
    // For example, 1.0f prints as "1" and becomes "1.0", while 0.001f stays "0.001". A form with
    // an exponent such as "1e-05" is left alone, since Turtle already reads it as a double.
    if (out.find_first_of(".e") == std::string::npos)
        out += ".0";
    return out;
}

// Wraps the text in a Turtle short string, escaping only double quotes and backslashes. For
// example, Dry/Wet passes through unchanged, and a"b becomes a\"b.
std::string quoted(const std::string& text)
{
    std::string out = "\"";
    for (const char c : text)
    {
        if (c == '"' || c == '\\')
            out += '\\';
        out += c;
    }
    return out + "\"";
}

// The preset's URI: its name's lower-case words joined by "-".
std::string presetUri(const char* name)
{
    // manifest.ttl and presets.ttl both build their preset subjects here, so the same name gives
    // the same URI in both files.
    return std::string(Lv2Names::PRESET_URI_PREFIX) + Lv2Ports::lowerCaseWords(name, '-');
}

// A parameter's unit as LV2 names it, when it has one.
const char* unitOf(const VTParam::Spec& row)
{
    // Trimming lets the BPM row's label " BPM" match and give units:bpm, and Input Gain's "dB"
    // gives units:db. Empty labels give nullptr, so no units line is written.
    const auto label = juce::String(row.label).trim();
    if (label == "dB")
        return "units:db";
    if (label == "BPM")
        return "units:bpm";
    return nullptr;
}

// Writes one control port as a blank node, with its properties separated by " ;". The caller
// writes the comma or full stop that follows the closing bracket.
void writeControlPort(std::ostream& out, int row)
{
    const auto& spec = VTParam::TABLE[row];
    out << "    [\n        a lv2:InputPort , lv2:ControlPort ;\n"
        << "        lv2:index " << Lv2Ports::controlPort(row) << " ;\n"
        << "        lv2:symbol " << quoted(Lv2Ports::symbol(spec)) << " ;\n"
        << "        lv2:name " << quoted(spec.name) << " ;\n"
        << "        lv2:default " << number(spec.defaultValue) << " ;\n"
        << "        lv2:minimum " << number(spec.minimum) << " ;\n"
        << "        lv2:maximum " << number(spec.maximum);
    if (const auto* unit = unitOf(spec))
        out << " ;\n        units:unit " << unit;
    // The kind picks the port properties; real rows add none. A choice also lists one scale point
    // per item, whose value is the item's index. Subdivision's 9 items become 0.0 to 8.0, which
    // matches the 0 to N-1 range that `choice()` gives the row.
    switch (spec.kind)
    {
    case VTParam::Kind::toggle:
        out << " ;\n        lv2:portProperty lv2:toggled";
        break;
    case VTParam::Kind::whole:
        out << " ;\n        lv2:portProperty lv2:integer";
        break;
    case VTParam::Kind::choice:
        out << " ;\n        lv2:portProperty lv2:integer , lv2:enumeration";
        for (int i = 0; i < spec.numItems; ++i)
            out << " ;\n        lv2:scalePoint [ rdfs:label " << quoted(spec.items[i]) << " ; rdf:value " << i
                << ".0 ]";
        break;
    case VTParam::Kind::real:
        break;
    }
    // This closes the last property with a trailing " ;" before the bracket, which Turtle accepts.
    out << " ;\n    ]";
}

// The plug-in description comes first: the four audio ports at indexes 0 to 3 and the events port
// at `Lv2Ports::EVENTS_IN`, then one control port per table row.
std::string dspTurtle()
{
    std::ostringstream out;
    out << PREFIXES << "<" << Lv2Names::PLUGIN_URI << ">\n"
        << "    a lv2:Plugin , lv2:DistortionPlugin , doap:Project ;\n"
        << "    doap:name \"Vortrel\" ;\n"
        << "    doap:license <" << LICENSE_URI << "> ;\n"
        << "    doap:maintainer [ foaf:name \"Kelvane\" ; foaf:homepage <https://www.kelvane.com> ;"
           " foaf:mbox <mailto:support@kelvane.com> ] ;\n"
        << "    lv2:minorVersion " << MINOR_VERSION << " ;\n    lv2:microVersion 0 ;\n"
        << "    lv2:optionalFeature lv2:hardRTCapable , urid:map , opts:options , bufsz:boundedBlockLength ;\n"
        << "    opts:supportedOption bufsz:maxBlockLength ;\n"
        << "    lv2:extensionData state:interface ;\n"
        << "    ui:ui <" << Lv2Names::UI_URI << "> ;\n"
        << "    lv2:port [\n"
        << "        a lv2:InputPort , lv2:AudioPort ; lv2:index 0 ; lv2:symbol \"audio_in_1\" ; lv2:name \"Audio In "
           "1\" ;\n"
        << "    ] , [\n"
        << "        a lv2:InputPort , lv2:AudioPort ; lv2:index 1 ; lv2:symbol \"audio_in_2\" ; lv2:name \"Audio In "
           "2\" ;\n"
        << "    ] , [\n"
        << "        a lv2:OutputPort , lv2:AudioPort ; lv2:index 2 ; lv2:symbol \"audio_out_1\" ; lv2:name \"Audio Out "
           "1\" ;\n"
        << "    ] , [\n"
        << "        a lv2:OutputPort , lv2:AudioPort ; lv2:index 3 ; lv2:symbol \"audio_out_2\" ; lv2:name \"Audio Out "
           "2\" ;\n"
        << "    ] , [\n"
        << "        a lv2:InputPort , atom:AtomPort ;\n"
        << "        atom:bufferType atom:Sequence ;\n"
        << "        atom:supports midi:MidiEvent , time:Position ;\n"
        << "        lv2:designation lv2:control ;\n"
        << "        lv2:portProperty lv2:connectionOptional ;\n"
        << "        lv2:index " << Lv2Ports::EVENTS_IN << " ; lv2:symbol \"in\" ; lv2:name \"Events In\" ;\n"
        << "    ] ,\n";
    // Rows are written in table order, each followed by " ," except the last, whose " ." ends both
    // the port list and the subject. Because the events port ends in a comma, the table needs at
    // least one row for the output to read.
    for (int row = 0; row < VTParam::NUM_PARAMETERS; ++row)
    {
        writeControlPort(out, row);
        out << (row + 1 < VTParam::NUM_PARAMETERS ? " ,\n" : " .\n");
    }
    return out.str();
}

// The UI description names the same binary as the plug-in does in manifest.ttl.
std::string uiTurtle()
{
    std::ostringstream out;
    out << PREFIXES << "<" << Lv2Names::UI_URI << ">\n"
        << "    a ui:X11UI ;\n"
        << "    lv2:requiredFeature ui:idleInterface , ui:parent , <http://lv2plug.in/ns/ext/instance-access> ;\n"
        << "    lv2:optionalFeature opts:options , ui:touch ;\n"
        << "    lv2:extensionData ui:idleInterface ;\n"
        << "    lv2:binary <" << Lv2Names::BINARY << "> .\n";
    return out.str();
}

// A factory preset's value for a parameter: the file's "value" held to the range, the default
// when the file has none.
float presetValue(const juce::XmlElement& preset, const VTParam::Spec& row)
{
    // Only the first PARAM with this id and a value attribute counts. A PARAM with the right id
    // but no value is passed over.
    for (const auto* param : preset.getChildWithTagNameIterator("PARAM"))
        if (param->getStringAttribute("id") == row.id && param->hasAttribute("value"))
            return Lv2Ports::portToPlain(row, static_cast<float>(param->getDoubleAttribute("value")));
    // A preset that never mentions the parameter gets the table's default, so every port still
    // receives a value.
    return row.defaultValue;
}

// Builds both preset outputs in one pass over the factory presets. Each preset adds a short entry
// to the manifest and a full one, with a value per port, to presets.ttl. Both strings are touched
// only after every preset has parsed, so a false return leaves them unchanged.
bool presetTurtles(std::string& manifest, std::string& presets)
{
    std::ostringstream list, body;
    body << PREFIXES;
    for (int i = 0; i < FactoryPresetData::count; ++i)
    {
        const auto& preset = FactoryPresetData::presets[i];
        // The preset is raw bytes with a size, read as UTF-8 with an explicit length, so no
        // terminating zero is needed.
        const auto xml = juce::parseXML(
            juce::String::fromUTF8(reinterpret_cast<const char*>(preset.data), static_cast<int>(preset.size)));
        if (xml == nullptr)
        {
            std::cerr << "vortrel-lv2-turtle: factory preset " << preset.name << " does not read\n";
            return false;
        }
        const auto uri = presetUri(preset.name);
        // The manifest entry points at presets.ttl through rdfs:seeAlso, so a host can list the
        // presets without reading their values.
        list << "<" << uri << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << Lv2Names::PLUGIN_URI << "> ;\n"
             << "    rdfs:label " << quoted(preset.name) << " ;\n    rdfs:seeAlso <presets.ttl> .\n\n";
        body << "<" << uri << ">\n    a pset:Preset ;\n    lv2:appliesTo <" << Lv2Names::PLUGIN_URI << "> ;\n"
             << "    rdfs:label " << quoted(preset.name) << " ;\n    lv2:port ";
        for (int row = 0; row < VTParam::NUM_PARAMETERS; ++row)
        {
            const auto& spec = VTParam::TABLE[row];
            // The symbol comes from `Lv2Ports::symbol`, as in dspTurtle, which is what ties each
            // value to its control port.
            body << "[\n        lv2:symbol " << quoted(Lv2Ports::symbol(spec)) << " ;\n        pset:value "
                 << number(presetValue(*xml, spec)) << "\n    ]"
                 << (row + 1 < VTParam::NUM_PARAMETERS ? " , " : " .\n\n");
        }
    }
    manifest += list.str();
    presets = body.str();
    return true;
}

// The folder must already exist, since this only creates or truncates the file. Binary mode keeps
// "\n" untranslated. The stream is checked after `close`, so a failure to open, write or flush all
// report false.
bool write(const std::string& folder, const char* name, const std::string& text)
{
    std::ofstream file(folder + "/" + name, std::ios::binary | std::ios::trunc);
    file << text;
    file.close();
    if (!file)
        std::cerr << "vortrel-lv2-turtle: cannot write " << folder << "/" << name << "\n";
    return static_cast<bool>(file);
}
} // namespace

// The exit code is 2 for wrong usage, 1 for an unreadable preset or a failed write, and 0 when all
// four files are written.
int main(int argc, char** argv)
{
    if (argc != 2)
    {
        std::cerr << "usage: vortrel-lv2-turtle <bundle folder>\n";
        return 2;
    }
    const std::string folder = argv[1];

    // The manifest first names the plug-in and its UI, pointing at dsp.ttl and ui.ttl.
    // presetTurtles then appends the preset entries.
    std::string manifest = std::string(PREFIXES) + "<" + Lv2Names::PLUGIN_URI + ">\n    a lv2:Plugin ;\n" +
                           "    lv2:binary <" + Lv2Names::BINARY + "> ;\n    rdfs:seeAlso <dsp.ttl> .\n\n" + "<" +
                           Lv2Names::UI_URI + ">\n    a ui:X11UI ;\n    lv2:binary <" + Lv2Names::BINARY +
                           "> ;\n    rdfs:seeAlso <ui.ttl> .\n\n";
    std::string presets;
    // The presets are built before any file is written, so an unreadable preset leaves the folder
    // untouched.
    if (!presetTurtles(manifest, presets))
        return 1;
    // The `&&` chain stops at the first failed write. Files after it are not written, while those
    // before it stay as written.
    const bool ok = write(folder, "manifest.ttl", manifest) && write(folder, "dsp.ttl", dspTurtle()) &&
                    write(folder, "ui.ttl", uiTurtle()) && write(folder, "presets.ttl", presets);
    return ok ? 0 : 1;
}
