// The SVG builder (svg_document.h).
#include "views/svg_document.h"

#include "views/svg_writer.h"

#include <cmath>
#include <cstdio>

namespace cps::views {

// The decimal point stops the stripping of zeros: 100 prints as "100.00", shrinks to "100." and
// ends as "100", while 12.5 ends as "12.5". A small negative such as -0.001 becomes "-0" and is
// turned into "0". Infinities and NaN, which SVG cannot read, give "0".
std::string Num(double value) {
    if (!std::isfinite(value)) return "0";
    char text[48];
    std::snprintf(text, sizeof text, "%.2f", value);
    std::string s = text;
    while (!s.empty() && s.back() == '0') s.pop_back();
    if (!s.empty() && s.back() == '.') s.pop_back();
    if (s == "-0" || s.empty()) s = "0";
    return s;
}

TSvgDocument& TSvgDocument::Open(std::string_view name) {
    body_ += '<';
    body_ += name;
    return *this;
}

// Only the value is escaped; the name goes in as it is and must be a valid attribute name. Valid
// only between Open and End or Close.
TSvgDocument& TSvgDocument::Attr(std::string_view name, std::string_view value) {
    body_ += ' ';
    body_ += name;
    body_ += "=\"";
    body_ += XmlText(value);
    body_ += '"';
    return *this;
}

TSvgDocument& TSvgDocument::Attr(std::string_view name, double value) {
    return Attr(name, std::string_view(Num(value)));
}

TSvgDocument& TSvgDocument::Attr(std::string_view name, long long value) {
    return Attr(name, std::string_view(std::to_string(value)));
}

TSvgDocument& TSvgDocument::End() {
    body_ += "/>\n";
    return *this;
}

TSvgDocument& TSvgDocument::Close() {
    body_ += '>';
    return *this;
}

TSvgDocument& TSvgDocument::CloseElement(std::string_view name) {
    body_ += "</";
    body_ += name;
    body_ += ">\n";
    return *this;
}

TSvgDocument& TSvgDocument::Text(std::string_view text) {
    body_ += XmlText(text);
    return *this;
}

TSvgDocument& TSvgDocument::Title(std::string_view text) {
    body_ += "<title>";
    body_ += XmlText(text);
    body_ += "</title>";
    return *this;
}

TSvgDocument& TSvgDocument::Label(double x, double y, std::string_view text, std::string_view cls,
                                  std::string_view anchor) {
    Open("text").Attr("x", x).Attr("y", y).Attr("class", cls.empty() ? "label" : cls);
    // "start" is SVG's default anchor, so leaving it out keeps the document shorter without
    // changing it.
    if (anchor != "start") Attr("text-anchor", anchor);
    Close().Text(text);
    return CloseElement("text");
}

std::string TSvgDocument::Finish(double width, double height, std::string_view style) const {
    const std::string w = Num(std::ceil(width)), h = Num(std::ceil(height));
    std::string out = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n";
    out += "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"" + w + "\" height=\"" + h +
           "\" viewBox=\"0 0 " + w + " " + h +
           "\" font-family=\"DejaVu Sans, IPAGothic, sans-serif\" font-size=\"11\">\n";
    out += "<style>\n";
    // The style goes in unescaped, so it must hold no '<' or '&'.
    out += style;
    out += "</style>\n";
    // SVG paints in document order, so the background has to come before the body.
    out += "<rect class=\"background\" x=\"0\" y=\"0\" width=\"" + w + "\" height=\"" + h +
           "\" fill=\"#ffffff\"/>\n";
    out += body_;
    out += "</svg>\n";
    return out;
}

} // namespace cps::views
