/*
 * Loads a workbook from its zip package, settles which worksheet is in use, and writes the package
 * back with the changes made since. Loading follows relationships from the package to the workbook
 * part, and from there to the shared strings, styles and sheets; each step needs the part names
 * found by the one before. Saving gathers replacement texts by part name as views, drops formula
 * results that may be out of date, and hands everything to the package in one rewrite. The strings
 * behind those views have to live until that rewrite returns.
 */
#include "xlsx/workbook.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <map>
#include <optional>
#include <filesystem>
#include <fstream>
#include <set>

#include "content_types.h"
#include "custom_properties.h"
#include "xlsx/decimal.h"
#include "xlsx/error.h"
#include "xlsx/native_path.h"
#include "relationships.h"
#include "shared_strings.h"
#include "styles.h"
#include "workbook_impl.h"
#include "recalculation.h"
#include "xml.h"
#include "zip_package.h"

namespace xlsx {

namespace {

struct SheetEntry {
    std::string name;
    std::string relationship_id;
};

// The parts of workbook.xml that decide which sheet is read and how dates count.
class WorkbookReader : public xml::Handler {
public:
    std::vector<SheetEntry> sheets;
    std::optional<std::string> active_tab;
    bool date1904 = false;

    // The root element has depth 1, so workbookPr is matched at 2 and the sheets and views, inside
    // their list elements, at 3. Elements with the same names at other depths are ignored.
    void start_element(xml::Parser&, std::string_view qname, const xml::Attributes& attrs, xml::TagSpan) override
    {
        ++depth_;
        auto name = xml::local_name(qname);
        if (depth_ == 2 && name == "workbookPr") {
            date1904 = xml::is_true(attrs.get("date1904").value_or(""));
        } else if (depth_ == 3 && name == "workbookView" && !seen_view_) {
            // Set even when the view has no activeTab, so a second view cannot supply one.
            seen_view_ = true;
            if (auto tab = attrs.get("activeTab"))
                active_tab = std::string(*tab);
        } else if (depth_ == 3 && name == "sheet") {
            sheets.push_back({std::string(attrs.get("name").value_or("")), std::string(attrs.get("id").value_or(""))});
        }
    }
    void end_element(xml::Parser&, std::string_view, xml::TagSpan) override { --depth_; }

private:
    int depth_ = 0;
    bool seen_view_ = false;
};

// Falls back to the first sheet when the tab is missing, is not a number or lies past the end: "3"
// with three sheets gives 0. The index counts all listed sheets, including those that are not
// worksheets.
std::size_t active_index(const std::optional<std::string>& tab, std::size_t sheet_count)
{
    auto index = tab ? parse_decimal(*tab) : std::nullopt;
    return index && *index < sheet_count ? *index : 0;
}

// The result points into `rels`, so it is valid only while that vector is alive and unchanged; the
// same holds for find_by_type.
const Relationship* find_by_id(const std::vector<Relationship>& rels, std::string_view id)
{
    for (const auto& r : rels) {
        if (r.id == id)
            return &r;
    }
    return nullptr;
}

// External relationships are skipped because their targets lie outside the package and cannot be
// resolved to a part. The first match wins.
const Relationship* find_by_type(const std::vector<Relationship>& rels, std::string_view kind)
{
    for (const auto& r : rels) {
        if (r.is(kind) && !r.external)
            return &r;
    }
    return nullptr;
}

std::string read_whole_file(const std::string& path)
{
    const std::filesystem::path file = native_path(path);
    std::error_code ec;
    const std::filesystem::file_status status = std::filesystem::status(file, ec);
    // Tested before `ec`, since a missing file may set that too and would then be reported as
    // unreadable.
    if (status.type() == std::filesystem::file_type::not_found)
        throw Error(ErrorKind::not_found, path);
    if (ec)
        throw Error(ErrorKind::unreadable, path + ": " + ec.message());
    if (status.type() == std::filesystem::file_type::directory)
        throw Error(ErrorKind::is_directory, path);
    if (status.type() != std::filesystem::file_type::regular)
        throw Error(ErrorKind::not_a_zip, path + " is not a regular file");
    // Turns an oversized file away before reading it. A failure to get the size is let through, as
    // the loop below counts the bytes itself.
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (!ec && size > max_package_size)
        throw Error(ErrorKind::too_large, path);
    // Cleared so that a failed open does not report an error left by an earlier call; where the
    // stream sets none, EACCES stands in.
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw Error(ErrorKind::unreadable, path + ": " + std::strerror(errno ? errno : EACCES));
    std::string bytes;
    char buffer[1 << 16];
    // The last read usually comes up short and fails the stream while still delivering bytes, so
    // gcount() decides whether there is something left to append.
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > max_package_size)
            throw Error(ErrorKind::too_large, path);
    }
    if (in.bad())
        throw Error(ErrorKind::unreadable, path + ": " + std::strerror(errno ? errno : EIO));
    return bytes;
}

// The part of `sheet` that the workbook's relationships name, or why it cannot be read as a
// worksheet.
SheetPart sheet_part_of(const Package& package, const SheetEntry& sheet, const std::vector<Relationship>& workbook_rels,
                        const std::string& workbook_part, const std::string& label)
{
    // Refusals are returned, not thrown: a chartsheet or a missing part elsewhere in the workbook
    // must not stop the load of a readable sheet. load_bytes throws the refusal only when it
    // belongs to the sheet in use.
    const Relationship* rel = find_by_id(workbook_rels, sheet.relationship_id);
    if (!rel)
        return {{}, Error(ErrorKind::missing_part, label + ": sheet \"" + sheet.name + "\"")};
    if (!rel->is("worksheet"))
        return {{}, Error(ErrorKind::not_a_worksheet,
                          label + ": \"" + sheet.name + "\" is a " +
                              (rel->is("chartsheet") ? std::string("chartsheet") : std::string("sheet without cells")))};
    std::string part = resolve_target(workbook_part, rel->target);
    if (!package.has(part))
        return {{}, Error(ErrorKind::missing_part, label + ": " + part)};
    return {std::move(part), std::nullopt};
}

}  // namespace

// The worksheet keeps pointers to the package, strings and styles held by Impl. Impl stays at one
// heap address when a Workbook is moved, so those pointers remain valid.
Workbook::Workbook() : impl_(std::make_unique<Impl>()) {}
Workbook::~Workbook() = default;
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;

// The path also serves as the label that starts error messages.
Workbook Workbook::load_file(const std::string& path, const SheetChooser& choose)
{
    return load_bytes(read_whole_file(path), path, choose);
}

Workbook Workbook::load_bytes(std::string bytes, const std::string& label, const SheetChooser& choose)
{
    Workbook wb;
    Impl& impl = *wb.impl_;
    impl.label = label;
    impl.choose = choose;
    impl.package = std::make_unique<Package>(std::move(bytes), label);
    const Package& package = *impl.package;

    // A zip archive without package relationships is reported as not_a_zip too, as is one whose
    // relationships name no workbook part.
    if (!package.has("_rels/.rels"))
        throw Error(ErrorKind::not_a_zip, label + ": no package relationships");
    auto package_rels = parse_relationships(package.read("_rels/.rels"), impl.in("_rels/.rels"));
    const Relationship* office = find_by_type(package_rels, "officeDocument");
    if (!office)
        throw Error(ErrorKind::not_a_zip, label + ": no workbook part");
    const std::string workbook_part = resolve_target("", office->target);

    WorkbookReader workbook;
    {
        xml::Parser parser(impl.in(workbook_part), workbook);
        parser.parse(package.read(workbook_part));
    }
    if (workbook.sheets.empty())
        throw Error(ErrorKind::not_a_worksheet, label + ": the workbook has no sheets");
    // The starting point for choose_sheet, which may replace it with the index of another sheet.
    impl.sheet_index = active_index(workbook.active_tab, workbook.sheets.size());
    impl.workbook_part = workbook_part;
    impl.sheet_count = workbook.sheets.size();

    impl.workbook_rels_part = relationships_part_of(workbook_part);
    auto workbook_rels = parse_relationships(package.read(impl.workbook_rels_part), impl.in(impl.workbook_rels_part));
    // Needs workbook_part, set above, to resolve targets, and has to run before choose_sheet,
    // whose candidate sheets are read with these strings and styles.
    impl.read_shared_parts(workbook_rels);
    std::vector<SheetPart> parts;
    for (const SheetEntry& sheet : workbook.sheets) {
        parts.push_back(sheet_part_of(package, sheet, workbook_rels, workbook_part, label));
        if (!parts.back().refusal) {
            // Refused sheets are left out here, so positions in worksheet_parts and
            // worksheet_names can differ from sheet_index, which counts every sheet. With a
            // chartsheet first, the second sheet has sheet_index 1 but stands at 0 in these lists.
            impl.worksheet_parts.push_back(parts.back().part);
            impl.worksheet_names.push_back(sheet.name);
        }
    }
    impl.choose_sheet(parts, workbook.date1904, choose);
    // Checked after the choice and at the index it left, so an unreadable active sheet is an error
    // only if no other sheet took its place. Past this point `sheet` holds a value, which
    // active_sheet() relies on.
    if (parts[impl.sheet_index].refusal)
        throw *parts[impl.sheet_index].refusal;
    impl.sheet_name = workbook.sheets[impl.sheet_index].name;
    // Set after the choice because choose_sheet may have built the sheet anew. The pointer is null
    // when the workbook has no styles part.
    impl.sheet->style_book_ = impl.style_book.get();
    return wb;
}

// The shared strings, the styles and the calculation chain, where the workbook has them.
void Workbook::Impl::read_shared_parts(const std::vector<Relationship>& workbook_rels)
{
    if (const Relationship* r = find_by_type(workbook_rels, "sharedStrings")) {
        std::string part = resolve_target(workbook_part, r->target);
        // A relationship whose part is absent is passed over, leaving the default strings; the
        // styles below are treated the same way.
        if (package->has(part))
            strings = SharedStrings(*package, part, label);
    }
    if (const Relationship* r = find_by_type(workbook_rels, "styles")) {
        std::string part = resolve_target(workbook_part, r->target);
        if (package->has(part)) {
            styles = Styles::parse(package->read(part), in(part));
            style_book = std::make_unique<StyleBook>(*package, part);
        }
    }
    if (const Relationship* r = find_by_type(workbook_rels, "calcChain")) {
        calc_chain = *r;
        // Stored as a part name, since saving compares and removes parts by name. The id is kept
        // as read, to find the relationship again.
        calc_chain->target = resolve_target(workbook_part, r->target);
    }
}

// The active sheet, unless `choose` passes it over for the one other worksheet it takes.
void Workbook::Impl::choose_sheet(const std::vector<SheetPart>& parts, bool date1904, const SheetChooser& choose)
{
    // Builds a new Worksheet on each call, so candidates that are not taken are discarded together
    // with whatever they had read.
    auto worksheet_at = [&](std::size_t index) {
        return Worksheet(*package, parts[index].part, strings, styles, date1904);
    };
    auto chosen_by = [&](const Worksheet& candidate) {
        try {
            return choose(candidate);
        } catch (const Error&) {
            return false;  // a sheet that cannot be read is not the one wanted
        }
    };
    // `parts` is indexed by this copy, because sheet_index itself changes at the end.
    const std::size_t active = sheet_index;
    if (!parts[active].refusal)
        sheet.emplace(worksheet_at(active));
    // With one sheet there is no other to choose: nothing is read.
    if (!choose || parts.size() <= 1 || (sheet && chosen_by(*sheet)))
        return;
    std::optional<std::size_t> chosen;
    bool several = false;
    for (std::size_t i = 0; i < parts.size(); ++i) {
        if (i == active || parts[i].refusal || !chosen_by(worksheet_at(i)))
            continue;
        // Two matches are as good as none: if the chooser turns down active sheet 0 and takes both
        // 1 and 2, sheet 0 stays in use.
        several = several || chosen.has_value();
        chosen = i;
    }
    if (chosen && !several) {
        // The index and the sheet change together; load_bytes looks up the refusal and the name by
        // this index afterwards.
        sheet_index = *chosen;
        sheet.emplace(worksheet_at(*chosen));
    }
}

Worksheet& Workbook::active_sheet()
{
    return *impl_->sheet;
}

const Worksheet& Workbook::active_sheet() const
{
    return *impl_->sheet;
}

const std::string& Workbook::sheet_name() const
{
    return impl_->sheet_name;
}

std::size_t Workbook::sheet_count() const
{
    return impl_->sheet_count;
}

// Combines the properties stored in the package with those set since the load. The latter are laid
// over the stored ones, so a new value shows before the workbook is saved.
std::map<std::string, std::string> Workbook::custom_properties(const std::string& prefix) const
{
    const Impl& impl = *impl_;
    std::map<std::string, std::string> values;
    const std::string part = custom_properties_part(*impl.package, impl.label);
    if (!part.empty())
        values = read_custom_properties(impl.package->read(part), impl.in(part), prefix);
    for (const auto& [name, value] : impl.custom_properties_set) {
        if (name.compare(0, prefix.size(), prefix) == 0)
            values[name] = value;
    }
    return values;
}

void Workbook::set_custom_property(const std::string& name, const std::string& value)
{
    // Kept apart from the package until to_bytes writes it; setting a name twice leaves the later
    // value.
    impl_->custom_properties_set[name] = value;
}

// A spreadsheet program opening the workbook computes every formula anew, and shows no result
// kept from before the change for a formula that may read a changed cell: one whose ranges
// reach a changed row of its sheet or of a sheet it names, or a row of a formula whose result
// goes in turn, or that reads what cannot be told from its text (defined names, tables' columns,
// INDIRECT).
void Workbook::Impl::ask_for_recalculation(std::map<std::string, std::vector<std::string_view>>& replaced,
                                           std::map<std::string, std::string>& recalculated) const
{
    // The text a part will have when saved: its replacement pieces joined if it has any, otherwise
    // the part as loaded. Working from the loaded text alone would lose edits already collected.
    auto current = [&](const std::string& part) {
        auto r = replaced.find(part);
        if (r == replaced.end())
            return package->read(part);
        std::string joined;
        for (std::string_view piece : r->second)
            joined.append(piece);
        return joined;
    };
    const std::string workbook_xml = current(workbook_part);
    const std::vector<std::string> names = defined_names_in(workbook_xml, in(workbook_part));
    auto is_name = [&](std::string_view name) {
        return std::any_of(names.begin(), names.end(), [&](const std::string& n) { return same_sheet_name(n, name); });
    };
    const std::size_t count = worksheet_parts.size();
    std::vector<std::string> sheet_xml(count);
    std::vector<std::vector<SheetFormula>> formulas(count);
    std::vector<std::map<std::uint32_t, std::set<std::uint32_t>>> changed(count);  // columns by row, by sheet
    std::vector<std::set<std::pair<std::uint32_t, std::uint32_t>>> dropped(count);
    // Formulas written with the result they had where they were taken from keep it.
    std::vector<std::set<std::pair<std::uint32_t, std::uint32_t>>> kept(count);
    for (std::size_t i = 0; i < count; ++i) {
        bool formulas_here = true;
        if (same_part_name(worksheet_parts[i], sheet->part_name())) {
            kept[i] = sheet->cells_with_results();
            const CellRange written = sheet->changed_cells();
            // Every cell of the written rectangle counts as changed: B5:C6 gives columns 2 and 3
            // in rows 5 and 6. A first row of 0 marks nothing.
            for (std::uint32_t r = written.first_row; r != 0 && r <= written.last_row; ++r) {
                for (std::uint32_t c = written.first_column; c <= written.last_column; ++c)
                    changed[i][r].insert(c);
            }
            // The changed sheet is joined only where it may hold a formula: a register alone has none.
            formulas_here = false;
            // at() throws if the sheet has no replacement yet, so the caller has to enter the
            // edited pieces first, as to_bytes does.
            for (std::string_view piece : replaced.at(worksheet_parts[i]))
                formulas_here = formulas_here || may_hold_formulas(piece);
            if (formulas_here)
                sheet_xml[i] = current(worksheet_parts[i]);
        } else {
            sheet_xml[i] = current(worksheet_parts[i]);
            formulas_here = may_hold_formulas(sheet_xml[i]);
        }
        if (formulas_here)
            formulas[i] = formulas_of(sheet_xml[i], in(worksheet_parts[i]));
    }
    // A name that fits no readable worksheet gives nothing, and a range on such a sheet then does
    // not count as reading a change.
    auto sheet_named = [&](const std::string& name) -> std::optional<std::size_t> {
        for (std::size_t i = 0; i < count; ++i) {
            if (same_sheet_name(worksheet_names[i], name))
                return i;
        }
        return std::nullopt;
    };
    // Both lookups start at the lower bound, so cells outside the range are not walked. With
    // columns 2 and 3 changed in row 5, a range over rows 1 to 10 and columns 3 to 4 finds row 5,
    // then column 3, and is reached.
    auto reaches = [&](const std::map<std::uint32_t, std::set<std::uint32_t>>& cells, const FormulaReads::Range& r) {
        for (auto row = cells.lower_bound(r.first); row != cells.end() && row->first <= r.last; ++row) {
            auto column = row->second.lower_bound(r.first_column);
            if (column != row->second.end() && *column <= r.last_column)
                return true;
        }
        return false;
    };
    // Repeats until a pass marks no new cell, as a formula may come before the one it reads. If A1
    // changed, A3 reads A1 and A2 reads A3, the first pass drops A3 and the second A2. It ends
    // because a dropped formula is skipped from then on, even when formulas refer to each other in
    // a circle.
    for (bool more = true; more;) {
        more = false;
        for (std::size_t i = 0; i < count; ++i) {
            for (const SheetFormula& f : formulas[i]) {
                if (dropped[i].count({f.row, f.column}) || kept[i].count({f.row, f.column}))
                    continue;
                const FormulaReads reads = reads_of(f.text, f.row, is_name);
                bool reads_change = reads.anywhere;
                for (const auto& r : reads.ranges) {
                    const auto on = r.sheet ? sheet_named(*r.sheet) : std::optional<std::size_t>(i);
                    reads_change = reads_change || (on && reaches(changed[*on], r));
                }
                if (!reads_change)
                    continue;
                dropped[i].insert({f.row, f.column});
                // The insert stands before `|| more` so that it runs even when `more` is already
                // true; swapped, the cell would go unmarked and formulas reading it could keep old
                // results.
                more = changed[i][f.row].insert(f.column).second || more;
            }
        }
    }
    for (std::size_t i = 0; i < count; ++i) {
        if (dropped[i].empty())
            continue;
        const auto& cells = dropped[i];
        if (auto without = without_formula_results(sheet_xml[i], in(worksheet_parts[i]), [&](std::uint32_t r, std::uint32_t c) {
                return cells.count({r, c}) != 0;
            })) {
            // The view in `replaced` points at the string held in `recalculated`, so the text is
            // moved there before the view is taken. References to std::map values stay valid as
            // further parts are added.
            std::string& kept = recalculated[worksheet_parts[i]];
            kept = std::move(*without);
            replaced[worksheet_parts[i]] = {kept};
        }
    }
    // Starts from the current workbook text, so changes already made to that part are kept. It is
    // replaced only if the request for calculation alters it.
    std::string asking = with_full_calculation_on_load(workbook_xml, in(workbook_part));
    if (asking != workbook_xml) {
        std::string& workbook_kept = recalculated[workbook_part];
        workbook_kept = std::move(asking);
        replaced[workbook_part] = {workbook_kept};
    }
}

// False as well when the workbook has no styles part, since there is then no style book.
bool Workbook::keeps_number_formats() const
{
    return impl_->style_book && impl_->style_book->has_cell_styles();
}

std::string Workbook::to_bytes() const
{
    const Impl& impl = *impl_;
    const Worksheet& sheet = *impl.sheet;
    // Holds views only. The strings they refer to are Impl's own or locals declared outside the
    // inner blocks, so that they last until rewrite() at the end.
    std::map<std::string, std::vector<std::string_view>> replaced;
    std::set<std::string> removed;
    if (sheet.changed())
        replaced[sheet.part_name()] = sheet.edited_pieces();
    for (const auto& [part, xml] : impl.grown_parts)
        replaced[part] = {xml};
    std::string styles_xml;
    if (impl.style_book && impl.style_book->changed()) {
        styles_xml = impl.style_book->xml();
        replaced[impl.style_book->part_name()] = {styles_xml};
    }
    std::map<std::string, std::string> recalculated;
    // Runs once the sheet, the grown parts and the styles are in the map, because it reads parts
    // in their replaced form and may replace them again. Doing it earlier would let the grown
    // parts overwrite its results.
    if (sheet.changed())
        impl.ask_for_recalculation(replaced, recalculated);
    std::string relationships, content_types;
    std::map<std::string, std::string> properties;
    if (!impl.custom_properties_set.empty()) {
        properties = custom_properties_written(*impl.package, impl.label, impl.custom_properties_set);
        for (const auto& [part, xml] : properties)
            replaced[part] = {xml};
    }

    // A replaced formula leaves the calculation chain pointing at a cell without one; spreadsheet
    // programs rebuild the chain when it is missing, so the part and its references go.
    if (sheet.removed_formula() && impl.calc_chain) {
        const Relationship chain = *impl.calc_chain;
        // The part, its relationship and its content type entry go together, so that nothing in
        // the package still refers to the removed chain.
        removed.insert(chain.target);
        relationships = remove_child_elements(
            impl.package->read(impl.workbook_rels_part), impl.label + ": " + impl.workbook_rels_part,
            [&](std::string_view qname, const xml::Attributes& attrs) {
                return xml::local_name(qname) == "Relationship" && attrs.get("Id").value_or("") == chain.id;
            });
        replaced[impl.workbook_rels_part] = {relationships};
        if (impl.package->has(content_types_part)) {
            // Writing custom properties may already have replaced the content types. The chain's
            // entry is then taken out of that newer text; starting from the package's copy would
            // undo the additions.
            const auto with_properties = properties.find(content_types_part);
            content_types = content_types_without(with_properties != properties.end() ? with_properties->second
                                                                                      : impl.package->read(content_types_part),
                                                  impl.label + ": " + content_types_part, chain.target);
            replaced[content_types_part] = {content_types};
        }
    }
    return impl.package->rewrite(replaced, removed);
}

}  // namespace xlsx
