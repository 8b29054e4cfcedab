/*
 * Turns a relationships part into a list, works out part names from it, and cuts chosen elements
 * out of a part. Both XML passes run a handler over the complete text and look only at depth 2,
 * the direct children of the root. The removing pass first collects byte ranges and then copies
 * what lies between them, so the kept markup is never rebuilt. The two path functions work on
 * strings alone and do not check that a part exists.
 */
#include "relationships.h"

#include <vector>

namespace xlsx {

bool Relationship::is(std::string_view kind) const
{
    // The strict size test leaves room for the "/" and keeps the index from wrapping below zero. A
    // type ending in "/worksheet" is matched by "worksheet" but not by "sheet", which has a "k"
    // before it.
    return type.size() > kind.size() && type.ends_with(kind) && type[type.size() - kind.size() - 1] == '/';
}

namespace {

class RelationshipReader : public xml::Handler {
public:
    std::vector<Relationship> found;

    void start_element(xml::Parser&, std::string_view qname, const xml::Attributes& attrs, xml::TagSpan) override
    {
        ++depth_;
        if (depth_ != 2 || xml::local_name(qname) != "Relationship")
            return;
        Relationship r;
        // A missing attribute becomes an empty string, so an incomplete element is still listed.
        r.id = attrs.get("Id").value_or("");
        r.type = attrs.get("Type").value_or("");
        r.target = attrs.get("Target").value_or("");
        r.external = attrs.get("TargetMode").value_or("") == "External";
        found.push_back(std::move(r));
    }
    void end_element(xml::Parser&, std::string_view, xml::TagSpan) override { --depth_; }

private:
    int depth_ = 0;
};

class ChildRemover : public xml::Handler {
public:
    explicit ChildRemover(const std::function<bool(std::string_view, const xml::Attributes&)>& matches)
        : matches_(matches)
    {
    }
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // [begin, end) to drop

    void start_element(xml::Parser&, std::string_view qname, const xml::Attributes& attrs, xml::TagSpan tag) override
    {
        ++depth_;
        if (depth_ == 2 && matches_(qname, attrs)) {
            removing_ = true;
            begin_ = tag.begin;
        }
    }
    void end_element(xml::Parser&, std::string_view, xml::TagSpan tag) override
    {
        // The depth drops only after this test, so the end tags of nested elements, at depth 3 or
        // more, do not close the range.
        if (depth_ == 2 && removing_) {
            ranges.emplace_back(begin_, tag.end());
            removing_ = false;
        }
        --depth_;
    }

private:
    // Held by reference, so the caller's function has to outlive the parse.
    const std::function<bool(std::string_view, const xml::Attributes&)>& matches_;
    int depth_ = 0;
    bool removing_ = false;
    std::uint64_t begin_ = 0;
};

}  // namespace

std::vector<Relationship> parse_relationships(std::string_view xml, const std::string& part_name)
{
    RelationshipReader reader;
    xml::Parser parser(part_name, reader);
    parser.parse(xml);
    return std::move(reader.found);
}

std::string relationships_part_of(std::string_view part)
{
    auto slash = part.rfind('/');
    std::string_view folder = slash == std::string_view::npos ? std::string_view{} : part.substr(0, slash + 1);
    std::string_view name = slash == std::string_view::npos ? part : part.substr(slash + 1);
    return std::string(folder) + "_rels/" + std::string(name) + ".rels";
}

std::string resolve_target(std::string_view source_part, std::string_view target)
{
    std::vector<std::string> segments;
    auto push_path = [&segments](std::string_view path) {
        while (!path.empty()) {
            auto slash = path.find('/');
            std::string_view segment = path.substr(0, slash);
            if (segment == "..") {
                if (!segments.empty())
                    segments.pop_back();
            } else if (!segment.empty() && segment != ".") {
                segments.emplace_back(segment);
            }
            // Must come before the prefix is removed: npos + 1 wraps to 0, and the loop would
            // never end.
            if (slash == std::string_view::npos)
                break;
            path.remove_prefix(slash + 1);
        }
    };
    // A relative target starts from the source's folder: "../media/a.png" from
    // "xl/worksheets/sheet1.xml" pops "worksheets" and gives "xl/media/a.png".
    if (target.empty() || target.front() != '/') {
        auto slash = source_part.rfind('/');
        if (slash != std::string_view::npos)
            push_path(source_part.substr(0, slash));
    }
    push_path(target);
    std::string resolved;
    for (const auto& segment : segments) {
        if (!resolved.empty())
            resolved += '/';
        resolved += segment;
    }
    return resolved;
}

std::string remove_child_elements(std::string_view xml, const std::string& part_name,
                                  const std::function<bool(std::string_view, const xml::Attributes&)>& matches)
{
    ChildRemover remover(matches);
    xml::Parser parser(part_name, remover);
    parser.parse(xml);
    std::string out;
    out.reserve(xml.size());
    std::uint64_t at = 0;
    // Ranges arrive in document order and do not overlap, so one forward pass is enough: [10, 20)
    // of 30 bytes keeps 0 to 9 and 20 to 29.
    for (auto [begin, end] : remover.ranges) {
        out.append(xml.substr(at, begin - at));
        at = end;
    }
    out.append(xml.substr(at));
    return out;
}

}  // namespace xlsx
