#include "moved_cells.h"

#include <algorithm>
#include <functional>
#include <map>
#include <optional>

#include "cell_reader.h"
#include "formula_shift.h"
#include "formula_text.h"
#include "xml.h"

// The parts of a workbook that refer to cells outside formulas' text, following moved cells:
// each reference moved by follow_moved_cells.
namespace xlsx {

namespace {

// Collects the formulas of a sheet part that change. A shared formula's cells, which hold no
// text of their own but the first one's, moved to their place, stay shared while each of them
// follows as the first one does; otherwise each gets its own formula.
class FormulaFollower : public CellVisitor {
public:
    FormulaFollower(const MovedCells& moved, bool on_moved_sheet, const std::function<bool(std::uint32_t, std::uint32_t)>& skip)
        : moved_(moved), on_moved_sheet_(on_moved_sheet), skip_(skip)
    {
    }

    struct Change {
        PartSplice splice;
        bool own_formula = false;  // written as a formula of its own, no longer shared
    };
    std::vector<Change> changes;

    CellMarkup& next_markup() { return markup_; }

    void end_cell(const CellRead& cell)
    {
        if (!cell.formula || (skip_ && skip_(cell.row, cell.column)))
            return;
        const FormulaMarkup& f = *cell.formula;
        if (f.type == "shared" && f.group) {
            Group& group = groups_[*f.group];
            const Member member{cell.row, cell.column, f.element.begin, f.element.end};
            if (f.ref && !f.text.empty()) {
                group.first = member;
                group.text = f.text;
            } else {
                group.others.push_back(member);
            }
            return;
        }
        if (f.text.empty())
            return;
        std::string followed = follow_moved_cells(f.text, moved_, on_moved_sheet_);
        if (followed != f.text)
            changes.push_back({{f.element.begin, f.element.end, std::move(followed)}, false});
    }

    // The shared formulas, once every cell has been read.
    void follow_shared()
    {
        for (auto& [name, group] : groups_) {
            if (!group.first)
                continue;
            const Member& first = *group.first;
            const std::string followed = follow_moved_cells(group.text, moved_, on_moved_sheet_);
            std::vector<Change> own;
            bool split = false;
            for (const Member& m : group.others) {
                const int rows = static_cast<int>(m.row) - static_cast<int>(first.row);
                const int columns = static_cast<int>(m.column) - static_cast<int>(first.column);
                std::string mine = follow_moved_cells(shift_formula(group.text, rows, columns), moved_, on_moved_sheet_);
                split = split || mine != shift_formula(followed, rows, columns);
                own.push_back({{m.begin, m.end, std::move(mine)}, true});
            }
            if (split) {
                changes.push_back({{first.begin, first.end, followed}, true});
                for (Change& c : own)
                    changes.push_back(std::move(c));
            } else if (followed != group.text) {
                changes.push_back({{first.begin, first.end, followed}, false});
            }
        }
        std::sort(changes.begin(), changes.end(),
                  [](const Change& a, const Change& b) { return a.splice.begin < b.splice.begin; });
    }

private:
    struct Member {
        std::uint32_t row = 0, column = 0;
        std::uint64_t begin = 0, end = 0;
    };
    struct Group {
        std::optional<Member> first;
        std::string text;
        std::vector<Member> others;
    };

    const MovedCells& moved_;
    bool on_moved_sheet_;
    const std::function<bool(std::uint32_t, std::uint32_t)>& skip_;
    CellMarkup markup_;
    std::map<std::string, Group> groups_;
};

}  // namespace

std::vector<PartSplice> formulas_following(std::string_view xml, const std::string& part_name, const MovedCells& moved,
                                           bool on_moved_sheet,
                                           const std::function<bool(std::uint32_t, std::uint32_t)>& skip)
{
    FormulaFollower follower(moved, on_moved_sheet, skip);
    CellReader<FormulaFollower> reader(part_name, 3, follower, true);
    xml::Parser parser(part_name, reader);
    parser.parse(xml);
    follower.follow_shared();
    // Each <f> element made anew: its start tag as written (a bare one for a formula no longer
    // shared), the followed text, its end tag.
    std::vector<PartSplice> splices;
    for (auto& [splice, own_formula] : follower.changes) {
        const std::string_view element = xml.substr(splice.begin, splice.end - splice.begin);
        const std::size_t open_end = element.find('>');
        const std::string_view start_tag = element.substr(0, open_end + 1);
        const std::size_t name_end = start_tag.find_first_of(" \t\r\n/>", 1);
        const std::string qname(start_tag.substr(1, name_end - 1));
        std::string text = own_formula ? "<" + qname + ">" : std::string(start_tag);
        xml::append_escaped(text, splice.text);
        text += "</" + qname + ">";
        splices.push_back({splice.begin, splice.end, std::move(text)});
    }
    return splices;
}

namespace {

class DefinedNames : public xml::Handler {
public:
    std::vector<PartSplice> texts;  // the text of each defined name, as written

    void start_element(xml::Parser&, std::string_view qname, const xml::Attributes&, xml::TagSpan tag) override
    {
        ++depth_;
        if (depth_ == 3 && xml::local_name(qname) == "definedName") {
            open_ = tag;
            text_.clear();
            in_name_ = true;
        }
    }
    void end_element(xml::Parser&, std::string_view, xml::TagSpan tag) override
    {
        if (in_name_ && depth_ == 3) {
            in_name_ = false;
            if (tag.length != 0)
                texts.push_back({open_.end(), tag.begin, text_});
        }
        --depth_;
    }
    void characters(xml::Parser&, std::string_view text) override
    {
        if (in_name_)
            text_.append(text);
    }

private:
    int depth_ = 0;
    bool in_name_ = false;
    xml::TagSpan open_;
    std::string text_;
};

}  // namespace

std::optional<std::string> defined_names_following(std::string_view workbook_xml, const std::string& part_name,
                                                   const MovedCells& moved)
{
    DefinedNames names;
    {
        xml::Parser parser(part_name, names);
        parser.parse(workbook_xml);
    }
    std::vector<PartSplice> splices;
    for (const PartSplice& name : names.texts) {
        // A defined name's references carry their sheet's name.
        std::string followed = follow_moved_cells(name.text, moved, false);
        if (followed == name.text)
            continue;
        std::string escaped;
        xml::append_escaped(escaped, followed);
        splices.push_back({name.begin, name.end, std::move(escaped)});
    }
    if (splices.empty())
        return std::nullopt;
    return spliced(workbook_xml, splices);
}

namespace {

// Collects the references outside cells that follow the moved cells.
class ReferenceFollower : public xml::Handler {
public:
    ReferenceFollower(std::string_view xml, const MovedCells& moved, bool on_moved_sheet)
        : xml_(xml), moved_(moved), on_moved_sheet_(on_moved_sheet)
    {
    }

    std::vector<PartSplice> splices;

    void start_element(xml::Parser&, std::string_view qname, const xml::Attributes& attributes, xml::TagSpan tag) override
    {
        const std::string_view name = xml::local_name(qname);
        const std::string_view parent = names_.empty() ? std::string_view() : std::string_view(names_.back());
        names_.emplace_back(name);
        follow_attributes(name, attributes, tag);
        // A cell's own formula is followed with its cell; chart series ("c:f"), the formulas of
        // conditional formats and validations, and their ranges in extensions are followed here.
        const bool formula = name == "formula" || name == "formula1" || name == "formula2" ||
                             (name == "f" && parent != "c") || (name == "sqref" && on_moved_sheet_);
        if (formula) {
            text_open_ = tag;
            text_.clear();
            in_text_ = true;
        }
    }
    void end_element(xml::Parser&, std::string_view, xml::TagSpan tag) override
    {
        if (in_text_) {
            in_text_ = false;
            if (tag.length != 0)
                follow_text(text_open_.end(), tag.begin);
        }
        names_.pop_back();
    }
    void characters(xml::Parser&, std::string_view text) override
    {
        if (in_text_)
            text_.append(text);
    }

private:
    // The ranges a format, a validation, a hyperlink or a comment covers are on the sheet itself;
    // a hyperlink's target may be on any sheet.
    void follow_attributes(std::string_view name, const xml::Attributes& attributes, xml::TagSpan tag)
    {
        const char* range = nullptr;
        if (name == "conditionalFormatting" || name == "dataValidation")
            range = "sqref";
        else if (name == "hyperlink" || name == "comment" || name == "threadedComment")
            range = "ref";
        if (!range)
            return;
        std::string start_tag(xml_.substr(tag.begin, tag.length));
        bool changed = false;
        for (const char* a : {range, "location"}) {
            const bool is_range = a == range;
            if ((is_range && !on_moved_sheet_) || (!is_range && name != "hyperlink"))
                continue;
            const auto value = attributes.get(a);
            if (!value)
                continue;
            const std::string followed = follow_moved_cells(*value, moved_, on_moved_sheet_);
            if (followed == *value)
                continue;
            std::string escaped;
            xml::append_escaped(escaped, followed);
            if (auto with = xml::with_attribute(start_tag, a, escaped)) {
                start_tag = std::move(*with);
                changed = true;
            }
        }
        if (changed)
            splices.push_back({tag.begin, tag.end(), std::move(start_tag)});
    }

    void follow_text(std::uint64_t begin, std::uint64_t end)
    {
        std::string followed = follow_moved_cells(text_, moved_, on_moved_sheet_);
        if (followed == text_)
            return;
        std::string escaped;
        xml::append_escaped(escaped, followed);
        splices.push_back({begin, end, std::move(escaped)});
    }

    std::string_view xml_;
    const MovedCells& moved_;
    bool on_moved_sheet_;
    std::vector<std::string> names_;
    bool in_text_ = false;
    xml::TagSpan text_open_;
    std::string text_;
};

}  // namespace

std::vector<PartSplice> references_following(std::string_view xml, const std::string& part_name,
                                              const MovedCells& moved, bool on_moved_sheet)
{
    ReferenceFollower follower(xml, moved, on_moved_sheet);
    xml::Parser parser(part_name, follower);
    parser.parse(xml);
    return std::move(follower.splices);
}

namespace {

// The text between the first start tag of local name `local` at or after `from` and the next
// "<": [begin, end); npos when there is none. Tags in a notes' drawing carry any prefix.
std::pair<std::size_t, std::size_t> element_text(std::string_view xml, std::string_view local, std::size_t from = 0)
{
    for (std::size_t at = xml.find('<', from); at != std::string_view::npos; at = xml.find('<', at + 1)) {
        const std::size_t name_end = xml.find_first_of(" \t\r\n/>", at + 1);
        if (name_end == std::string_view::npos)
            break;
        if (xml::local_name(xml.substr(at + 1, name_end - at - 1)) != local)
            continue;
        const std::size_t begin = xml.find('>', name_end);
        if (begin == std::string_view::npos || xml[begin - 1] == '/')
            continue;
        const std::size_t end = xml.find('<', begin + 1);
        if (end == std::string_view::npos)
            break;
        return {begin + 1, end};
    }
    return {std::string_view::npos, std::string_view::npos};
}

std::optional<std::uint32_t> small_number(std::string_view text)
{
    std::uint32_t value = 0;
    std::size_t digits = 0;
    for (char c : text) {
        if (c == ' ' || c == '\t' || c == '\r' || c == '\n')
            continue;
        if (c < '0' || c > '9' || ++digits > 7)
            return std::nullopt;
        value = value * 10 + static_cast<std::uint32_t>(c - '0');
    }
    if (digits == 0)
        return std::nullopt;
    return value;
}

}  // namespace

std::optional<std::string> vml_anchors_following(std::string_view vml, const MovedCells& moved)
{
    // A note's shape names its cell by zero-based <x:Row> and <x:Column> in its <x:ClientData>,
    // and its box by <x:Anchor>: column, offset, row, offset for each of two corners, where
    // spaces may follow the commas.
    std::string out;
    std::size_t at = 0;
    bool changed = false;
    for (;;) {
        const auto [data_begin, data_text_end] = element_text(vml, "ClientData", at);
        if (data_begin == std::string_view::npos)
            break;
        // The block up to the ClientData's end tag.
        std::size_t end = data_begin;
        for (std::size_t close = vml.find("</", data_begin); close != std::string_view::npos; close = vml.find("</", close + 2)) {
            const std::size_t name_end = vml.find('>', close);
            if (name_end == std::string_view::npos)
                break;
            if (xml::local_name(vml.substr(close + 2, name_end - close - 2)) == "ClientData") {
                end = name_end + 1;
                break;
            }
        }
        if (end == data_begin)
            break;
        std::string block(vml.substr(data_begin, end - data_begin));
        out.append(vml.substr(at, data_begin - at));
        const auto [row_begin, row_end] = element_text(block, "Row");
        const auto [column_begin, column_end] = element_text(block, "Column");
        const auto row = row_begin == std::string::npos ? std::nullopt : small_number(std::string_view(block).substr(row_begin, row_end - row_begin));
        const auto column = column_begin == std::string::npos ? std::nullopt : small_number(std::string_view(block).substr(column_begin, column_end - column_begin));
        if (row && column && moved.contains(*row + 1, *column + 1)) {
            const std::uint32_t moved_to = *row + moved.rows;  // zero-based, as the shape names it
            const auto [anchor_begin, anchor_end] = element_text(block, "Anchor");
            if (anchor_begin != std::string::npos) {
                std::string numbers;
                std::size_t field = 0;
                std::string_view anchor = std::string_view(block).substr(anchor_begin, anchor_end - anchor_begin);
                for (std::size_t i = 0;; ++field) {
                    const std::size_t comma = std::min(anchor.find(',', i), anchor.size());
                    const std::string_view value = anchor.substr(i, comma - i);
                    const auto n = small_number(value);
                    // A corner in the moved row or below it goes down with it; one above stays.
                    const bool moves = (field == 2 || field == 6) && n && *n + 1 >= moved.row;
                    numbers += moves ? std::string(value.substr(0, value.find_first_of("0123456789"))) + std::to_string(*n + moved.rows)
                                     : std::string(value);
                    if (comma == anchor.size())
                        break;
                    numbers += ',';
                    i = comma + 1;
                }
                block.replace(anchor_begin, anchor_end - anchor_begin, numbers);
            }
            const auto [begin, row_text_end] = element_text(block, "Row");
            block.replace(begin, row_text_end - begin, std::to_string(moved_to));
            changed = true;
        }
        out += block;
        at = end;
    }
    if (!changed)
        return std::nullopt;
    out.append(vml.substr(at));
    return out;
}

}  // namespace xlsx
