/*
 * Drives expat and passes its events to a Handler, and edits single start tags as text. parse()
 * cuts the text into slices for feed(), which runs expat; expat calls back into ParserCallbacks,
 * which adds byte spans and forwards to the handler. A halt is recorded in a flag before expat is
 * told to stop, and feed() reads the flags to tell a halt from a syntax error. The tag functions
 * work on raw tag text, apart from the parser: with_attribute() finds and replaces a value, and
 * the other two build on it.
 */
#include "xml.h"

#include <expat.h>

#include "xlsx/error.h"

namespace xlsx::xml {

std::string_view prefix_of(std::string_view qname)
{
    auto colon = qname.find(':');
    return colon == std::string_view::npos ? std::string_view{} : qname.substr(0, colon);
}

std::optional<std::string_view> Attributes::get(std::string_view local) const
{
    if (list_) {
        for (std::size_t i = 0; i < count_; ++i) {
            if (local_name(list_[i].name) == local)
                return list_[i].value;
        }
        return std::nullopt;
    }
    // Names and values alternate, hence the step of two, and a null name ends the array. A null
    // raw_ counts as no attributes.
    for (const char** a = raw_; a && *a; a += 2) {
        if (local_name(a[0]) == local)
            return std::string_view(a[1]);
    }
    return std::nullopt;
}

struct ParserCallbacks {
    static Parser& self(void* data) { return *static_cast<Parser*>(data); }
    static XML_Parser expat(Parser& p) { return static_cast<XML_Parser>(p.expat_); }

    static TagSpan span(Parser& p)
    {
        // Expat counts from the first byte it was ever fed, so spans stay valid offsets into the
        // whole text across slices.
        auto begin = XML_GetCurrentByteIndex(expat(p));
        auto count = XML_GetCurrentByteCount(expat(p));
        return TagSpan{static_cast<std::uint64_t>(begin), static_cast<std::uint64_t>(count)};
    }

    static void start(void* data, const XML_Char* name, const XML_Char** attrs)
    {
        Parser& p = self(data);
        // The Attributes object only points into expat's array, which lasts no longer than this
        // callback; a handler must copy what it wants to keep.
        p.handler_.start_element(p, name, Attributes(attrs), span(p));
    }

    static void end(void* data, const XML_Char* name)
    {
        Parser& p = self(data);
        p.handler_.end_element(p, name, span(p));
    }

    // Expat may split one run of text over several calls, so a handler has to join the pieces
    // itself.
    static void characters(void* data, const XML_Char* s, int len)
    {
        Parser& p = self(data);
        p.handler_.characters(p, std::string_view(s, static_cast<std::size_t>(len)));
    }

    static void doctype(void* data, const XML_Char*, const XML_Char*, const XML_Char*, int)
    {
        Parser& p = self(data);
        // Set before stopping, so that feed() reports forbidden_dtd when XML_Parse fails because
        // of the stop.
        p.saw_doctype_ = true;
        XML_StopParser(expat(p), XML_FALSE);
    }

    static void declaration(void* data, const XML_Char*, const XML_Char* encoding, int)
    {
        if (encoding)
            self(data).encoding_ = encoding;
    }
};

Parser::Parser(std::string part_name, Handler& handler) : part_name_(std::move(part_name)), handler_(handler)
{
    XML_Parser p = XML_ParserCreate(nullptr);
    if (!p)
        throw std::bad_alloc();
    expat_ = p;
    // Expat keeps this address for its callbacks, so the parser must stay where it was built. The
    // handler is held by reference and must outlive it.
    XML_SetUserData(p, this);
    XML_SetElementHandler(p, &ParserCallbacks::start, &ParserCallbacks::end);
    XML_SetCharacterDataHandler(p, &ParserCallbacks::characters);
    XML_SetStartDoctypeDeclHandler(p, &ParserCallbacks::doctype);
    XML_SetXmlDeclHandler(p, &ParserCallbacks::declaration);
    XML_SetParamEntityParsing(p, XML_PARAM_ENTITY_PARSING_NEVER);
}

Parser::~Parser()
{
    XML_ParserFree(static_cast<XML_Parser>(expat_));
}

std::uint64_t Parser::current_byte_index() const
{
    return static_cast<std::uint64_t>(XML_GetCurrentByteIndex(static_cast<XML_Parser>(expat_)));
}

void Parser::stop()
{
    // Expat may still deliver an event after this, such as the end of an empty element whose start
    // handler called stop().
    stopped_ = true;
    XML_StopParser(static_cast<XML_Parser>(expat_), XML_FALSE);
}

bool Parser::feed(std::string_view piece, bool last)
{
    auto p = static_cast<XML_Parser>(expat_);
    // A stopped expat refuses further input, so feeding again after stop() returns false again.
    // The length is passed as an int, which limits the size of a piece.
    if (XML_Parse(p, piece.data(), static_cast<int>(piece.size()), last) == XML_STATUS_OK)
        return true;
    if (saw_doctype_)
        throw Error(ErrorKind::forbidden_dtd, part_name_);
    if (stopped_)
        return false;
    throw Error(ErrorKind::malformed_xml, part_name_ + ", line " + std::to_string(XML_GetCurrentLineNumber(p)) + ": " +
                                              XML_ErrorString(XML_GetErrorCode(p)));
}

bool Parser::parse(std::string_view text)
{
    // Fed in slices so expat's own buffer stays small; byte offsets stay absolute. Slices grow
    // with what was fed: expat reads an unfinished token again from its start at each slice.
    constexpr std::size_t slice = 1 << 20;
    std::size_t pos = 0;
    // A 5 MiB text goes in as slices of 1, 1, 2 and 1 MiB. The body runs once even for empty text,
    // so expat gets its final call and can report the missing root element.
    do {
        std::size_t n = std::min(std::max(slice, pos), text.size() - pos);
        if (!feed(text.substr(pos, n), pos + n == text.size()))
            return false;
        pos += n;
    } while (pos < text.size());
    return true;
}

void append_escaped(std::string& out, std::string_view text)
{
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        case '"': out += "&quot;"; break;
        // Written as references because a parser would turn a raw tab or line break in an
        // attribute into a space, and a raw carriage return in content into a line feed.
        case '\r': out += "&#13;"; break;
        case '\t': out += "&#9;"; break;
        case '\n': out += "&#10;"; break;
        default: out += c;
        }
    }
}

std::optional<std::string> with_attribute(std::string_view tag, std::string_view name, std::string_view value)
{
    // The tag came through the XML parser, so it is well formed: a name, then name="value" or
    // name='value' pairs separated by white space.
    std::size_t at = 1;
    while (at < tag.size() && !is_space(tag[at]) && tag[at] != '>' && tag[at] != '/')
        ++at;
    while (at < tag.size()) {
        while (at < tag.size() && is_space(tag[at]))
            ++at;
        const std::size_t name_begin = at;
        while (at < tag.size() && tag[at] != '=' && !is_space(tag[at]) && tag[at] != '>' && tag[at] != '/')
            ++at;
        const std::string_view attribute = tag.substr(name_begin, at - name_begin);
        // An empty name means the scan has reached ">" or "/", so the attributes are used up.
        if (attribute.empty())
            return std::nullopt;
        while (at < tag.size() && (is_space(tag[at]) || tag[at] == '='))
            ++at;
        if (at >= tag.size())
            return std::nullopt;
        const char quote = tag[at];
        const std::size_t value_begin = at + 1;
        // Searching for the same quote that opened the value steps over any ">" or other quote
        // inside it.
        const std::size_t value_end = tag.find(quote, value_begin);
        if (value_end == std::string_view::npos)
            return std::nullopt;
        // The whole qualified name must match, unlike in Attributes::get(): "id" does not find
        // "r:id".
        if (attribute == name) {
            std::string changed(tag.substr(0, value_begin));
            // The new value must come unescaped, or "&amp;" would turn into "&amp;amp;". Setting s
            // to 5 in <c r="A1" s="2"> gives <c r="A1" s="5">.
            append_escaped(changed, value);
            changed.append(tag.substr(value_end));
            return changed;
        }
        at = value_end + 1;
    }
    return std::nullopt;
}

namespace {

// Where the start tag `tag` ends: its "/>" or ">".
std::size_t tag_close(std::string_view tag)
{
    char quote = 0;
    for (std::size_t i = 1; i < tag.size(); ++i) {
        // Inside quotes only the matching quote counts, so in <a b="x>y"/> the result is 10, the
        // index of the slash.
        if (quote) {
            if (tag[i] == quote)
                quote = 0;
        } else if (tag[i] == '"' || tag[i] == '\'') {
            quote = tag[i];
        } else if (tag[i] == '>') {
            return i > 1 && tag[i - 1] == '/' ? i - 1 : i;
        }
    }
    return tag.size();
}

}  // namespace

std::string with_attribute_set(std::string_view tag, std::string_view name, std::string_view value)
{
    if (auto changed = with_attribute(tag, name, value))
        return *changed;
    const std::size_t close = tag_close(tag);
    std::string out(tag.substr(0, close));
    // Drops space before the close so that one space separates the new attribute: <c r="A1" />
    // with s set to 5 becomes <c r="A1" s="5" />.
    while (!out.empty() && is_space(out.back()))
        out.pop_back();
    out += ' ';
    out += name;
    out += "=\"";
    append_escaped(out, value);
    out += '"';
    if (close < tag.size() && tag[close] == '/')
        out += ' ';
    out.append(tag.substr(close));
    return out;
}

std::string without_attribute(std::string_view tag, std::string_view name)
{
    // Marks the value to find it again: an attribute's value never holds a raw '<'.
    const auto marked = with_attribute(tag, name, "\x01");
    if (!marked)
        return std::string(tag);
    std::string out = *marked;
    // XML 1.0 does not allow the character U+0001, so the first one found is the marker. Searching
    // backwards from it meets the attribute's own name first, not an earlier match in the tag.
    const std::size_t value = out.find("\x01");
    std::size_t begin = out.rfind(name, value);
    while (begin > 0 && is_space(out[begin - 1]))
        --begin;
    out.erase(begin, value + 2 - begin);  // the value, its quotes, and the space before the name
    return out;
}

}  // namespace xlsx::xml

