#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace xlsx::xml {

// "x:row" -> "row"; names without a prefix are returned as they are. Inline: it runs for
// every element and attribute of a sheet, and names are short.
inline std::string_view local_name(std::string_view qname)
{
    for (std::size_t i = 0; i < qname.size(); ++i) {
        if (qname[i] == ':')
            return qname.substr(i + 1);
    }
    return qname;
}
// "x:row" -> "x"; empty when there is no prefix.
std::string_view prefix_of(std::string_view qname);

struct Attribute {
    std::string_view name, value;
};

// A start tag's attributes, as expat lists them (name, value, ..., null) or as an array of
// pairs; values are decoded either way.
class Attributes {
public:
    explicit Attributes(const char** raw) : raw_(raw) {}
    Attributes(const Attribute* list, std::size_t count) : list_(list), count_(count) {}
    // Value of the first attribute whose local name is `local` (any prefix).
    std::optional<std::string_view> get(std::string_view local) const;
    // Calls visit(name, value) for each attribute in document order.
    template <class Visit>
    void for_each(Visit&& visit) const
    {
        if (list_) {
            for (std::size_t i = 0; i < count_; ++i)
                visit(list_[i].name, list_[i].value);
        } else {
            for (const char** a = raw_; a && *a; a += 2)
                visit(std::string_view(a[0]), std::string_view(a[1]));
        }
    }

private:
    const char** raw_ = nullptr;
    const Attribute* list_ = nullptr;
    std::size_t count_ = 0;
};

// Byte range of the current tag in the parsed text: [begin, begin + length).
struct TagSpan {
    std::uint64_t begin = 0;
    std::uint64_t length = 0;
    std::uint64_t end() const { return begin + length; }
};

class Parser;

class Handler {
public:
    virtual ~Handler() = default;
    // For an empty element <a/> the start span covers the whole tag and the end span is empty.
    virtual void start_element(Parser&, std::string_view /*qname*/, const Attributes&, TagSpan) {}
    virtual void end_element(Parser&, std::string_view /*qname*/, TagSpan) {}
    virtual void characters(Parser&, std::string_view) {}
};

// A streaming parser over one part. Namespaces are not resolved: handlers see qualified names
// exactly as written, so prefixes can be preserved when the part is edited.
// Any document type declaration is refused, as the package format forbids them.
class Parser {
public:
    Parser(std::string part_name, Handler& handler);
    ~Parser();
    Parser(const Parser&) = delete;
    Parser& operator=(const Parser&) = delete;

    // Parses the whole text; throws xlsx::Error on malformed XML or a DTD.
    // Returns false when a handler called stop().
    bool parse(std::string_view text);
    // Parses the next piece of a text given piece by piece; `last` marks the final piece.
    // Returns false when a handler called stop(). Throws like parse().
    bool feed(std::string_view piece, bool last);
    void stop();

    // Encoding named by the XML declaration, empty when there is none.
    const std::string& declared_encoding() const { return encoding_; }
    // Set by a scanner that reads the text in this parser's place.
    void set_declared_encoding(std::string_view encoding) { encoding_ = encoding; }
    bool stopped() const { return stopped_; }
    // Offset in the text of the event being handled.
    std::uint64_t current_byte_index() const;

private:
    friend struct ParserCallbacks;
    void* expat_ = nullptr;
    std::string part_name_;
    Handler& handler_;
    std::string encoding_;
    bool stopped_ = false;
    bool saw_doctype_ = false;
};

// XML's white space: space, tab, line feed and carriage return.
inline bool is_space(char c)
{
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// `text` without the white space around it.
inline std::string_view trim_space(std::string_view text)
{
    while (!text.empty() && is_space(text.front()))
        text.remove_prefix(1);
    while (!text.empty() && is_space(text.back()))
        text.remove_suffix(1);
    return text;
}

// A boolean attribute's value: "1" or "true" hold, anything else does not.
inline bool is_true(std::string_view value)
{
    return value == "1" || value == "true";
}

// A start tag as the parser passed it, with the value of attribute `name` (exactly as written)
// replaced and its quoting kept; nullopt when the tag has no such attribute.
std::optional<std::string> with_attribute(std::string_view start_tag, std::string_view name, std::string_view value);

// The same, adding the attribute (in double quotes, at the tag's end) when the tag has none.
std::string with_attribute_set(std::string_view start_tag, std::string_view name, std::string_view value);
// A start tag without attribute `name`; the tag as it is when it has none.
std::string without_attribute(std::string_view start_tag, std::string_view name);

// Escapes text for element content or an attribute value.
void append_escaped(std::string& out, std::string_view text);

}  // namespace xlsx::xml
