#pragma once

#include <juce_core/juce_core.h>

#include <cstddef>
#include <memory>

// Parsing of XML that comes from outside (preset files, host state blocks). The framework's parser
// recurses once per nesting level and expands document type declarations, so outside text is
// first checked for a plain shape: bounded size and depth, no DTD, well-formed tags and entities.
namespace VTXml
{
// Far above any real preset or state (a few kilobytes), far below what hurts a host.
inline constexpr std::size_t MAX_TEXT_BYTES = 1u << 20;
// Our documents nest two levels deep; this leaves room for foreign children and keeps the
// parser's recursion small on any thread.
inline constexpr int MAX_DEPTH = 32;

// True when the zero-terminated UTF-8 text is one element tree (with an optional declaration,
// comments and processing instructions before it) that nests at most MAX_DEPTH levels, has no
// document type declaration, and whose tags, attributes (each name once per element, none in the
// "base64:" form) and entity references are well formed.
bool hasSafeShape(const char* utf8Text);

// The whole-document parse of the text, or null when it is too large, has an unsafe shape or does
// not parse.
std::unique_ptr<juce::XmlElement> parseText(const juce::String& text);

// The same for raw UTF-8 bytes that need not be zero-terminated (a state block's payload); text up
// to the first zero byte must be well-formed UTF-8.
std::unique_ptr<juce::XmlElement> parseUtf8(const void* data, std::size_t numBytes);

// The same for the bytes of a file: a UTF-8 byte-order mark is skipped, UTF-16 with a byte-order
// mark is decoded.
std::unique_ptr<juce::XmlElement> parseFileBytes(const void* data, std::size_t numBytes);
} // namespace VTXml
