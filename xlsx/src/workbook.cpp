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
#include "xlsx/decimal.h"
#include "xlsx/error.h"
#include "formula_shift.h"
#include "moved_cells.h"
#include "xlsx/native_path.h"
#include "relationships.h"
#include "shared_strings.h"
#include "styles.h"
#include "tables.h"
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

    void start_element(xml::Parser&, std::string_view qname, const xml::Attributes& attrs, xml::TagSpan) override
    {
        ++depth_;
        auto name = xml::local_name(qname);
        if (depth_ == 2 && name == "workbookPr") {
            date1904 = xml::is_true(attrs.get("date1904").value_or(""));
        } else if (depth_ == 3 && name == "workbookView" && !seen_view_) {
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

std::size_t active_index(const std::optional<std::string>& tab, std::size_t sheet_count)
{
    auto index = tab ? parse_decimal(*tab) : std::nullopt;
    return index && *index < sheet_count ? *index : 0;
}

const Relationship* find_by_id(const std::vector<Relationship>& rels, std::string_view id)
{
    for (const auto& r : rels) {
        if (r.id == id)
            return &r;
    }
    return nullptr;
}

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
    if (status.type() == std::filesystem::file_type::not_found)
        throw Error(ErrorKind::not_found, path);
    if (ec)
        throw Error(ErrorKind::unreadable, path + ": " + ec.message());
    if (status.type() == std::filesystem::file_type::directory)
        throw Error(ErrorKind::is_directory, path);
    if (status.type() != std::filesystem::file_type::regular)
        throw Error(ErrorKind::not_a_zip, path + " is not a regular file");
    const std::uintmax_t size = std::filesystem::file_size(file, ec);
    if (!ec && size > max_package_size)
        throw Error(ErrorKind::too_large, path);
    errno = 0;
    std::ifstream in(file, std::ios::binary);
    if (!in)
        throw Error(ErrorKind::unreadable, path + ": " + std::strerror(errno ? errno : EACCES));
    std::string bytes;
    char buffer[1 << 16];
    while (in.read(buffer, sizeof buffer) || in.gcount() > 0) {
        bytes.append(buffer, static_cast<std::size_t>(in.gcount()));
        if (bytes.size() > max_package_size)
            throw Error(ErrorKind::too_large, path);
    }
    if (in.bad())
        throw Error(ErrorKind::unreadable, path + ": " + std::strerror(errno ? errno : EIO));
    return bytes;
}

}  // namespace

struct Workbook::Impl {
    std::string label;
    std::unique_ptr<Package> package;
    SharedStrings strings;
    Styles styles;
    std::string workbook_rels_part;
    std::optional<Relationship> calc_chain;  // target resolved to a part name
    std::optional<Worksheet> sheet;
    std::string workbook_part;
    std::size_t sheet_index = 0;  // the place in the workbook's list of the sheet in use
    std::size_t sheet_count = 0;
    std::string sheet_name;
    std::vector<std::string> worksheet_parts;  // every worksheet of the workbook
    std::map<std::string, std::string> grown_parts;  // tables and the workbook part, grown by a row
};

Workbook::Workbook() : impl_(std::make_unique<Impl>()) {}
Workbook::~Workbook() = default;
Workbook::Workbook(Workbook&&) noexcept = default;
Workbook& Workbook::operator=(Workbook&&) noexcept = default;

Workbook Workbook::load_file(const std::string& path, const SheetChooser& choose)
{
    return load_bytes(read_whole_file(path), path, choose);
}

Workbook Workbook::load_bytes(std::string bytes, const std::string& label, const SheetChooser& choose)
{
    Workbook wb;
    Impl& impl = *wb.impl_;
    impl.label = label;
    impl.package = std::make_unique<Package>(std::move(bytes), label);
    const Package& package = *impl.package;
    auto read = [&](const std::string& part) { return package.read(part); };
    auto in = [&](const std::string& part) { return label + ": " + part; };

    if (!package.has("_rels/.rels"))
        throw Error(ErrorKind::not_a_zip, label + ": no package relationships");
    auto package_rels = parse_relationships(read("_rels/.rels"), in("_rels/.rels"));
    const Relationship* office = find_by_type(package_rels, "officeDocument");
    if (!office)
        throw Error(ErrorKind::not_a_zip, label + ": no workbook part");
    const std::string workbook_part = resolve_target("", office->target);

    WorkbookReader workbook;
    {
        xml::Parser parser(in(workbook_part), workbook);
        parser.parse(read(workbook_part));
    }
    if (workbook.sheets.empty())
        throw Error(ErrorKind::not_a_worksheet, label + ": the workbook has no sheets");
    impl.sheet_index = active_index(workbook.active_tab, workbook.sheets.size());
    impl.workbook_part = workbook_part;
    impl.sheet_count = workbook.sheets.size();

    impl.workbook_rels_part = relationships_part_of(workbook_part);
    auto workbook_rels = parse_relationships(read(impl.workbook_rels_part), in(impl.workbook_rels_part));
    // Each sheet's part, or why it has none that can be read as a worksheet.
    struct SheetPart {
        std::string part;
        std::optional<Error> refusal;
    };
    auto sheet_part_of = [&](const SheetEntry& sheet) -> SheetPart {
        const Relationship* rel = find_by_id(workbook_rels, sheet.relationship_id);
        if (!rel)
            return {{}, Error(ErrorKind::missing_part, label + ": sheet \"" + sheet.name + "\"")};
        if (!rel->is("worksheet"))
            return {{}, Error(ErrorKind::not_a_worksheet,
                              label + ": \"" + sheet.name + "\" is a " +
                                  (rel->is("chartsheet") ? std::string("chartsheet") : std::string("sheet without cells")))};
        std::string part = resolve_target(workbook_part, rel->target);
        if (!package.has(part))
            return {{}, Error(ErrorKind::missing_part, in(part))};
        return {std::move(part), std::nullopt};
    };

    if (const Relationship* r = find_by_type(workbook_rels, "sharedStrings")) {
        std::string part = resolve_target(workbook_part, r->target);
        if (package.has(part))
            impl.strings = SharedStrings(package, part, label);
    }
    if (const Relationship* r = find_by_type(workbook_rels, "styles")) {
        std::string part = resolve_target(workbook_part, r->target);
        if (package.has(part))
            impl.styles = Styles::parse(read(part), in(part));
    }
    if (const Relationship* r = find_by_type(workbook_rels, "calcChain")) {
        impl.calc_chain = *r;
        impl.calc_chain->target = resolve_target(workbook_part, r->target);
    }
    // The active sheet, unless `choose` passes it over for the one other worksheet it takes.
    std::vector<SheetPart> parts;
    for (const SheetEntry& sheet : workbook.sheets) {
        parts.push_back(sheet_part_of(sheet));
        if (!parts.back().refusal)
            impl.worksheet_parts.push_back(parts.back().part);
    }
    auto worksheet_at = [&](std::size_t index) {
        return Worksheet(package, parts[index].part, impl.strings, impl.styles, workbook.date1904);
    };
    auto chosen_by = [&](const Worksheet& sheet) {
        try {
            return choose(sheet);
        } catch (const Error&) {
            return false;  // a sheet that cannot be read is not the one wanted
        }
    };
    const std::size_t active = impl.sheet_index;
    if (!parts[active].refusal)
        impl.sheet.emplace(worksheet_at(active));
    // With one sheet there is no other to choose: nothing is read.
    if (choose && parts.size() > 1 && !(impl.sheet && chosen_by(*impl.sheet))) {
        std::optional<std::size_t> chosen;
        bool several = false;
        for (std::size_t i = 0; i < parts.size(); ++i) {
            if (i == active || parts[i].refusal || !chosen_by(worksheet_at(i)))
                continue;
            several = several || chosen.has_value();
            chosen = i;
        }
        if (chosen && !several) {
            impl.sheet_index = *chosen;
            impl.sheet.emplace(worksheet_at(*chosen));
        }
    }
    if (parts[impl.sheet_index].refusal)
        throw *parts[impl.sheet_index].refusal;
    impl.sheet_name = workbook.sheets[impl.sheet_index].name;
    return wb;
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

std::uint32_t Workbook::append_row(std::vector<CellWrite> cells)
{
    Impl& impl = *impl_;
    Worksheet& sheet = *impl.sheet;
    const Package& package = *impl.package;
    // The record's columns: where it goes is judged on them alone, so that helper lists and notes
    // beside the records do not push it down, and only tables and filters over them grow.
    std::uint32_t first_column = cells.empty() ? 1 : max_columns, last_column = cells.empty() ? max_columns : 1;
    for (const auto& w : cells) {
        first_column = std::min(first_column, w.column);
        last_column = std::max(last_column, w.column);
    }
    const ColumnSpan columns{first_column, last_column};
    const std::uint32_t last_shown = sheet.last_row_showing(first_column, last_column);
    auto overlaps = [&](const CellRange& range) {
        return range.first_column <= last_column && range.last_column >= first_column;
    };
    auto in = [&](const std::string& part) { return impl.label + ": " + part; };

    struct Table {
        std::string part, xml;
        TablePart table;
    };
    std::vector<Table> tables;
    const std::string sheet_rels = relationships_part_of(sheet.part_name());
    if (package.has(sheet_rels)) {
        for (const auto& r : parse_relationships(package.read(sheet_rels), in(sheet_rels))) {
            const std::string part = resolve_target(sheet.part_name(), r.target);
            if (!r.is("table") || r.external || !package.has(part))
                continue;
            std::string xml = package.read(part);
            TablePart table = read_table(xml, in(part));
            if (!table.range.empty() && overlaps(table.range))
                tables.push_back({part, std::move(xml), std::move(table)});
        }
    }
    // A table whose totals row is the last row showing, or would take the record as the row right
    // below the last one showing, takes the record above its totals, which move down a row, as a
    // row added to the table does in a spreadsheet program.
    const Table* totals = nullptr;
    for (const Table& t : tables) {
        const std::uint32_t totals_row = t.table.range.last_row;
        if (t.table.has_totals_row && (totals_row == last_shown || totals_row == last_shown + 1) &&
            sheet.can_move_down(totals_row, {t.table.range.first_column, t.table.range.last_column}))
            totals = &t;
    }
    std::uint32_t row = totals ? totals->table.range.last_row : last_shown + 1;
    // A cell under a merged range would be hidden: the record goes to the first row free of them.
    while (!totals && row < max_rows) {
        const auto merged_to = sheet.merge_across(row, columns);
        if (!merged_to)
            break;
        row = *merged_to + 1;
    }
    // The look of the row above carries over; a header row's (row 1, or a table's) does not.
    const std::uint32_t above = totals ? row - 1 : last_shown;
    const bool above_is_header = above < 2 || std::any_of(tables.begin(), tables.end(), [&](const Table& t) {
        return t.table.has_header_row && t.table.range.first_row == above;
    });
    const std::uint32_t model_row = above_is_header ? 0 : above;

    std::map<std::string, std::string> grown;
    for (const Table& t : tables) {
        const bool takes_row = &t == totals || (!t.table.has_totals_row && t.table.range.last_row + 1 == row);
        if (!takes_row)
            continue;
        grown[t.part] = &t == totals ? grow_table_by_a_row(t.xml, t.table) : grow_table(t.xml, t.table, row);
        const std::uint32_t table_data_row = t.table.range.first_row + (t.table.has_header_row ? 1 : 0);
        for (const auto& calculated : t.table.calculated_columns) {
            const bool written = std::any_of(cells.begin(), cells.end(),
                                             [&](const CellWrite& w) { return w.column == calculated.column; });
            if (written)
                continue;
            const auto kind = calculated.array ? CellWrite::Kind::array_formula : CellWrite::Kind::formula;
            cells.push_back({calculated.column, kind,
                             shift_formula(calculated.formula, static_cast<int>(row - table_data_row), 0)});
        }
    }
    std::string workbook_xml = package.read(impl.workbook_part);
    bool workbook_changed = false;
    if (auto changed = grow_filter_name(workbook_xml, in(impl.workbook_part), impl.sheet_index, row, first_column,
                                        last_column)) {
        workbook_xml = std::move(*changed);
        workbook_changed = true;
    }
    std::optional<ColumnSpan> moved_columns;
    if (totals) {
        // What refers to the totals elsewhere follows them: defined names and other sheets' formulas.
        moved_columns = ColumnSpan{totals->table.range.first_column, totals->table.range.last_column};
        const MovedCells moved{impl.sheet_name, row, moved_columns->first, moved_columns->last};
        if (auto changed = defined_names_following(workbook_xml, in(impl.workbook_part), moved)) {
            workbook_xml = std::move(*changed);
            workbook_changed = true;
        }
        for (const std::string& part : impl.worksheet_parts) {
            if (same_part_name(part, sheet.part_name()))
                continue;
            const std::string xml = package.read(part);
            const std::vector<PartSplice> splices = formulas_following(xml, in(part), moved, false);
            if (!splices.empty())
                grown[part] = spliced(xml, splices);
        }
    }
    if (workbook_changed)
        grown[impl.workbook_part] = std::move(workbook_xml);

    // Written first: a row the sheet refuses leaves tables and filters as they were.
    // A record put into a hidden row would be lost to the eye: the row is shown.
    sheet.write_new_row(row, cells, model_row, moved_columns, impl.sheet_name);
    sheet.grow_filter_over(row, first_column, last_column);
    for (auto& [part, xml] : grown)
        impl.grown_parts[part] = std::move(xml);
    return row;
}

std::string Workbook::to_bytes() const
{
    const Impl& impl = *impl_;
    const Worksheet& sheet = *impl.sheet;
    std::map<std::string, std::vector<std::string_view>> replaced;
    std::set<std::string> removed;
    if (sheet.changed())
        replaced[sheet.part_name()] = sheet.edited_pieces();
    for (const auto& [part, xml] : impl.grown_parts)
        replaced[part] = {xml};
    std::string relationships, content_types;

    // A replaced formula leaves the calculation chain pointing at a cell without one; spreadsheet
    // programs rebuild the chain when it is missing, so the part and its references go.
    if (sheet.removed_formula() && impl.calc_chain) {
        const Relationship chain = *impl.calc_chain;
        removed.insert(chain.target);
        relationships = remove_child_elements(
            impl.package->read(impl.workbook_rels_part), impl.label + ": " + impl.workbook_rels_part,
            [&](std::string_view qname, const xml::Attributes& attrs) {
                return xml::local_name(qname) == "Relationship" && attrs.get("Id").value_or("") == chain.id;
            });
        replaced[impl.workbook_rels_part] = {relationships};
        if (impl.package->has(content_types_part)) {
            content_types = content_types_without(impl.package->read(content_types_part),
                                                  impl.label + ": " + content_types_part, chain.target);
            replaced[content_types_part] = {content_types};
        }
    }
    return impl.package->rewrite(replaced, removed);
}

}  // namespace xlsx
