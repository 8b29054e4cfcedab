/*
 * Works out the number format of each cell style in a styles part. StylesHandler gathers the
 * custom formats by id and the format id of each xf under cellXfs; Styles::parse joins the two
 * once parsing is over, so their order in the part does not matter. The per-style vectors it fills
 * run in step and are indexed by a cell's style number.
 */
#include "styles.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

#include "xlsx/decimal.h"
#include "xml.h"

namespace xlsx {

namespace {

// A missing attribute and an unreadable one both give nullopt; the caller then skips a numFmt but
// keeps an xf.
std::optional<unsigned> parse_id(std::optional<std::string_view> text)
{
    if (!text)
        return std::nullopt;
    return parse_decimal(*text);
}

// Collects the custom number formats and the format of each cell style.
class StylesHandler : public xml::Handler {
public:
    void start_element(xml::Parser&, std::string_view qname, const xml::Attributes& attrs, xml::TagSpan) override
    {
        std::string_view name = xml::local_name(qname);
        std::string_view parent = open_.empty() ? std::string_view{} : std::string_view(open_.back());
        if (name == "numFmt" && parent == "numFmts") {
            auto id = parse_id(attrs.get("numFmtId"));
            if (id) {
                std::string code(attrs.get("formatCode").value_or(""));
                // The code is classified before it is moved into custom_codes, which leaves the
                // local string unspecified.
                custom_kinds[*id] = classify_format_code(code);
                custom_codes[*id] = std::move(code);
            }
        } else if (name == "xf" && parent == "cellXfs") {
            // A missing or unreadable id falls back to 0, the General format.
            xf_format_ids.push_back(parse_id(attrs.get("numFmtId")).value_or(0));
        }
        open_.emplace_back(name);
    }

    void end_element(xml::Parser&, std::string_view, xml::TagSpan) override { open_.pop_back(); }

    std::map<unsigned, NumberKind> custom_kinds;
    std::map<unsigned, std::string> custom_codes;
    std::vector<unsigned> xf_format_ids;

private:
    std::vector<std::string> open_;  // local names of the elements enclosing the current one
};

}  // namespace

Styles Styles::parse(std::string_view xml, const std::string& part_name)
{
    StylesHandler handler;
    xml::Parser parser(part_name, handler);
    parser.parse(xml);

    Styles styles;
    styles.kinds_.reserve(handler.xf_format_ids.size());
    std::map<unsigned, std::int32_t> parsed;  // format id -> index in formats_
    // Each distinct id is parsed once and its index remembered. Ids 0, 164, 164, 165, with 0 as
    // General and the others not, give the indexes -1, 0, 0, 1 and two entries in formats_.
    for (unsigned id : handler.xf_format_ids) {
        auto custom = handler.custom_kinds.find(id);
        styles.kinds_.push_back(custom != handler.custom_kinds.end() ? custom->second : classify_builtin_format(id));
        auto known = parsed.find(id);
        if (known == parsed.end()) {
            auto code = handler.custom_codes.find(id);
            NumberFormat format =
                NumberFormat::parse(code != handler.custom_codes.end() ? std::string_view(code->second)
                                                                       : builtin_format_code(id));
            std::int32_t index = -1;
            if (!format.is_general()) {
                index = static_cast<std::int32_t>(styles.formats_.size());
                styles.formats_.push_back(std::move(format));
            }
            known = parsed.emplace(id, index).first;
        }
        styles.xf_formats_.push_back(known->second);
        styles.xf_format_ids_.push_back(id);
    }
    return styles;
}

}  // namespace xlsx
