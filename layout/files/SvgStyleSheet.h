#pragma once
// The part of CSS that drawing editors write into an SVG's <style> elements: rules of type,
// class and id selectors (compound, such as "path.st0#a", and grouped with commas) over the
// presentation properties. The cascade puts a sheet's declarations between an element's
// presentation attributes and its style attribute; !important ones above the style's normal
// ones. Element names are read by namespace: a prefix bound to the SVG namespace is SVG.
#include <tinyxml2.h>

#include <string>
#include <utility>
#include <vector>

namespace SvgSyntax {

using tinyxml2::XMLElement;

inline constexpr char kSvgNamespace[] = "http://www.w3.org/2000/svg";

// The element's name in the SVG namespace: "rect" for <rect> and for <svg:rect> under
// xmlns:svg="http://www.w3.org/2000/svg"; "" for an element of another namespace (an
// editor's own, such as sodipodi:namedview) or of an unbound prefix. An element of no
// namespace at all (a file without xmlns) is read as SVG.
std::string SvgName(const XMLElement* e);

// A declaration of a style sheet or style attribute, property names in lower case.
struct StyleDeclaration {
    std::string property, value;
    bool important = false;
};

// The sheet's declarations that apply to one element, in cascade order: a later one of the
// same property wins.
using SheetDeclarations = std::vector<StyleDeclaration>;

// "fill:none; stroke : #000 !important" as declarations in their order.
std::vector<StyleDeclaration> ParseDeclarations(const std::string& text);

class SvgStyleSheet {
public:
    // Adds the rules of one <style> element's text. What is not read (a selector beyond the
    // subset, an @media block) is added to `notKept` by name.
    void Add(const std::string& css, std::vector<std::string>& notKept);
    bool Empty() const { return rules.empty(); }
    // The declarations of the rules whose selector matches, by specificity, then order.
    SheetDeclarations Match(const XMLElement* e, const std::string& svgName) const;

private:
    struct Selector {
        std::string type;                  // "" for any element
        std::string id;
        std::vector<std::string> classes;
        int specificity = 0;               // ids, classes and types weighted 10000, 100, 1
    };
    struct Rule {
        Selector selector;
        size_t declarations = 0;           // index into `blocks`
        size_t order = 0;
    };
    static bool ParseSelector(const std::string& text, Selector& out);
    static bool Matches(const Selector& s, const XMLElement* e, const std::string& svgName,
                        const std::vector<std::string>& classes);

    std::vector<Rule> rules;
    std::vector<std::vector<StyleDeclaration>> blocks;
};

} // namespace SvgSyntax
