/*
 * Checks VTXml's input gate in two layers. A table of texts gives the verdict hasSafeShape must
 * return for each one, and every refused text must also get null from parseText. A second test
 * passes raw bytes with explicit lengths to parseUtf8 and parseFileBytes. It covers a cut inside
 * the text, the MAX_TEXT_BYTES ceiling, malformed UTF-8, and files that start with a byte-order
 * mark.
 */
#include <gtest/gtest.h>

#include "presets/SafeXml.h"

#include <cstring>

namespace
{
// Builds depth opening tags followed by as many closing tags, so the element nesting is exactly
// depth deep; nested(2) is "<a><a></a></a>".
juce::String nested(int depth)
{
    return juce::String::repeatedString("<a>", depth) + juce::String::repeatedString("</a>", depth);
}
} // namespace

// The border cases sit at MAX_DEPTH (accepted) and MAX_DEPTH + 1 (refused). Sibling elements may
// share a name, but one element may not repeat an attribute, and a plain name next to the same
// name with the base64: prefix is refused as well.
TEST(SafeXml, AcceptsOnlyShapesThatTheParserTakesSafely)
{
    const struct
    {
        juce::String text;
        bool safe;
    } cases[] = {
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n\r\n<VortrelV2 presetName=\"x\"\r\n   "
         "presetFolder=\"User\">\r\n"
         "  <PARAM id=\"Rate\" value=\"1.0\"/>\r\n</VortrelV2>\r\n",
         true},
        {"<?xml version=\"1.0\" encoding=\"UTF-8\"?> <VortrelV2 a=\"1\"><PARAM id=\"x\"/></VortrelV2>", true},
        {"<!-- before --><a/> trailing text is ignored", true},
        {"<a x='single' y=\"double\"/>", true},
        {"<a><!-- <b> --><![CDATA[<c>]]>text &amp; &#60; &#x3C; &custom;</a>", true},
        {"<a x=\"</a>\"><b/></a>", true},
        {"<ns:a-b.c_d/>", true},
        {nested(VTXml::MAX_DEPTH), true},
        {nested(VTXml::MAX_DEPTH + 1), false},
        {"", false},
        {"just text", false},
        {"<a>", false},
        {"<a><b></a>", false},
        {"<!DOCTYPE a [<!ENTITY e \"x\">]><a>&e;</a>", false},
        {"<a><?pi x?></a>", false},
        {"<a><!ELEMENT a></a>", false},
        {"<!-- never closed <a/>", false},
        {"<a x=1/>", false},
        {"<a x=\"1\" y=\"2\" x=\"3\"/>", false},
        {"<a><b x=\"1\"/><b x=\"2\"/></a>", true},
        {"<a x=\"1\" base64:x=\"AAAA\"/>", false},
        {"<a base64:x=\"not base64 at all\"/>", false},
        {"<a x/>", false},
        {"< a/>", false},
        {"<a x=\"unterminated/>", false},
        {"<a>&amp</a>;", false},
        {"<a x=\"&#;\"/>", false},
        {"<a>&#x123456789;</a>", false},
        {"<a>&#1234567890123;</a>", false},
        {"<a>&#1114111;&#x10FFFF;&#xd7ff;</a>", true},
        {"<a>&#1114112;</a>", false},
        {"<a>&#x110000;</a>", false},
        {"<a>&#xD800;</a>", false},
        {"<a x=\"&#0;\"/>", false},
        {juce::String::fromUTF8("<\xc3\xa9/>"), false},
        {juce::String::fromUTF8("<a\xc3\xa9/>"), false},
        {"<a><!-- open", false},
        {"<a><![CDATA[ open</a>", false},
        {"<a></", false},
    };
    for (const auto& c : cases)
    {
        // hasSafeShape takes a raw UTF-8 pointer, so the juce::String is converted first;
        // streaming the text names the failing case in the report.
        EXPECT_EQ(VTXml::hasSafeShape(c.text.toRawUTF8()), c.safe) << c.text;
        // Whatever passes the check, the framework parses; what the parser would reject anyway stays rejected.
        if (!c.safe)
        {
            // Only refused cases are held against the parser here; for accepted ones the parser is
            // tried once, below, at the depth limit.
            EXPECT_EQ(VTXml::parseText(c.text), nullptr) << c.text;
        }
    }
    // The deepest nesting that passes the shape check must also come back from parseText as an
    // element, not null.
    EXPECT_NE(VTXml::parseText(nested(VTXml::MAX_DEPTH)), nullptr);
}

// parseUtf8 is given a byte count, so each call states its length; with 8 bytes the text ends
// inside the still-open attribute value and must come back null.
TEST(SafeXml, BytesAreReadWithinTheirLengthAndWithinTheSizeLimit)
{
    // Cut inside a two-byte character: nothing past the given bytes is read.
    const char text[] = "<a x=\"\xc3\xa9\"/>";
    // sizeof minus one drops the terminating zero, so exactly the visible bytes are passed.
    EXPECT_NE(VTXml::parseUtf8(text, sizeof(text) - 1), nullptr);
    EXPECT_EQ(VTXml::parseUtf8(text, 8), nullptr);

    // The value alone is MAX_TEXT_BYTES long; with the 9 bytes of markup around it ('<a x="' is 6,
    // '"/>' is 3) the text is MAX_TEXT_BYTES + 9 bytes and is refused.
    const juce::String big = "<a x=\"" + juce::String::repeatedString("y", (int)VTXml::MAX_TEXT_BYTES) + "\"/>";
    EXPECT_EQ(VTXml::parseUtf8(big.toRawUTF8(), big.getNumBytesAsUTF8()), nullptr);
    // MAX_TEXT_BYTES - 16 bytes of value plus 9 of markup is 7 bytes under the limit, so this one
    // parses.
    const juce::String fits = "<a x=\"" + juce::String::repeatedString("y", (int)VTXml::MAX_TEXT_BYTES - 16) + "\"/>";
    EXPECT_NE(VTXml::parseUtf8(fits.toRawUTF8(), fits.getNumBytesAsUTF8()), nullptr);

    // Malformed UTF-8 is refused before any string is made of it: the framework's conversion would
    // write past its buffer (a lone continuation byte decodes as the end of the text).
    for (const char* malformed :
         {"<a x=\"\x80 then a long tail of ordinary text\"/>", "<a>\xc0\x80</a>", "<a>\xed\xa0\x80</a>",
          "<a>\xf4\x90\x80\x80</a>", "<a>\xf8\x88\x80\x80\x80</a>", "<a>\xc3\x41</a>"})
        EXPECT_EQ(VTXml::parseUtf8(malformed, std::strlen(malformed)), nullptr) << malformed;
    // Complete characters of two, three and four bytes show that each multi-byte length passes the
    // UTF-8 check.
    const char wellFormed[] = "<a>\xc3\xa9\xe2\x99\xaf\xf0\x9f\x8e\xb5</a>";
    EXPECT_NE(VTXml::parseUtf8(wellFormed, sizeof(wellFormed) - 1), nullptr);

    // Files may start with a byte-order mark, in UTF-8 or UTF-16.
    const char withMark[] = "\xef\xbb\xbf<a/>";
    // The three-byte mark ahead of the root element is skipped rather than taken as content before
    // it.
    EXPECT_NE(VTXml::parseFileBytes(withMark, sizeof(withMark) - 1), nullptr);
    // Little-endian UTF-16 with its mark: each ASCII character is followed by a zero byte, and no
    // terminator is needed because the length is passed.
    const char utf16[] = {'\xff', '\xfe', '<', 0, 'a', 0, '/', 0, '>', 0};
    const auto xml = VTXml::parseFileBytes(utf16, sizeof(utf16));
    ASSERT_NE(xml, nullptr);
    // The tag name shows that the UTF-16 text was decoded, not merely accepted.
    EXPECT_EQ(xml->getTagName(), "a");
}
