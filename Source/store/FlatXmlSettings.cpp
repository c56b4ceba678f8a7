#include "FlatXmlSettings.h"

#include <pugixml.hpp>

#include <vector>

namespace {

// No parse_escapes: references stay as written and are split out below. CDATA,
// comments and processing instructions stay nodes because a first child of those
// kinds decides that its parent yields nothing. pugixml never loads external
// entities and, without parse_ws_pcdata, drops whitespace-only text.
constexpr unsigned kParseFlags = pugi::parse_cdata | pugi::parse_comments | pugi::parse_pi | pugi::parse_eol;

// One node of the document as the settings rules see it: pugixml's nodes, except that
// a text run holding references becomes text pieces and reference pieces.
struct XmlPiece {
    enum class Kind { Element, Text, Leaf };
    Kind kind;
    std::string_view nodeString;
    pugi::xml_node element; // set for Element only
};

bool isXmlSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }
bool isAsciiDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isAsciiDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isNameStart(char c) {
    const auto byte = static_cast<unsigned char>(c);
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == ':' || byte >= 0x80;
}
bool isNameChar(char c) { return isNameStart(c) || isAsciiDigit(c) || c == '.' || c == '-'; }

// Length of the name of the reference that starts at text[0] == '&' ("amp", "#65",
// "#x41"), or 0 when the '&' does not start a well-formed reference.
size_t referenceNameLength(std::string_view text) {
    size_t end = 1;
    if (end < text.size() && text[end] == '#') {
        ++end;
        const bool hex = end < text.size() && text[end] == 'x';
        if (hex) ++end;
        const size_t digitsStart = end;
        while (end < text.size() && (hex ? isHexDigit(text[end]) : isAsciiDigit(text[end]))) ++end;
        if (end == digitsStart) return 0;
    } else {
        if (end >= text.size() || !isNameStart(text[end])) return 0;
        while (end < text.size() && isNameChar(text[end])) ++end;
    }
    if (end >= text.size() || text[end] != ';') return 0;
    return end - 1;
}

bool referencesAreWellFormed(std::string_view text) {
    for (size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', at + 1))
        if (referenceNameLength(text.substr(at)) == 0) return false;
    return true;
}

// pugixml leaves a bare '&' in place when it does not replace references; such a
// document is not well-formed XML and is refused as a whole.
bool allReferencesWellFormed(const pugi::xml_document& document) {
    pugi::xml_node node = document.first_child();
    while (node) {
        if (node.type() == pugi::node_pcdata && !referencesAreWellFormed(node.value())) return false;
        for (const pugi::xml_attribute& attribute : node.attributes())
            if (!referencesAreWellFormed(attribute.value())) return false;
        // Document order without recursion, so deep nesting cannot exhaust the stack.
        if (node.first_child()) {
            node = node.first_child();
            continue;
        }
        while (node && !node.next_sibling()) node = node.parent();
        if (node) node = node.next_sibling();
    }
    return true;
}

void appendTextPiece(std::string_view text, std::vector<XmlPiece>& pieces) {
    for (char c : text)
        if (!isXmlSpace(c)) {
            pieces.push_back({XmlPiece::Kind::Text, text, {}});
            return;
        }
}

// "a &amp; b" → text "a ", reference "amp", text " b" (whitespace-only text dropped).
void appendTextAndReferences(std::string_view text, std::vector<XmlPiece>& pieces) {
    size_t start = 0;
    for (size_t at = text.find('&'); at != std::string_view::npos; at = text.find('&', start)) {
        appendTextPiece(text.substr(start, at - start), pieces);
        const size_t nameLength = referenceNameLength(text.substr(at));
        pieces.push_back({XmlPiece::Kind::Leaf, text.substr(at + 1, nameLength), {}});
        start = at + nameLength + 2;
    }
    appendTextPiece(text.substr(start), pieces);
}

std::vector<XmlPiece> childPieces(const pugi::xml_node& node) {
    std::vector<XmlPiece> pieces;
    for (const pugi::xml_node& child : node.children()) {
        switch (child.type()) {
        case pugi::node_element: pieces.push_back({XmlPiece::Kind::Element, child.name(), child}); break;
        case pugi::node_pcdata: appendTextAndReferences(child.value(), pieces); break;
        case pugi::node_cdata:
        case pugi::node_comment: pieces.push_back({XmlPiece::Kind::Leaf, child.value(), {}}); break;
        case pugi::node_pi: pieces.push_back({XmlPiece::Kind::Leaf, child.name(), {}}); break;
        default: break;
        }
    }
    return pieces;
}

bool hasChildPieces(const XmlPiece& piece) {
    return piece.kind == XmlPiece::Kind::Element && !childPieces(piece.element).empty();
}

// Examines the children of `node` and, for every section met, the section's children,
// in document order. Sections may nest arbitrarily deep, so the walk keeps its own stack.
void parseXMLRecursion(const pugi::xml_node& node, FlatSettings& settings) {
    struct Level {
        std::vector<XmlPiece> pieces;
        size_t next = 0;
    };
    std::vector<Level> stack;
    stack.push_back({childPieces(node)});
    while (!stack.empty()) {
        Level& level = stack.back();
        if (level.next == level.pieces.size()) {
            stack.pop_back();
            continue;
        }
        const XmlPiece examined = level.pieces[level.next++];
        std::vector<XmlPiece> children;
        if (examined.kind == XmlPiece::Kind::Element) children = childPieces(examined.element);
        if (children.empty()) {
            settings[std::string(examined.nodeString)] = "";
            continue;
        }
        const XmlPiece& first = children.front();
        if (hasChildPieces(first))
            stack.push_back({std::move(children)}); // a section: its children are examined in turn
        else if (first.kind == XmlPiece::Kind::Text)
            settings[std::string(examined.nodeString)] = std::string(first.nodeString);
    }
}

} // namespace

std::optional<FlatSettings> ParseFlatXmlSettings(std::string_view document) {
    pugi::xml_document tree;
    const pugi::xml_parse_result parsed =
        tree.load_buffer(document.data(), document.size(), kParseFlags, pugi::encoding_auto);
    if (!parsed || !allReferencesWellFormed(tree)) return std::nullopt;
    FlatSettings settings;
    for (const pugi::xml_node& topLevel : tree.children()) parseXMLRecursion(topLevel, settings);
    return settings;
}
