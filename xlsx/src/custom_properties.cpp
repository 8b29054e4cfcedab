/*
 * Finds, reads and rewrites the package's custom document properties by editing the XML as text,
 * so that whatever is not replaced stays as written. With an existing part,
 * custom_properties_written first removes the properties about to be set, then runs
 * PropertiesReader over the rest to learn the root's name, the prefixes and the highest pid, and
 * appends elements that fit. Without one it composes a new part and adds a relationship and a
 * content type for it. The package itself is not changed: the result maps part names to their new
 * contents.
 */
#include "custom_properties.h"

#include <algorithm>
#include <vector>

#include "content_types.h"
#include "relationships.h"
#include "xlsx/error.h"
#include "xml.h"

namespace xlsx {

namespace {

constexpr std::string_view properties_type = "custom-properties";
constexpr const char* properties_namespace =
    "http://schemas.openxmlformats.org/officeDocument/2006/custom-properties";
constexpr const char* value_types_namespace = "http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes";
// The format identifier every custom property carries.
constexpr const char* property_format = "{D5CDD505-2E9C-101B-9397-08002B2CF9AE}";

// The properties as read, and what a new one must look like to fit in.
class PropertiesReader : public xml::Handler {
public:
    explicit PropertiesReader(std::string_view prefix) : prefix_(prefix) {}

    void start_element(xml::Parser&, std::string_view qname, const xml::Attributes& attrs, xml::TagSpan) override
    {
        // Depth 1 is the root, 2 a property, 3 the typed element holding its value. end_element
        // tests the depth before lowering it, so both see the same number for the same element.
        ++depth_;
        if (depth_ == 1) {
            root = std::string(qname);
            root_prefix = std::string(xml::prefix_of(qname));
            // Only a prefixed binding on the root counts; otherwise value_prefix stays empty and
            // the writer binds the namespace itself.
            attrs.for_each([&](std::string_view name, std::string_view value) {
                if (value == value_types_namespace && name.substr(0, 6) == "xmlns:")
                    value_prefix = std::string(name.substr(6));
            });
        } else if (depth_ == 2 && xml::local_name(qname) == "property") {
            if (auto pid = attrs.get("pid")) {
                try {
                    // stol throws for a pid that is no number or is too large; such a pid is
                    // passed over and does not raise the maximum.
                    max_pid = std::max(max_pid, std::stol(std::string(*pid)));
                } catch (const std::exception&) {
                }
            }
            const std::string name(attrs.get("name").value_or(""));
            current_.reset();
            // An empty prefix matches every name, which is how the writer uses this reader. A
            // property that does not match leaves current_ unset, so its value is ignored.
            if (name.compare(0, prefix_.size(), prefix_) == 0)
                current_ = name;
        } else if (depth_ == 3 && current_) {
            // Creates the entry before any text arrives, so a property with an empty value element
            // is still reported, with an empty text.
            values[*current_];
            text_ = true;
        }
    }
    void end_element(xml::Parser&, std::string_view, xml::TagSpan) override
    {
        if (depth_ == 3)
            text_ = false;
        if (depth_ == 2)
            current_.reset();
        --depth_;
    }
    void characters(xml::Parser&, std::string_view text) override
    {
        // Appends, so that text arriving in pieces adds up. Text of elements nested inside the
        // value is included too, as text_ stays set until depth 3 ends.
        if (text_ && current_)
            values[*current_] += text;
    }

    std::map<std::string, std::string> values;
    std::string root;
    std::string root_prefix;
    std::string value_prefix;
    long max_pid = 1;  // pid 0 and 1 are reserved

private:
    std::string prefix_;
    int depth_ = 0;
    bool text_ = false;
    std::optional<std::string> current_;
};

std::string with_prefix(const std::string& prefix, const char* local)
{
    return prefix.empty() ? std::string(local) : prefix + ":" + local;
}

// `xml` with `inserted` put at the end of its root element `root`, which may be empty (<a/>).
std::string inserted_in_root(std::string_view xml, const std::string& inserted, const std::string& root,
                             const std::string& where)
{
    // No end tag means the root is self-closed: its "/>" becomes ">", followed by the insertion
    // and an end tag. The root's name must be the qualified one as written, prefix included, or
    // the end tag is not found.
    if (xml.rfind("</" + root) == std::string_view::npos) {
        const auto empty = xml.rfind("/>");
        if (empty == std::string_view::npos)
            throw Error(ErrorKind::malformed_xml, where + ": no end of the root element");
        return std::string(xml.substr(0, empty)) + ">" + inserted + "</" + root + ">" + std::string(xml.substr(empty + 2));
    }
    const auto end = xml.rfind("</" + root);
    return std::string(xml.substr(0, end)) + inserted + std::string(xml.substr(end));
}

// `xml` with `inserted` put before its last end tag (the root element's).
std::string inserted_before_end(std::string_view xml, const std::string& inserted, const std::string& where)
{
    const auto end = xml.rfind("</");
    if (end == std::string_view::npos)
        throw Error(ErrorKind::malformed_xml, where + ": no end tag to add to");
    std::string out(xml.substr(0, end));
    out += inserted;
    out += xml.substr(end);
    return out;
}

std::string property_elements(const std::map<std::string, std::string>& values, long first_pid,
                              const std::string& root_prefix, const std::string& value_prefix)
{
    std::string out;
    // Pids follow the map's order, by name: with first_pid 6, values "a" and "b" get 6 and 7.
    long pid = first_pid;
    for (const auto& [name, value] : values) {
        out += "<" + with_prefix(root_prefix, "property") + " fmtid=\"" + property_format + "\" pid=\"" +
               std::to_string(pid++) + "\" name=\"";
        // Names and values are escaped because they land inside markup, where a "&" or "<" would
        // break the part.
        xml::append_escaped(out, name);
        out += "\"><" + with_prefix(value_prefix, "lpwstr") + ">";
        xml::append_escaped(out, value);
        out += "</" + with_prefix(value_prefix, "lpwstr") + "></" + with_prefix(root_prefix, "property") + ">";
    }
    return out;
}

}  // namespace

std::string custom_properties_part(const Package& package, const std::string& label)
{
    const auto rels = parse_relationships(package.read("_rels/.rels"), label + ": _rels/.rels");
    for (const Relationship& rel : rels) {
        if (!rel.external && rel.is(properties_type)) {
            // The base is empty because these relationships belong to the package root, not to a
            // part.
            const std::string part = resolve_target("", rel.target);
            // A relationship whose part is absent is passed over, so the caller may get an empty
            // name although a relationship exists.
            if (package.has(part))
                return part;
        }
    }
    return {};
}

std::map<std::string, std::string> read_custom_properties(std::string_view xml, const std::string& part_name,
                                                          std::string_view prefix)
{
    PropertiesReader reader(prefix);
    xml::Parser parser(part_name, reader);
    parser.parse(xml);
    // The move is spelled out because a member of a local object is not moved from automatically
    // on return.
    return std::move(reader.values);
}

std::map<std::string, std::string> custom_properties_written(const Package& package, const std::string& label,
                                                             const std::map<std::string, std::string>& values)
{
    std::map<std::string, std::string> parts;
    const std::string part = custom_properties_part(package, label);
    if (!part.empty()) {
        const std::string where = label + ": " + part;
        const std::string old = package.read(part);
        // Removing the old entries first keeps each name from appearing twice; the names are
        // compared exactly.
        const std::string kept = remove_child_elements(old, where, [&](std::string_view qname, const xml::Attributes& attrs) {
            return xml::local_name(qname) == "property" && values.count(std::string(attrs.get("name").value_or("")));
        });
        // Reads the text after the removal, so pids of replaced properties do not count. If pids 2
        // and 5 remain, the new ones start at 6; if none remain, at 2.
        PropertiesReader reader("");
        xml::Parser parser(where, reader);
        parser.parse(kept);
        // A part that does not bind the value types' namespace gets it on each value.
        std::string value_prefix = reader.value_prefix;
        std::string elements;
        if (value_prefix.empty()) {
            std::string bound;
            for (const auto& [name, value] : values) {
                // Raising max_pid before use gives the same numbers as property_elements does when
                // started at max_pid + 1.
                bound += "<" + with_prefix(reader.root_prefix, "property") + " fmtid=\"" + property_format +
                         "\" pid=\"" + std::to_string(++reader.max_pid) + "\" name=\"";
                xml::append_escaped(bound, name);
                bound += "\"><vt:lpwstr xmlns:vt=\"" + std::string(value_types_namespace) + "\">";
                xml::append_escaped(bound, value);
                bound += "</vt:lpwstr></" + with_prefix(reader.root_prefix, "property") + ">";
            }
            elements = bound;
        } else {
            elements = property_elements(values, reader.max_pid + 1, reader.root_prefix, value_prefix);
        }
        parts[part] = inserted_in_root(kept, elements, reader.root, where);
        // Relationships and content types are left alone here, as the part was found through its
        // relationship and keeps its name.
        return parts;
    }

    std::string name = "docProps/custom.xml";
    // A part of this name can exist without a relationship leading to it; it is not overwritten,
    // and custom2.xml, custom3.xml and so on are tried instead.
    for (int n = 2; package.has(name); ++n)
        name = "docProps/custom" + std::to_string(n) + ".xml";
    // The root declares the properties namespace as the default, hence the empty root prefix, and
    // binds "vt" once for all values. Numbering starts at 2, past the reserved pids.
    parts[name] = std::string("<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<Properties xmlns=\"") +
                  properties_namespace + "\" xmlns:vt=\"" + value_types_namespace + "\">" +
                  property_elements(values, 2, "", "vt") + "</Properties>";

    const std::string rels_xml = package.read("_rels/.rels");
    const auto rels = parse_relationships(rels_xml, label + ": _rels/.rels");
    std::string id = "rIdMeiboProperties";
    // Ids must be unique within a relationships part, so a number is added until no existing
    // relationship has the id.
    for (int n = 2; std::any_of(rels.begin(), rels.end(), [&](const Relationship& r) { return r.id == id; }); ++n)
        id = "rIdMeiboProperties" + std::to_string(n);
    parts["_rels/.rels"] = inserted_before_end(
        rels_xml,
        "<Relationship Id=\"" + id + "\" Type=\"http://schemas.openxmlformats.org/officeDocument/2006/relationships/" +
            std::string(properties_type) + "\" Target=\"" + name + "\"/>",
        label + ": _rels/.rels");
    if (package.has(content_types_part))
        parts[content_types_part] = inserted_before_end(
            package.read(content_types_part),
            "<Override PartName=\"/" + name +
                "\" ContentType=\"application/vnd.openxmlformats-officedocument.custom-properties+xml\"/>",
            label + ": " + content_types_part);
    return parts;
}

}  // namespace xlsx
