/*
 * Finds or adds the cell style that shows a given number format, and writes the styles part with
 * what was added. with_format loads the part on first use, when StyleBookHandler records the text
 * of each cell style and the offsets where additions can go. Whatever it adds goes both into the
 * loaded lists, for later lookups, and into the added ones, for writing. The loaded text itself
 * stays as read: xml() splices the additions into a copy, so the recorded offsets remain valid
 * however many styles are added.
 */
#include "style_book.h"

#include <algorithm>

#include "xlsx/decimal.h"
#include "xlsx/number_format.h"
#include "row_markup.h"
#include "zip_package.h"

namespace xlsx {

namespace {

// The first id a workbook may give a number format of its own.
constexpr std::uint32_t first_custom_id = 164;

std::string prefix_with_colon(std::string_view qname)
{
    std::string prefix(xml::prefix_of(qname));
    return prefix.empty() ? prefix : prefix + ':';
}

// Keeps the open elements in open_, so that an xf counts only directly inside cellXfs; xf elements
// also occur under cellStyleXfs, and counting those would shift the cell style indexes. The text
// given must be the one being parsed, since tag offsets are used to cut elements out of it.
class StyleBookHandler : public xml::Handler {
public:
    explicit StyleBookHandler(std::string_view text) : text_(text) {}

    void start_element(xml::Parser&, std::string_view qname, const xml::Attributes& attrs, xml::TagSpan tag) override
    {
        // An empty element's end follows at once, with an empty span: its extent is this one's.
        last_start_end = tag.end();
        const std::string_view name = xml::local_name(qname);
        const std::string_view parent = open_.empty() ? std::string_view{} : std::string_view(open_.back());
        if (open_.empty()) {
            after_root_start = tag.end();
            root_prefix = prefix_with_colon(qname);
        } else if (open_.size() == 1 && name == "numFmts") {
            num_fmts_start = tag;
        } else if (name == "numFmt" && parent == "numFmts") {
            if (auto id = parse_decimal(attrs.get("numFmtId").value_or("")))
                custom[*id] = std::string(attrs.get("formatCode").value_or(""));
        } else if (open_.size() == 1 && name == "cellXfs") {
            cell_xfs_start = tag;
            prefix = prefix_with_colon(qname);
        } else if (name == "xf" && parent == "cellXfs") {
            xf_begin = tag.begin;
            // Pushes an id for each xf, 0 when it is missing or unreadable, to keep step with xfs,
            // which grows at the matching end tag.
            xf_format_ids.push_back(parse_decimal(attrs.get("numFmtId").value_or("")).value_or(0));
        }
        // Pushed last: parent may view the string at the back of open_, and growing the vector
        // could leave it dangling.
        open_.emplace_back(name);
    }

    void end_element(xml::Parser&, std::string_view qname, xml::TagSpan tag) override
    {
        open_.pop_back();
        const std::string_view name = xml::local_name(qname);
        const std::string_view parent = open_.empty() ? std::string_view{} : std::string_view(open_.back());
        if (open_.size() == 1 && name == "numFmts") {
            num_fmts_empty = tag.length == 0;
            num_fmts_end = tag.begin;
        } else if (open_.size() == 1 && name == "cellXfs") {
            if (tag.length == 0)
                cell_xfs_start.reset();  // <cellXfs/>: no styles to add to
            cell_xfs_end = tag.begin;
        } else if (name == "xf" && parent == "cellXfs") {
            // A self-closed xf has an end span of length 0, so its text stops where its start tag
            // does; no other element can have started since. Otherwise the text runs through the
            // end tag, which keeps child elements when the style is copied.
            const std::uint64_t end = tag.length == 0 ? last_start_end : tag.end();
            xfs.emplace_back(text_.substr(xf_begin, end - xf_begin));
        }
    }

    std::string_view text_;
    std::vector<std::string> open_;
    std::uint64_t after_root_start = 0;
    std::string root_prefix, prefix;
    std::optional<xml::TagSpan> num_fmts_start, cell_xfs_start;
    bool num_fmts_empty = false;
    std::uint64_t num_fmts_end = 0, cell_xfs_end = 0;
    std::map<std::uint32_t, std::string> custom;
    std::vector<std::string> xfs;
    std::vector<std::uint32_t> xf_format_ids;
    std::uint64_t xf_begin = 0, last_start_end = 0;
};

}  // namespace

StyleBook::StyleBook(const Package& package, std::string part_name) : package_(&package), part_name_(std::move(part_name))
{
}

void StyleBook::load()
{
    if (loaded_)
        return;
    xml_ = package_->read(part_name_);
    loaded_ = true;
    StyleBookHandler handler(xml_);
    xml::Parser parser(part_name_, handler);
    parser.parse(xml_);
    prefix_ = handler.prefix;
    root_prefix_ = handler.root_prefix;
    custom_ = std::move(handler.custom);
    xfs_ = std::move(handler.xfs);
    xf_format_ids_ = std::move(handler.xf_format_ids);
    loaded_xfs_ = xfs_.size();
    cell_xfs_start_ = handler.cell_xfs_start;
    cell_xfs_end_ = handler.cell_xfs_end;
    num_fmts_start_ = handler.num_fmts_start;
    num_fmts_empty_ = handler.num_fmts_empty;
    num_fmts_end_ = handler.num_fmts_end;
    after_root_start_ = handler.after_root_start;
    // A list whose xf elements could not all be told apart is left as it is.
    if (xfs_.size() != xf_format_ids_.size())
        cell_xfs_start_.reset();
}

// The workbook's own code wins over the built-in one, even for a low id; an id known to neither
// counts as General.
std::string StyleBook::code_of(std::uint32_t id) const
{
    const auto custom = custom_.find(id);
    if (custom != custom_.end())
        return custom->second;
    const std::string_view builtin = builtin_format_code(id);
    return builtin.empty() ? "General" : std::string(builtin);
}

std::uint32_t StyleBook::format_id_for(const NumberFormatName& format)
{
    // A built-in format by its id, unless this workbook gives that id a code of its own.
    if (format.id < first_custom_id && builtin_format_code(format.id) == format.code && !custom_.count(format.id))
        return format.id;
    for (const auto& [id, code] : custom_) {
        if (code == format.code)
            return id;
    }
    // New ids go above the highest in use: custom ids 164 and 170 give 171, while a map holding
    // only id 14 still gives 164.
    std::uint32_t id = first_custom_id;
    if (!custom_.empty())
        id = std::max(id, custom_.rbegin()->first + 1);
    custom_[id] = format.code;
    added_formats_.emplace_back(id, format.code);
    return id;
}

std::string StyleBook::with_format(const std::string& style, const NumberFormatName& format)
{
    load();
    if (!cell_xfs_start_)
        return style;
    std::uint32_t index = 0;
    if (!style.empty()) {
        const auto parsed = parse_decimal(style);
        if (!parsed)
            return style;
        index = *parsed;
    }
    // An index past the list is compared as if it had format 0, and a new style for it starts from
    // a bare xf.
    const bool known = index < xfs_.size();
    if (code_of(known ? xf_format_ids_[index] : 0) == format.code)
        return style;
    const std::uint32_t id = format_id_for(format);
    const std::string base = known ? xfs_[index] : "<" + prefix_ + R"(xf numFmtId="0" fontId="0" fillId="0" borderId="0"/>)";
    const std::size_t start_end = base.find('>') + 1;  // attribute values of a cell style hold no '>'
    std::string start = base.substr(0, start_end);
    start = xml::with_attribute_set(start, "numFmtId", std::to_string(id));
    start = xml::with_attribute_set(start, "applyNumberFormat", "1");
    const std::string xf = start + base.substr(start_end);
    // Compares the whole element text, so asking again for the same change finds the style added
    // the first time. The result is a position counted from 0: with 5 styles loaded, the first one
    // added is returned as "5".
    const auto same = std::find(xfs_.begin(), xfs_.end(), xf);
    if (same != xfs_.end())
        return std::to_string(same - xfs_.begin());
    xfs_.push_back(xf);
    xf_format_ids_.push_back(id);
    added_xfs_.push_back(xf);
    return std::to_string(xfs_.size() - 1);
}

std::string StyleBook::xml() const
{
    if (!changed())
        return xml_;
    struct Splice {
        std::uint64_t begin, end;
        std::string text;
    };
    std::vector<Splice> splices;
    if (!added_formats_.empty()) {
        std::string formats;
        for (const auto& [id, code] : added_formats_) {
            formats += "<" + root_prefix_ + "numFmt numFmtId=\"" + std::to_string(id) + "\" formatCode=\"";
            xml::append_escaped(formats, code);
            formats += "\"/>";
        }
        const std::string count = std::to_string(custom_.size());
        // With no list to extend, a whole one goes right after the root's start tag, because the
        // schema puts numFmts before its siblings.
        if (!num_fmts_start_) {
            splices.push_back({after_root_start_, after_root_start_,
                               "<" + root_prefix_ + "numFmts count=\"" + count + "\">" + formats + "</" + root_prefix_ +
                                   "numFmts>"});
        } else {
            const xml::TagSpan tag = *num_fmts_start_;
            const std::string_view start(xml_.data() + tag.begin, tag.length);
            // A self-closed list has no end tag to insert before, so its tag is replaced by an
            // opened one, the formats and an end tag.
            if (num_fmts_empty_) {
                auto [opened, qname] = opened_empty_tag(xml::with_attribute_set(start, "count", count));
                splices.push_back({tag.begin, tag.end(), opened + formats + "</" + qname + ">"});
            } else {
                if (auto counted = xml::with_attribute(start, "count", count))
                    splices.push_back({tag.begin, tag.end(), std::move(*counted)});
                splices.push_back({num_fmts_end_, num_fmts_end_, formats});
            }
        }
    }
    if (!added_xfs_.empty()) {
        // Holds a value here: with_format adds a style only after finding it set, and only load()
        // resets it.
        const xml::TagSpan tag = *cell_xfs_start_;
        const std::string_view start(xml_.data() + tag.begin, tag.length);
        if (auto counted = xml::with_attribute(start, "count", std::to_string(xfs_.size())))
            splices.push_back({tag.begin, tag.end(), std::move(*counted)});
        std::string added;
        for (const std::string& xf : added_xfs_)
            added += xf;
        splices.push_back({cell_xfs_end_, cell_xfs_end_, std::move(added)});
    }
    // The loop below copies forward only, so the splices must stand in document order, whichever
    // list comes first in the part.
    std::sort(splices.begin(), splices.end(), [](const Splice& a, const Splice& b) { return a.begin < b.begin; });
    std::string out;
    std::uint64_t at = 0;
    for (const Splice& s : splices) {
        out.append(xml_, at, s.begin - at);
        out += s.text;
        at = s.end;
    }
    out.append(xml_, at, std::string::npos);
    return out;
}

}  // namespace xlsx
