#include "presets/SafeXml.h"

#include <cstring>
#include <string_view>
#include <unordered_set>

namespace VTXml
{
namespace
{
// The scanner reads the same bytes the framework's parser will walk. Every character it treats as
// structure is ASCII, and the framework never folds an ASCII byte into a multi-byte character, so
// positions agree. It accepts only a subset of what the parser accepts; for that subset the
// parser's recursion depth is exactly the nesting depth counted here.
class ShapeScanner
{
public:
    explicit ShapeScanner(const char* text) : p(text) {}

    bool scan()
    {
        if (!skipProlog())
            return false;
        if (*p != '<' || !isNameChar(p[1]))
            return false;

        int depth = 0;
        bool opened = false;
        if (!readStartTag(opened))
            return false;
        if (!opened)
            return true;
        depth = 1;

        while (depth > 0)
        {
            const char c = *p;
            if (c == 0)
                return false;

            if (c == '<')
            {
                if (startsWith("<!--"))
                {
                    if (!skipPast("-->", 4))
                        return false;
                }
                else if (startsWith("<![CDATA["))
                {
                    if (!skipPast("]]>", 9))
                        return false;
                }
                else if (p[1] == '/')
                {
                    // The parser takes everything up to the next '>' as the closing tag.
                    const char* close = std::strchr(p + 2, '>');
                    if (close == nullptr || !isNameChar(p[2]))
                        return false;
                    p = close + 1;
                    --depth;
                }
                else if (isNameChar(p[1]))
                {
                    if (!readStartTag(opened))
                        return false;
                    if (opened && ++depth > MAX_DEPTH)
                        return false;
                }
                else
                {
                    // "<?", "<!" other than a comment or CDATA, "< name": not in our documents.
                    return false;
                }
            }
            else if (c == '&')
            {
                if (!readEntity())
                    return false;
            }
            else
            {
                ++p;
            }
        }
        return true;
    }

private:
    const char* p;
    std::unordered_set<std::string_view> attributeNames;

    static bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

    // ASCII only: a name followed by a non-ASCII letter would be read further by the parser.
    static bool isNameChar(char c)
    {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == ':' || c == '.';
    }

    static bool isHexDigit(char c)
    {
        return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
    }
    static bool isDigit(char c) { return c >= '0' && c <= '9'; }
    static bool isLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

    bool startsWith(const char* literal) const { return std::strncmp(p, literal, std::strlen(literal)) == 0; }

    bool skipPast(const char* terminator, std::size_t openerLength)
    {
        const char* end = std::strstr(p + openerLength, terminator);
        if (end == nullptr)
            return false;
        p = end + std::strlen(terminator);
        return true;
    }

    void skipSpaces()
    {
        while (isSpace(*p))
            ++p;
    }

    // White space, comments and processing instructions (the XML declaration among them).
    bool skipProlog()
    {
        for (;;)
        {
            skipSpaces();
            if (startsWith("<!--"))
            {
                if (!skipPast("-->", 4))
                    return false;
            }
            else if (startsWith("<?"))
            {
                if (!skipPast("?>", 2))
                    return false;
            }
            else
            {
                return true;
            }
        }
    }

    bool readName()
    {
        const char* start = p;
        while (isNameChar(*p))
            ++p;
        return p != start;
    }

    // "&name;", "&#digits;" or "&#xhex;", short enough that the parser ends it at the same ';'. A
    // character reference must name a Unicode character other than 0: the parser would store any
    // number it is given, and text holding it would not read back the same.
    bool readEntity()
    {
        ++p;
        int count = 0;
        if (*p == '#')
        {
            ++p;
            const bool hex = (*p == 'x' || *p == 'X');
            if (hex)
                ++p;
            juce::uint64 code = 0;
            while ((hex ? isHexDigit(*p) : isDigit(*p)) && count <= 12)
            {
                code = code * (hex ? 16u : 10u) +
                       (juce::uint64)juce::CharacterFunctions::getHexDigitValue((juce::juce_wchar)*p);
                ++p, ++count;
            }
            if (count == 0 || count > (hex ? 8 : 12) || code == 0 || code > 0x10ffff ||
                (code >= 0xd800 && code <= 0xdfff))
                return false;
        }
        else
        {
            if (!isLetter(*p))
                return false;
            while (isLetter(*p) || isDigit(*p))
                ++p;
        }
        if (*p != ';')
            return false;
        ++p;
        return true;
    }

    bool readQuoted()
    {
        const char quote = *p++;
        for (;;)
        {
            const char c = *p;
            if (c == 0)
                return false;
            if (c == quote)
            {
                ++p;
                return true;
            }
            if (c == '&')
            {
                if (!readEntity())
                    return false;
            }
            else
            {
                ++p;
            }
        }
    }

    // '<' name (attributes) then "/>" (opened = false) or ">" (opened = true). An attribute name may
    // appear once: the parser keeps duplicates, and the tree would then write a stale one back.
    bool readStartTag(bool& opened)
    {
        ++p;
        if (!readName())
            return false;
        attributeNames.clear();
        for (;;)
        {
            skipSpaces();
            if (p[0] == '/' && p[1] == '>')
            {
                p += 2;
                opened = false;
                return true;
            }
            if (*p == '>')
            {
                ++p;
                opened = true;
                return true;
            }
            const char* nameStart = p;
            if (!readName())
                return false;
            // A value tree turns "base64:x" into binary data under the name "x" when it decodes, and
            // keeps it as text when it does not; our documents hold no binary data at all.
            const std::string_view name(nameStart, (std::size_t)(p - nameStart));
            if (name.substr(0, 7) == "base64:" || !attributeNames.insert(name).second)
                return false;
            skipSpaces();
            if (*p != '=')
                return false;
            ++p;
            skipSpaces();
            if (*p != '"' && *p != '\'')
                return false;
            if (!readQuoted())
                return false;
        }
    }
};
// Well-formed UTF-8 up to the first zero byte or the end: continuation bytes where they belong, no
// overlong forms, no surrogates, nothing above U+10FFFF. The framework's string conversion sizes
// its buffer from the decoded characters but copies the raw bytes, so malformed text would
// overrun it.
bool isWellFormedUtf8(const juce::uint8* bytes, std::size_t numBytes)
{
    std::size_t i = 0;
    while (i < numBytes && bytes[i] != 0)
    {
        const juce::uint8 lead = bytes[i];
        if (lead < 0x80)
        {
            ++i;
            continue;
        }
        int extra = 0;
        juce::uint32 code = 0, minimum = 0;
        if (lead >= 0xc2 && lead <= 0xdf)
            extra = 1, code = lead & 0x1fu, minimum = 0x80;
        else if (lead >= 0xe0 && lead <= 0xef)
            extra = 2, code = lead & 0x0fu, minimum = 0x800;
        else if (lead >= 0xf0 && lead <= 0xf4)
            extra = 3, code = lead & 0x07u, minimum = 0x10000;
        else
            return false;
        if (numBytes - i <= (std::size_t)extra)
            return false;
        for (int k = 1; k <= extra; ++k)
        {
            const juce::uint8 next = bytes[i + (std::size_t)k];
            if ((next & 0xc0) != 0x80)
                return false;
            code = (code << 6) | (next & 0x3fu);
        }
        if (code < minimum || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff))
            return false;
        i += (std::size_t)extra + 1;
    }
    return true;
}
} // namespace

bool hasSafeShape(const char* utf8Text)
{
    return utf8Text != nullptr && ShapeScanner(utf8Text).scan();
}

std::unique_ptr<juce::XmlElement> parseText(const juce::String& text)
{
    if (text.getNumBytesAsUTF8() > MAX_TEXT_BYTES || !hasSafeShape(text.toRawUTF8()))
        return {};
    return juce::XmlDocument(text).getDocumentElement(false);
}

std::unique_ptr<juce::XmlElement> parseUtf8(const void* data, std::size_t numBytes)
{
    if (data == nullptr || numBytes == 0 || numBytes > MAX_TEXT_BYTES)
        return {};
    if (!isWellFormedUtf8(static_cast<const juce::uint8*>(data), numBytes))
        return {};
    // A zero-terminated copy, so that the conversion never reads past the given bytes.
    juce::HeapBlock<char> copy(numBytes + 1);
    std::memcpy(copy.get(), data, numBytes);
    copy[numBytes] = 0;
    return parseText(juce::String::fromUTF8(copy.get()));
}

std::unique_ptr<juce::XmlElement> parseFileBytes(const void* data, std::size_t numBytes)
{
    if (data == nullptr || numBytes == 0 || numBytes > MAX_TEXT_BYTES)
        return {};
    const auto* bytes = static_cast<const juce::uint8*>(data);
    if (numBytes >= 2 && (juce::CharPointer_UTF16::isByteOrderMarkBigEndian(bytes) ||
                          juce::CharPointer_UTF16::isByteOrderMarkLittleEndian(bytes)))
        return parseText(juce::String::createStringFromData(data, (int)numBytes));
    if (numBytes >= 3 && juce::CharPointer_UTF8::isByteOrderMark(bytes))
        return parseUtf8(bytes + 3, numBytes - 3);
    return parseUtf8(data, numBytes);
}
} // namespace VTXml
