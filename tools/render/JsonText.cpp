/*
 * Turns a juce::var into one-line JSON text, and checks JSON text that has already parsed for what
 * the framework's reader lets through. jsonText hands the value to the recursive write, which
 * sends every string and key through writeString. jsonStrictnessProblem is a separate character
 * scanner: it keeps a stack of open brackets, each with the keys seen so far, and stops at the
 * first problem it meets. refusalRecord builds an object for jsonText to print.
 */
#include "JsonText.h"

#include "Automation.h"

#include <cmath>
#include <set>
#include <vector>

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

// Ints and int64s both print through int64. A NaN or infinite double becomes null, since JSON has
// no form for it. Arrays and objects recurse with ", " between items, and object keys keep the
// object's own order; any other var, such as a string, is written as its quoted toString.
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
juce::String jsonStrictnessProblem(const juce::String& text)
{
    struct Level
    {
        bool object;
        std::set<juce::String> keys;
        bool expectingKey;
    };
    std::vector<Level> levels;
    bool done = false;
    bool afterComma = false; // the last thing outside a string was a comma
    int line = 1, column = 0;
    const auto at = [&] { return "line " + juce::String(line) + " column " + juce::String(column) + ": "; };
    for (auto p = text.getCharPointer(); !p.isEmpty();)
    {
        const auto c = p.getAndAdvance();
        ++column;
        if (c == '\n')
        {
            ++line;
            column = 0;
            continue;
        }
        if (juce::CharacterFunctions::isWhitespace(c))
            continue;
        if (done)
            return at() + "text after the JSON " +
                   juce::String(text.trimStart().startsWithChar('[') ? "list" : "object");
        if ((c == '}' || c == ']') && afterComma)
            return at() + "a comma before \"" + juce::String::charToString(c) + "\"";
        // The comma test runs before afterComma is overwritten, and whitespace never reaches it,
        // so "[1, ]" is caught at the ].
        afterComma = c == ',';
        if (c == '"')
        {
            const auto keyLine = line, keyColumn = column;
            juce::String content;
            // A backslash takes the next character literally, so an escaped quote does not end the
            // string; the key compared is the text with those backslashes dropped.
            while (!p.isEmpty())
            {
                auto d = p.getAndAdvance();
                ++column;
                if (d == '"')
                    break;
                if (d == '\\' && !p.isEmpty())
                {
                    d = p.getAndAdvance();
                    ++column;
                }
                content += juce::String::charToString(d);
            }
            if (!levels.empty() && levels.back().object && levels.back().expectingKey)
            {
                levels.back().expectingKey = false;
                // insert fails only for a key this object already holds, so the second occurrence
                // is the one named.
                if (!levels.back().keys.insert(content).second)
                    return "line " + juce::String(keyLine) + " column " + juce::String(keyColumn) + ": \"" + content +
                           "\" is given twice";
            }
            else if (levels.empty())
                done = true;
        }
        else if (c == '{' || c == '[')
            levels.push_back({c == '{', {}, c == '{'});
        else if (c == '}' || c == ']')
        {
            if (!levels.empty())
                levels.pop_back();
            done = levels.empty();
        }
        else if (c == ',' && !levels.empty() && levels.back().object)
            levels.back().expectingKey = true;
        else if (levels.empty() && c != ':' && c != ',')
        {
            // A bare value (a number, true, false or null) at the top: it ends at the next space.
            while (!p.isEmpty() && !juce::CharacterFunctions::isWhitespace(*p))
            {
                ++p;
                ++column;
            }
            done = true;
        }
    }
    return {};
}

// The var owns the object. Properties are printed in the order they are set: status, exit_code,
// error.
juce::var refusalRecord(int exitCode, const juce::String& message)
{
    auto* o = new juce::DynamicObject();
    juce::var record(o);
    o->setProperty("status", "refused");
    o->setProperty("exit_code", exitCode);
    o->setProperty("error", message);
    return record;
}
} // namespace render
