#include "JsonText.h"

#include "Automation.h"

#include <cmath>

namespace render
{
namespace
{
void writeString(juce::String& out, const juce::String& text)
{
    out << '"';
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        switch (c)
        {
        case '"':
            out << "\\\"";
            break;
        case '\\':
            out << "\\\\";
            break;
        case '\n':
            out << "\\n";
            break;
        case '\r':
            out << "\\r";
            break;
        case '\t':
            out << "\\t";
            break;
        default:
            if (c < 0x20)
                out << "\\u" << juce::String::toHexString(static_cast<int>(c)).paddedLeft('0', 4);
            else
                out << juce::String::charToString(c);
        }
    }
    out << '"';
}

void write(juce::String& out, const juce::var& value)
{
    if (value.isVoid() || value.isUndefined())
        out << "null";
    else if (value.isBool())
        out << (static_cast<bool>(value) ? "true" : "false");
    else if (value.isInt() || value.isInt64())
        out << juce::String(static_cast<juce::int64>(value));
    else if (value.isDouble())
    {
        const double number = value;
        out << (std::isfinite(number) ? numberText(number) : juce::String("null"));
    }
    else if (const auto* array = value.getArray())
    {
        out << '[';
        for (int i = 0; i < array->size(); ++i)
        {
            if (i > 0)
                out << ", ";
            write(out, array->getReference(i));
        }
        out << ']';
    }
    else if (const auto* object = value.getDynamicObject())
    {
        out << '{';
        bool first = true;
        for (const auto& property : object->getProperties())
        {
            if (!first)
                out << ", ";
            first = false;
            writeString(out, property.name.toString());
            out << ": ";
            write(out, property.value);
        }
        out << '}';
    }
    else
        writeString(out, value.toString());
}
} // namespace

juce::String jsonText(const juce::var& value)
{
    juce::String out;
    write(out, value);
    return out;
}
} // namespace render
