// A small SVG builder shared by the view writers: elements with escaped attributes and text,
// numbers written short, and the document's frame (size known only once the body is drawn).
#pragma once

#include <string>
#include <string_view>

namespace cps::views {

// A number as SVG wants it: at most two decimals, no trailing zeros, never "-0".
std::string Num(double value);

class TSvgDocument {
public:
    // Appends `<name` and its attributes; the pairs' values are escaped. Ended by End or Close.
    TSvgDocument& Open(std::string_view name);
    TSvgDocument& Attr(std::string_view name, std::string_view value);
    TSvgDocument& Attr(std::string_view name, double value);
    TSvgDocument& Attr(std::string_view name, long long value);
    TSvgDocument& Attr(std::string_view name, int value) {
        return Attr(name, static_cast<long long>(value));
    }
    TSvgDocument& End();                               // `/>`
    TSvgDocument& Close();                             // `>`, the element stays open for children
    TSvgDocument& CloseElement(std::string_view name); // `</name>`
    TSvgDocument& Text(std::string_view text);         // escaped character data
    // <title>text</title>: the tooltip of the element it stands in.
    TSvgDocument& Title(std::string_view text);
    // <text x y class anchor>text</text>.
    TSvgDocument& Label(double x, double y, std::string_view text, std::string_view cls,
                        std::string_view anchor = "start");

    // The whole document: header, style sheet, a white background, the body.
    std::string Finish(double width, double height, std::string_view style) const;

private:
    std::string body_;
};

} // namespace cps::views
