#pragma once
// The flat XML settings document ("setting.xml"): any well-formed XML whose nodes are
// folded into one key → text dictionary. Pure: bytes in, dictionary out.
#include <map>
#include <optional>
#include <string>
#include <string_view>

using FlatSettings = std::map<std::string, std::string>;

// Reads a flat XML settings document. None when the bytes are not a well-formed
// document; an empty dictionary when it is one that yields no keys.
//
// The document is read without validation, without any external entity and without
// replacing references: "&amp;" or "&#65;" stays a reference node of its own, named
// "amp" or "#65". Whitespace-only text is dropped. Then the children of each
// top-level node are examined; an examined node yields at most one key, named by its
// node string (an element's name, the text of a text, CDATA or comment node, the
// target of a processing instruction, the name of a reference):
//   - no child nodes: the key gets "";
//   - its first child has children of its own: it is a section, its children are
//     examined the same way and it yields no key itself;
//   - its first child is text: the key gets that text;
//   - otherwise (CDATA, comment, reference, childless element, ...): nothing.
// Attributes are ignored. A key met again later in document order replaces the earlier value.
std::optional<FlatSettings> ParseFlatXmlSettings(std::string_view document);
