/*
 * Finds the formulas of a sheet and the cells they read, and makes stored results give way to a
 * new calculation. The functions that need the XML's structure run one parser pass over a part
 * with a small handler that notes texts or positions; those that change the part then copy its
 * text around these positions, so the rest stays as written. A formula text from formulas_of can
 * be given to reads_of, which reports the ranges it reads or that it may read anywhere. The
 * functions share no changing state.
 */
#include "recalculation.h"

#include <algorithm>
#include <map>
#include <set>

#include "xlsx/cell_reference.h"
#include "formula_shift.h"

#include "ascii_case.h"
#include "cell_reader.h"
#include "formula_text.h"
#include "moved_cells.h"
#include "xml.h"

namespace xlsx {

namespace {

// The workbook's calculation properties, or where they belong: before the first of the
// elements that follow them, else before the root's end tag.
class CalcPrFinder : public xml::Handler {
public:
    std::optional<xml::TagSpan> calc_pr, before;
    // The root's namespace prefix with its colon ("x:"), or empty. An inserted element needs the
    // same one to be in the root's namespace.
    std::string prefix;

    void start_element(xml::Parser&, std::string_view qname, const xml::Attributes&, xml::TagSpan tag) override
    {
        ++depth_;
        if (depth_ == 1) {
            const std::string_view local = xml::local_name(qname);
            prefix = std::string(qname.substr(0, qname.size() - local.size()));
        }
        if (depth_ != 2)
            return;
        static const std::set<std::string_view> after_calc_pr = {
            "oleSize",       "customWorkbookViews", "pivotCaches",       "smartTagPr", "smartTagTypes",
            "webPublishing", "fileRecoveryPr",      "webPublishObjects", "extLst"};
        const std::string_view name = xml::local_name(qname);
        if (name == "calcPr")
            calc_pr = tag;
        else if (!before && after_calc_pr.count(name))
            before = tag;
    }
    void end_element(xml::Parser&, std::string_view, xml::TagSpan tag) override
    {
        // The depth is compared before it is lowered, so 1 means the root itself is closing. An
        // earlier find from start_element is kept.
        if (depth_-- == 1 && !before)
            before = tag;
    }

private:
    int depth_ = 0;
};

// Collects a sheet's formulas in two steps: end_cell takes them as the cells are read, then
// expand_shared, called once after the parse, gives the cells of shared formulas their own texts.
// The result is not in cell order: ordinary formulas come first, then the first cells of the
// groups, then the cells sharing them.
class FormulaCollector : public CellVisitor {
public:
    std::vector<SheetFormula> formulas;
    CellMarkup& next_markup() { return markup_; }
    void end_cell(const CellRead& cell)
    {
        if (!cell.formula)
            return;
        const FormulaMarkup& f = *cell.formula;
        if (f.type == "shared" && f.group) {
            // The cell with both a range and a text defines the group. Others are put aside with
            // the group's name, so they may even come before the defining cell.
            if (f.ref && !f.text.empty())
                shared_[*f.group] = {cell.row, cell.column, f.text};
            else
                sharing_.push_back({cell.row, cell.column, *f.group});
        } else if (!f.text.empty()) {
            formulas.push_back({cell.row, cell.column, f.text});
        }
    }
    void expand_shared()
    {
        for (const auto& [name, first] : shared_)
            formulas.push_back(first);
        for (const SheetFormula& s : sharing_) {
            auto first = shared_.find(s.text);
            // A group with no defining cell has no text to shift, so its cells yield no formula.
            if (first == shared_.end())
                continue;
            // The text moves by the distance from the defining cell: with "A1*2" in B2, the cell
            // B5 is 3 rows and 0 columns away and gets "A4*2". The casts to int let a cell above
            // or to the left have a negative distance.
            formulas.push_back({s.row, s.column,
                                shift_formula(first->second.text, static_cast<int>(s.row) - static_cast<int>(first->second.row),
                                              static_cast<int>(s.column) - static_cast<int>(first->second.column))});
        }
    }

private:
    CellMarkup markup_;
    std::map<std::string, SheetFormula> shared_;
    std::vector<SheetFormula> sharing_;  // text: the group's name
};

// Collects each formula cell's element made anew without its cached result.
class ResultDropper : public CellVisitor {
public:
    ResultDropper(std::string_view xml, const std::function<bool(std::uint32_t, std::uint32_t)>& drop)
        : xml_(xml), drop_(drop)
    {
    }
    std::vector<PartSplice> splices;
    CellMarkup& next_markup() { return markup_; }
    void end_cell(const CellRead& cell)
    {
        // Cells without a formula or a stored value, and those the caller does not pick, get no
        // splice and stay as written.
        if (!cell.formula || !markup_.has_value || !drop_(cell.row, cell.column))
            return;
        const std::string_view c = xml_.substr(cell.element.begin, cell.element.end - cell.element.begin);
        const std::size_t start_end = c.find('>') + 1;
        // The spans count from the start of the part, while c starts at the cell, hence the
        // subtraction.
        const std::size_t f_end = cell.formula->element.end - cell.element.begin;
        // Looking only behind the formula keeps the formula's own markup out of the search.
        const std::string_view after = c.substr(f_end);
        // The <v> element among what follows the formula.
        std::size_t v_begin = std::string_view::npos, v_end = 0;
        for (std::size_t at = after.find('<'); at != std::string_view::npos; at = after.find('<', at + 1)) {
            const std::size_t name_end = after.find_first_of(" \t\r\n/>", at + 1);
            if (name_end == std::string_view::npos || after[at + 1] == '/')
                continue;
            if (xml::local_name(after.substr(at + 1, name_end - at - 1)) != "v")
                continue;
            const std::size_t tag_end = after.find('>', name_end);
            // If the value's end cannot be found, the cell is left whole rather than cut at a
            // guessed place.
            if (tag_end == std::string_view::npos)
                return;
            // An empty-element tag ends the value at once; otherwise it runs through the next end
            // tag. Both ends are offsets in `after`, one past the last character.
            if (after[tag_end - 1] == '/') {
                v_end = tag_end + 1;
            } else {
                const std::size_t close = after.find("</", tag_end);
                const std::size_t close_end = close == std::string_view::npos ? close : after.find('>', close);
                if (close_end == std::string_view::npos)
                    return;
                v_end = close_end + 1;
            }
            v_begin = at;
            break;
        }
        if (v_begin == std::string_view::npos)
            return;
        // The cell's type is its result's: without a result it has none.
        std::string text = xml::without_attribute(c.substr(0, start_end), "t");
        text.append(c.substr(start_end, f_end - start_end));
        text.append(after.substr(0, v_begin));
        text.append(after.substr(v_end));
        splices.push_back({cell.element.begin, cell.element.end, std::move(text)});
    }

private:
    std::string_view xml_;
    // Held by reference, like the XML view above, so the caller's function and text must outlive
    // this object.
    const std::function<bool(std::uint32_t, std::uint32_t)>& drop_;
    CellMarkup markup_;
};

bool is_name_char(char c)
{
    // Bytes from 0x80 up belong to UTF-8 letters and so stay within a name. The cast is needed
    // because char may be signed, which would make them negative.
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '.' ||
           c == '\\' || static_cast<unsigned char>(c) >= 0x80;
}

}  // namespace

namespace {

class NameCollector : public xml::Handler {
public:
    std::vector<std::string> names;
    void start_element(xml::Parser&, std::string_view qname, const xml::Attributes& attributes, xml::TagSpan) override
    {
        if (xml::local_name(qname) == "definedName") {
            if (auto name = attributes.get("name"))
                names.emplace_back(*name);
        }
    }
};

}  // namespace

std::vector<std::string> defined_names_in(std::string_view workbook_xml, const std::string& part_name)
{
    NameCollector collector;
    xml::Parser parser(part_name, collector);
    parser.parse(workbook_xml);
    // A member of a local object is not moved on return by itself, so the move avoids copying the
    // list.
    return std::move(collector.names);
}

std::string with_full_calculation_on_load(std::string_view workbook_xml, const std::string& part_name)
{
    CalcPrFinder finder;
    {
        xml::Parser parser(part_name, finder);
        parser.parse(workbook_xml);
    }
    std::string out;
    if (finder.calc_pr) {
        const xml::TagSpan tag = *finder.calc_pr;
        const std::string_view start_tag = workbook_xml.substr(tag.begin, tag.length);
        // When the flag is already on in one of these spellings, the text is returned unchanged.
        if (start_tag.find("fullCalcOnLoad=\"1\"") != std::string_view::npos ||
            start_tag.find("fullCalcOnLoad=\"true\"") != std::string_view::npos)
            return std::string(workbook_xml);
        out.append(workbook_xml.substr(0, tag.begin));
        out += xml::with_attribute_set(workbook_xml.substr(tag.begin, tag.length), "fullCalcOnLoad", "1");
        out.append(workbook_xml.substr(tag.end()));
        return out;
    }
    // With neither an element to change nor a place to insert one, the text is returned as it
    // came.
    if (!finder.before)
        return std::string(workbook_xml);
    const std::uint64_t at = finder.before->begin;
    out.append(workbook_xml.substr(0, at));
    out += "<" + finder.prefix + "calcPr fullCalcOnLoad=\"1\"/>";
    out.append(workbook_xml.substr(at));
    return out;
}

bool may_hold_formulas(std::string_view xml)
{
    // A quick text test before a real parse. True means only "perhaps", since other elements or
    // plain text can match too; the end tag of a formula, usually written without spaces, matches
    // whatever attributes its start tag has.
    return xml.find("f>") != std::string_view::npos || xml.find("f ") != std::string_view::npos;
}

std::vector<SheetFormula> formulas_of(std::string_view xml, const std::string& part_name)
{
    FormulaCollector collector;
    CellReader<FormulaCollector> reader(part_name, 3, collector, true);
    xml::Parser parser(part_name, reader);
    parser.parse(xml);
    // Must wait for the end of the parse, when all groups are known.
    collector.expand_shared();
    return std::move(collector.formulas);
}

namespace {

std::optional<std::uint32_t> row_number(std::string_view text)
{
    if (!text.empty() && text[0] == '$')
        text.remove_prefix(1);
    // At most seven digits, so the conversion cannot overflow. The number is not checked against
    // the sheet's limits: "$12" gives 12, and "0" gives 0.
    if (text.empty() || text.size() > 7 || text.find_first_not_of("0123456789") != std::string_view::npos)
        return std::nullopt;
    return static_cast<std::uint32_t>(std::stoul(std::string(text)));
}

bool column_only(std::string_view text)
{
    if (!text.empty() && text[0] == '$')
        text.remove_prefix(1);
    return parse_column_letters(text).has_value();
}

}  // namespace

// Scans the formula once from left to right. A sheet or workbook prefix is remembered until the
// reference after it uses it up. In "SUM(Data!B3:A1)+C4", SUM is passed over, Data is remembered,
// B3:A1 becomes rows 1 to 3 and columns 1 to 2 on Data, and C4 becomes row 4, column 3 with no
// sheet named. Where the cells read cannot be told from the text, `anywhere` is set and the scan
// stops, so the ranges found by then are not the whole answer.
FormulaReads reads_of(std::string_view f, std::uint32_t row, const std::function<bool(std::string_view)>& is_name)
{
    FormulaReads reads;
    std::optional<std::string> sheet;
    bool external = false;
    auto add = [&](std::uint32_t first, std::uint32_t last, std::uint32_t first_column = 1,
                   std::uint32_t last_column = max_columns) {
        // Corners may be written in any order, so they are sorted here. References to other
        // workbooks are left out, but they still use up the prefix, which must not pass to the
        // next reference.
        if (!external)
            reads.ranges.push_back({sheet, std::min(first, last), std::max(first, last), std::min(first_column, last_column),
                                    std::max(first_column, last_column)});
        sheet.reset();
        external = false;
    };
    auto is_run_char = [](char c) { return is_name_char(c) || c == '$'; };
    std::size_t i = 0;
    while (i < f.size()) {
        const char c = f[i];
        if (c == '"') {
            // Text in quotes is skipped, so an "A1" inside it is not taken for a cell.
            i = quoted_end(f, i);
        } else if (c == '[') {
            const std::size_t end = bracketed_end(f, i);
            const std::string_view inside = f.substr(i + 1, end - i - 2);
            if (end - i > 2 && inside.find_first_not_of("0123456789") == std::string_view::npos) {
                // Digits alone in brackets, as in "[1]Sheet1!A1", number another workbook; the
                // mark lasts until the reference is reached.
                external = true;
            } else if (inside.starts_with("@") || inside.find("#This Row") != std::string_view::npos) {
                add(row, row);  // the formula's own row of a table, in any of its columns
            } else {
                reads.anywhere = true;
                return reads;
            }
            i = end;
        } else if (c == '\'') {
            const std::size_t end = quoted_end(f, i);
            std::string name;
            for (std::size_t k = i + 1; k + 1 < end; ++k) {
                name += f[k];
                // A quote within a sheet name is written twice; skipping the second turns 'It''s'
                // into It's.
                if (f[k] == '\'')
                    ++k;
            }
            if (end < f.size() && f[end] == '!') {
                external = external || name.starts_with('[');
                sheet = std::move(name);
                i = end + 1;
            } else {
                i = end;
            }
        } else if (is_run_char(c) && (i == 0 || !is_run_char(f[i - 1]))) {
            std::size_t k = i;
            while (k < f.size() && is_run_char(f[k]))
                ++k;
            const std::string_view run = f.substr(i, k - i);
            if (k < f.size() && f[k] == '!') {
                sheet = std::string(run);
                i = k + 1;
                continue;
            }
            if (k < f.size() && f[k] == '(') {
                if (equal_ignoring_ascii_case(run, "INDIRECT") || equal_ignoring_ascii_case(run, "OFFSET") || equal_ignoring_ascii_case(run, "_xlfn.INDIRECT")) {
                    // These functions compute the place they read while calculating, so their
                    // arguments do not tell it.
                    reads.anywhere = true;
                    return reads;
                }
                // A run before "(" is a function's name. Without this, "LOG10(" would be taken for
                // the cell LOG10.
                i = k;
                continue;
            }
            // A range "A1:B2", "A:C" or "1:3".
            if (k + 1 < f.size() && f[k] == ':' && is_run_char(f[k + 1])) {
                std::size_t m = k + 1;
                while (m < f.size() && is_run_char(f[m]))
                    ++m;
                const std::string_view second = f.substr(k + 1, m - k - 1);
                const auto a = parse_cell_reference(run), b = parse_cell_reference(second);
                if (a && b) {
                    add(a->row, b->row, a->column, b->column);
                    i = m;
                    continue;
                }
                if (column_only(run) && column_only(second)) {
                    // Whole columns span all rows: "$A:C" gives columns 1 to 3. The "$" is cut off
                    // before the letters are parsed.
                    add(1, max_rows, *parse_column_letters(run.substr(run[0] == '$' ? 1 : 0)),
                        *parse_column_letters(second.substr(second[0] == '$' ? 1 : 0)));
                    i = m;
                    continue;
                }
                const auto ra = row_number(run), rb = row_number(second);
                if (ra && rb) {
                    // Whole rows leave the columns at their defaults, the full width of the sheet.
                    add(*ra, *rb);
                    i = m;
                    continue;
                }
            }
            if (const auto cell = parse_cell_reference(run)) {
                add(cell->row, cell->row, cell->column, cell->column);
            } else if (!run.empty() && run[0] != '$' && !(run[0] >= '0' && run[0] <= '9') && is_name(run)) {
                // A defined name's own references are not looked up here, so it counts as reading
                // anywhere.
                reads.anywhere = true;
                return reads;
            } else {
                // A number, a constant or an unknown word ends the prefix, so that a later
                // reference is not put on the wrong sheet.
                sheet.reset();
                external = false;
            }
            i = k;
        } else {
            ++i;
        }
    }
    return reads;
}

std::optional<std::string> without_formula_results(std::string_view xml, const std::string& part_name,
                                                   const std::function<bool(std::uint32_t, std::uint32_t)>& drop)
{
    ResultDropper dropper(xml, drop);
    CellReader<ResultDropper> reader(part_name, 3, dropper, true);
    xml::Parser parser(part_name, reader);
    parser.parse(xml);
    // An empty result tells the caller that no cell changed and the part can be kept.
    if (dropper.splices.empty())
        return std::nullopt;
    return spliced(xml, dropper.splices);
}

}  // namespace xlsx
