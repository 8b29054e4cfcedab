#include "xlsx/worksheet.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <optional>
#include <set>
#include <stdexcept>

#include "xlsx/cell_reference.h"
#include "xlsx/error.h"
#include "xlsx/formula_shift.h"
#include "xlsx/shared_strings.h"
#include "xlsx/styles.h"
#include "xlsx/text_escape.h"
#include "xlsx/xml.h"
#include "xlsx/zip_package.h"

namespace xlsx {

// Turns a cell's markup into its value.
class CellReader {
public:
    virtual ~CellReader() = default;
    virtual void read_value(const Row& row, Cell& cell) = 0;
};

void Row::read_values()
{
    for (auto& cell : cells) {
        if (cell.kind == CellKind::none && cell.used && reader)
            reader->read_value(*this, cell);
    }
}

const Cell* Row::find(std::uint32_t column) const
{
    for (const auto& cell : cells) {
        if (cell.column == column)
            return &cell;
    }
    return nullptr;
}

struct Range {
    std::uint64_t begin = 0;
    std::uint64_t end = 0;
};

// Where a <row> element stands in the sheet XML.
struct RowElement {
    std::uint32_t number = 0;
    Range element;
    bool in_use = false;
};

// A cell of one row as found in its row element, for editing that row.
struct CellSlot {
    std::uint32_t column = 0;
    Range element;  // relative to the row element
    std::optional<std::string> style;
    bool has_formula = false;
    Range formula;  // the <f> element, relative to the row element
    std::string formula_type;
    std::optional<std::string> formula_group;  // si
    std::optional<std::string> formula_ref;
    std::string formula_text;
};

struct RowDetail {
    std::uint64_t start_tag_length = 0;  // the <row ...> tag as written
    std::optional<Range> end_tag;     // </row>, absent for <row/>
    std::optional<std::string> style;  // s, when customFormat is set
    std::optional<std::string> spans;
    std::vector<CellSlot> cells;
};

namespace {

struct Box {
    std::uint32_t first_row = 0, last_row = 0, first_column = 0, last_column = 0;
    bool empty() const { return first_row == 0; }
    void add(std::uint32_t row, std::uint32_t column)
    {
        if (empty()) {
            first_row = last_row = row;
            first_column = last_column = column;
            return;
        }
        first_row = std::min(first_row, row);
        last_row = std::max(last_row, row);
        first_column = std::min(first_column, column);
        last_column = std::max(last_column, column);
    }
    std::string ref() const
    {
        std::string a = cell_name(first_row, first_column);
        if (first_row == last_row && first_column == last_column)
            return a;
        return a + ":" + cell_name(last_row, last_column);
    }
};

std::optional<Box> parse_range(std::string_view ref)
{
    auto colon = ref.find(':');
    auto a = parse_cell_reference(ref.substr(0, colon));
    auto b = colon == std::string_view::npos ? a : parse_cell_reference(ref.substr(colon + 1));
    if (!a || !b)
        return std::nullopt;
    Box box;
    box.add(a->row, a->column);
    box.add(b->row, b->column);
    return box;
}

bool truthy(std::string_view v) { return v == "1" || v == "true"; }

// A count or index written as decimal digits; `what` names it in the error, and is only
// called for one.
template <class Describe>
std::uint32_t parse_index(std::string_view text, Describe what)
{
    std::uint64_t value = 0;
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
    if (ec != std::errc() || end != text.data() + text.size() || value > 0xFFFFFFFFu)
        throw Error(ErrorKind::bad_cell, what() + ": \"" + std::string(text) + "\" is not a valid number");
    return static_cast<std::uint32_t>(value);
}

std::string_view trim_ascii(std::string_view s)
{
    while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\n' || s.front() == '\r'))
        s.remove_prefix(1);
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.remove_suffix(1);
    return s;
}

}  // namespace

struct SheetIndex {
    std::vector<RowElement> rows;
    std::string prefix;  // namespace prefix of the sheet's elements, with its ":"
    bool has_sheet_data = false;
    Range sheet_data;
    bool sheet_data_empty_tag = false;
    std::uint64_t sheet_data_end_tag = 0;  // where </sheetData> begins
    std::optional<Range> dimension;
    std::string dimension_qname;
    std::uint32_t first_row = 0, last_row = 0, first_column = 0, last_column = 0;  // in use; 0 if none
    std::vector<std::pair<std::pair<std::uint32_t, std::uint32_t>, std::string>> column_styles;  // [min,max] -> s
    bool utf8 = true;

    const RowElement* find_row(std::uint32_t number) const
    {
        for (const auto& r : rows) {
            if (r.number == number)
                return &r;
        }
        return nullptr;
    }
};

namespace {

// Streams a sheet (or one row element of it) and reports each row with its cells.
class SheetReader : public xml::Handler, public CellReader {
public:
    enum class Mode { sheet, row_fragment };

    SheetReader(Mode mode, const std::string& part_name, const SharedStrings& strings, const Styles& styles,
                bool date1904, const std::function<bool(Row&)>* visit, std::uint32_t only_column = 0)
        : only_column_(only_column),
          mode_(mode),
          row_depth_(mode == Mode::sheet ? 3 : 1),
          part_name_(part_name),
          strings_(strings),
          styles_(styles),
          date1904_(date1904),
          visit_(visit)
    {
    }

    SheetIndex index;
    RowDetail detail;                  // row_fragment mode
    std::uint32_t fragment_row = 0;    // row number to assume when the fragment has no r

    void start_element(xml::Parser& parser, std::string_view qname, const xml::Attributes& attrs,
                       xml::TagSpan tag) override
    {
        ++depth_;
        auto name = xml::local_name(qname);
        if (depth_ == row_depth_ && name == "row") {
            start_row(attrs, tag);
        } else if (depth_ == row_depth_ + 1 && in_row_ && name == "c") {
            start_cell(attrs, tag);
        } else if (in_cell_ && depth_ == row_depth_ + 2) {
            if (name == "v") {
                in_value_ = true;
                cell_->markup.has_value = true;
            } else if (name == "f") {
                start_formula(attrs, tag);
            } else if (name == "is") {
                cell_->markup.has_inline = true;
            }
        } else if (in_cell_ && depth_ >= row_depth_ + 3) {
            // <is><t>, <is><r><t>; phonetic runs <rPh> are skipped.
            if (name == "rPh")
                in_phonetic_ = true;
            else if (name == "t" && !in_phonetic_)
                in_inline_text_ = true;
        } else if (mode_ == Mode::sheet) {
            start_sheet_element(parser, qname, name, attrs, tag);
        }
    }

    void end_element(xml::Parser& parser, std::string_view qname, xml::TagSpan tag) override
    {
        auto name = xml::local_name(qname);
        if (depth_ == row_depth_ && in_row_ && name == "row") {
            end_row(parser, tag);
        } else if (depth_ == row_depth_ + 1 && in_cell_ && name == "c") {
            end_cell(tag);
        } else if (in_cell_ && depth_ == row_depth_ + 2) {
            if (name == "v")
                in_value_ = false;
            else if (name == "f")
                end_formula(tag);
        } else if (in_cell_ && depth_ >= row_depth_ + 3) {
            if (name == "rPh")
                in_phonetic_ = false;
            else if (name == "t")
                in_inline_text_ = false;
        } else if (mode_ == Mode::sheet && depth_ == 2 && name == "sheetData") {
            index.sheet_data_empty_tag = tag.length == 0;
            if (tag.length != 0) {
                index.sheet_data.end = tag.end();
                index.sheet_data_end_tag = tag.begin;
            }
        } else if (mode_ == Mode::sheet && depth_ == 2 && name == "dimension" && index.dimension) {
            if (tag.length != 0)
                index.dimension->end = tag.end();
        }
        --depth_;
    }

    void characters(xml::Parser&, std::string_view text) override
    {
        if (in_value_)
            cell_->markup.value.append(text);
        else if (in_inline_text_)
            cell_->markup.inline_text.append(text);
        else if (in_formula_)
            formula_text_.append(text);
    }

private:
    void start_sheet_element(xml::Parser& parser, std::string_view qname, std::string_view name,
                             const xml::Attributes& attrs, xml::TagSpan tag)
    {
        if (depth_ == 1) {
            auto encoding = parser.declared_encoding();
            index.utf8 = encoding.empty() || encoding == "UTF-8" || encoding == "utf-8" || encoding == "Utf-8";
        } else if (depth_ == 2 && name == "sheetData") {
            index.has_sheet_data = true;
            index.prefix = std::string(xml::prefix_of(qname));
            if (!index.prefix.empty())
                index.prefix += ':';
            index.sheet_data = Range{tag.begin, tag.end()};
        } else if (depth_ == 2 && name == "dimension") {
            index.dimension = Range{tag.begin, tag.end()};
            index.dimension_qname = std::string(qname);
        } else if (depth_ == 3 && name == "col") {
            auto style = attrs.get("style");
            auto min = attrs.get("min");
            auto max = attrs.get("max");
            if (style && min && max) {
                index.column_styles.push_back(
                    {{parse_index(*min, [&] { return part_name_ + " col"; }),
                      parse_index(*max, [&] { return part_name_ + " col"; })},
                     std::string(*style)});
            }
        }
    }

    void start_row(const xml::Attributes& attrs, xml::TagSpan tag)
    {
        in_row_ = true;
        std::uint32_t number = previous_row_ + 1;
        if (mode_ == Mode::row_fragment)
            number = fragment_row;
        if (auto r = attrs.get("r"))
            number = parse_index(*r, [&] { return part_name_ + " row"; });
        if (number == 0 || number > max_rows)
            throw Error(ErrorKind::bad_cell, part_name_ + ": row " + std::to_string(number) + " is beyond the sheet");
        row_.number = number;
        cell_count_ = 0;
        previous_column_ = 0;
        row_start_ = tag;
        if (mode_ == Mode::row_fragment) {
            detail = RowDetail{};
            detail.start_tag_length = tag.length;
            auto custom = attrs.get("customFormat");
            auto style = attrs.get("s");
            if (style && custom && truthy(*custom))
                detail.style = std::string(*style);
            if (auto spans = attrs.get("spans"))
                detail.spans = std::string(*spans);
        }
    }

    void end_row(xml::Parser& parser, xml::TagSpan tag)
    {
        in_row_ = false;
        previous_row_ = row_.number;
        row_.cells.resize(cell_count_);
        row_.reader = this;
        bool in_use = false;
        for (const auto& cell : row_.cells) {
            if (!cell.in_use())
                continue;
            in_use = true;
            if (index.first_column == 0 || cell.column < index.first_column)
                index.first_column = cell.column;
            index.last_column = std::max(index.last_column, cell.column);
        }
        if (in_use) {
            if (index.first_row == 0)
                index.first_row = row_.number;
            index.last_row = std::max(index.last_row, row_.number);
        }
        std::uint64_t end = tag.length == 0 ? row_start_.end() : tag.end();
        if (mode_ == Mode::sheet)
            index.rows.push_back(RowElement{row_.number, Range{row_start_.begin, end}, in_use});
        else if (tag.length != 0)
            detail.end_tag = Range{tag.begin, tag.end()};
        if (visit_ && !(*visit_)(row_))
            parser.stop();
    }

    void start_cell(const xml::Attributes& attrs, xml::TagSpan tag)
    {
        in_cell_ = true;
        // One pass over the attributes: this runs for every cell of the sheet.
        std::optional<std::string_view> r, type, style;
        for (const char** a = attrs.raw(); *a; a += 2) {
            std::string_view name = xml::local_name(a[0]);
            if (name == "r")
                r = a[1];
            else if (name == "t")
                type = a[1];
            else if (name == "s")
                style = a[1];
        }
        std::uint32_t column = previous_column_ + 1;
        if (r) {
            auto ref = parse_cell_reference(*r);
            if (!ref)
                throw Error(ErrorKind::bad_cell, part_name_ + ": \"" + std::string(*r) + "\" is not a cell on the sheet");
            column = ref->column;
        }
        if (column > max_columns)
            throw Error(ErrorKind::bad_cell, part_name_ + ": a cell lies beyond column XFD");
        previous_column_ = column;
        // Cells are reused from row to row, keeping their strings' storage.
        if (cell_count_ == row_.cells.size())
            row_.cells.emplace_back();
        cell_ = &row_.cells[cell_count_];
        cell_->column = column;
        cell_->has_formula = false;
        Cell::Markup& m = cell_->markup;
        m.type = type.value_or("");
        m.has_style = style.has_value();
        m.style = style.value_or("");
        m.has_value = m.has_inline = false;
        m.value.clear();
        m.inline_text.clear();
        cell_start_ = tag;
        if (mode_ == Mode::row_fragment) {
            slot_ = CellSlot{};
            slot_.column = column;
            if (style)
                slot_.style = std::string(*style);
        }
    }

    void start_formula(const xml::Attributes& attrs, xml::TagSpan tag)
    {
        cell_->has_formula = true;
        in_formula_ = mode_ == Mode::row_fragment;
        if (mode_ != Mode::row_fragment)
            return;
        slot_.has_formula = true;
        slot_.formula = Range{tag.begin, tag.end()};
        slot_.formula_type = std::string(attrs.get("t").value_or(""));
        if (auto si = attrs.get("si"))
            slot_.formula_group = std::string(*si);
        if (auto ref = attrs.get("ref"))
            slot_.formula_ref = std::string(*ref);
        formula_text_.clear();
    }

    void end_formula(xml::TagSpan tag)
    {
        if (mode_ == Mode::row_fragment) {
            if (tag.length != 0)
                slot_.formula.end = tag.end();
            slot_.formula_text = formula_text_;
        }
        in_formula_ = false;
    }

    void end_cell(xml::TagSpan tag)
    {
        in_cell_ = false;
        ++cell_count_;
        Cell& cell = *cell_;
        cell.kind = CellKind::none;
        cell.used = holds_something(cell);
        if (only_column_ == 0 || cell.column == only_column_)
            read_value(row_, cell);
        else if (cell.markup.type == "s" && cell.used)
            check_shared_string(row_, cell);
        if (mode_ == Mode::row_fragment) {
            slot_.element = Range{cell_start_.begin, tag.length == 0 ? cell_start_.end() : tag.end()};
            detail.cells.push_back(std::move(slot_));
        }
    }

    // Whether the cell holds a value or a formula, read from its markup alone.
    static bool holds_something(const Cell& cell)
    {
        const Cell::Markup& m = cell.markup;
        if (cell.has_formula)
            return true;
        if (m.type == "inlineStr")
            return m.has_inline || m.has_value;
        if (!m.has_value)
            return false;
        return m.type == "str" || m.type == "e" || !trim_ascii(m.value).empty();
    }

    // A cell left unread still must not point past the shared-string table: such a file is
    // damaged, whichever cells an action happens to read.
    void check_shared_string(const Row& row, const Cell& cell) const
    {
        auto raw = trim_ascii(cell.markup.value);
        if (!strings_.has(parse_index(raw, [&] { return where(row, cell); })))
            throw Error(ErrorKind::bad_cell, where(row, cell) + ": shared string " + std::string(raw) + " does not exist");
    }

    std::string where(const Row& row, const Cell& cell) const
    {
        return part_name_ + " " + cell_name(row.number, cell.column);
    }

    void read_value(const Row& row, Cell& cell) override
    {
        const Cell::Markup& m = cell.markup;
        cell.kind = CellKind::none;
        cell.number_kind = NumberKind::plain;
        cell.date1904 = date1904_;
        cell.number = 0;
        cell.text.clear();
        if (m.type == "inlineStr") {
            if (m.has_inline || m.has_value) {
                cell.kind = CellKind::text;
                cell.text = decode_escapes(m.has_inline ? m.inline_text : m.value);
            }
            return;
        }
        if (!m.has_value)
            return;
        if (m.type == "str") {
            cell.kind = CellKind::text;
            cell.text = decode_escapes(m.value);
            return;
        }
        if (m.type == "e") {
            cell.kind = CellKind::error;
            cell.text = m.value;
            return;
        }
        auto raw = trim_ascii(m.value);
        if (raw.empty())
            return;
        if (m.type == "s") {
            const std::string* text = strings_.at(parse_index(raw, [&] { return where(row, cell); }));
            if (!text)
                throw Error(ErrorKind::bad_cell,
                            where(row, cell) + ": shared string " + std::string(raw) + " does not exist");
            cell.kind = CellKind::text;
            cell.text = *text;
        } else if (m.type == "b") {
            cell.kind = CellKind::boolean;
            cell.number = truthy(raw) ? 1 : 0;
        } else if (m.type == "d") {
            cell.kind = CellKind::iso_date;
            cell.text = std::string(raw);
        } else if (m.type.empty() || m.type == "n") {
            double number = 0;
            if (raw.front() == '+')
                raw.remove_prefix(1);
            auto [end, ec] = std::from_chars(raw.data(), raw.data() + raw.size(), number);
            if (ec != std::errc() || end != raw.data() + raw.size())
                throw Error(ErrorKind::bad_cell, where(row, cell) + ": \"" + std::string(raw) + "\" is not a number");
            cell.kind = CellKind::number;
            cell.number = number;
            if (m.has_style)
                cell.number_kind = styles_.kind_of(parse_index(m.style, [&] { return where(row, cell) + " style"; }));
        } else {
            throw Error(ErrorKind::bad_cell, where(row, cell) + ": unknown cell type \"" + m.type + "\"");
        }
    }

    std::uint32_t only_column_;
    Mode mode_;
    int row_depth_;
    const std::string& part_name_;
    const SharedStrings& strings_;
    const Styles& styles_;
    bool date1904_;
    const std::function<bool(Row&)>* visit_;

    int depth_ = 0;
    bool in_row_ = false, in_cell_ = false, in_value_ = false, in_inline_text_ = false, in_phonetic_ = false,
         in_formula_ = false;
    std::uint32_t previous_row_ = 0, previous_column_ = 0;
    Row row_;
    std::size_t cell_count_ = 0;
    xml::TagSpan row_start_, cell_start_;
    Cell* cell_ = nullptr;  // the cell being read, inside row_
    std::string formula_text_;
    CellSlot slot_;
};

}  // namespace

struct Worksheet::Edits {
    struct Splice {
        std::uint64_t begin = 0;
        std::uint64_t end = 0;
        std::string text;
    };
    std::vector<Splice> splices;
    std::set<std::uint32_t> rows_written;
    Box written;  // every cell written
    bool removed_formula = false;
    Splice dimension;  // the <dimension> element made anew for the edited sheet
};

Worksheet::Worksheet(const Package& package, std::string part_name, const SharedStrings& strings,
                     const Styles& styles, bool date1904)
    : package_(&package),
      part_name_(std::move(part_name)),
      strings_(&strings),
      styles_(&styles),
      date1904_(date1904),
      edits_(std::make_unique<Edits>())
{
}

Worksheet::~Worksheet() = default;
Worksheet::Worksheet(Worksheet&&) noexcept = default;
Worksheet& Worksheet::operator=(Worksheet&&) noexcept = default;

bool Worksheet::scan(const std::function<bool(Row&)>& visit, std::uint32_t only_column) const
{
    SheetReader reader(SheetReader::Mode::sheet, part_name_, *strings_, *styles_, date1904_, &visit, only_column);
    xml::Parser parser(part_name_, reader);
    bool complete = false;
    if (xml_loaded_) {
        complete = parser.parse(xml_);
    } else {
        // Streamed from the package; kept when read to the end, as edits will need it.
        PartStream stream(*package_, part_name_);
        std::string text;
        text.reserve(static_cast<std::size_t>(stream.size()));
        constexpr std::size_t piece = 1 << 16;
        for (;;) {
            std::size_t at = text.size();
            text.resize(at + piece);
            std::size_t n = stream.read(text.data() + at, piece);
            text.resize(at + n);
            if (!parser.feed(std::string_view(text).substr(at, n), n == 0))
                break;
            if (n == 0) {
                complete = true;
                xml_ = std::move(text);
                xml_loaded_ = true;
                break;
            }
        }
    }
    if (complete && !index_)
        index_ = std::make_unique<SheetIndex>(std::move(reader.index));
    return complete;
}

const std::string& Worksheet::original_xml() const
{
    if (!xml_loaded_) {
        xml_ = package_->read(part_name_);
        xml_loaded_ = true;
    }
    return xml_;
}

const SheetIndex& Worksheet::index() const
{
    if (!index_) {
        // No column's values are wanted, only the sheet's layout.
        scan([](Row&) { return true; }, UINT32_MAX);
    }
    return *index_;
}

std::uint32_t Worksheet::last_row_in_use() const
{
    return index().last_row;
}

std::uint32_t Worksheet::last_column_in_use() const
{
    return index().last_column;
}

bool Worksheet::changed() const
{
    return !edits_->splices.empty();
}

bool Worksheet::removed_formula() const
{
    return edits_->removed_formula;
}

namespace {

std::string style_for_new_cell(const SheetIndex& index, const std::optional<std::string>& row_style,
                               std::uint32_t column)
{
    if (row_style)
        return *row_style;
    for (const auto& [span, style] : index.column_styles) {
        if (column >= span.first && column <= span.second)
            return style;
    }
    return {};
}

std::string cell_xml(const std::string& prefix, std::uint32_t row, const CellWrite& write, const std::string& style)
{
    std::string out = "<" + prefix + "c r=\"" + cell_name(row, write.column) + "\"";
    if (!style.empty()) {
        out += " s=\"";
        xml::append_escaped(out, style);
        out += "\"";
    }
    if (write.kind == CellWrite::Kind::number) {
        out += "><" + prefix + "v>";
        xml::append_escaped(out, write.value);
        out += "</" + prefix + "v></" + prefix + "c>";
        return out;
    }
    std::string text = encode_escapes(write.value);
    auto is_space = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    bool preserve = !text.empty() && (is_space(text.front()) || is_space(text.back()));
    out += " t=\"inlineStr\"><" + prefix + "is><" + prefix + "t";
    if (preserve)
        out += " xml:space=\"preserve\"";
    out += ">";
    xml::append_escaped(out, text);
    out += "</" + prefix + "t></" + prefix + "is></" + prefix + "c>";
    return out;
}

// "3:7" widened to take in [first, last].
std::optional<std::string> widened_spans(const std::string& spans, std::uint32_t first, std::uint32_t last)
{
    auto colon = spans.find(':');
    if (colon == std::string::npos)
        return std::nullopt;
    std::uint32_t low = 0, high = 0;
    auto a = std::from_chars(spans.data(), spans.data() + colon, low);
    auto b = std::from_chars(spans.data() + colon + 1, spans.data() + spans.size(), high);
    if (a.ec != std::errc() || b.ec != std::errc() || (first >= low && last <= high))
        return std::nullopt;
    return std::to_string(std::min(low, first)) + ":" + std::to_string(std::max(high, last));
}

// The start tag with its spans attribute value replaced; quoting and everything else kept.
std::string replace_spans(const std::string& start_tag, const std::string& old_spans, const std::string& new_spans)
{
    for (const char* quote : {"\"", "'"}) {
        std::string needle = "spans=" + std::string(quote) + old_spans + quote;
        auto at = start_tag.find(needle);
        if (at != std::string::npos && (at == 0 || start_tag[at - 1] == ' ' || start_tag[at - 1] == '\t' ||
                                        start_tag[at - 1] == '\n' || start_tag[at - 1] == '\r')) {
            std::string tag = start_tag;
            tag.replace(at, needle.size(), "spans=" + std::string(quote) + new_spans + quote);
            return tag;
        }
    }
    return start_tag;
}

}  // namespace

void Worksheet::write_cells(std::uint32_t row, const std::vector<CellWrite>& cells)
{
    const SheetIndex& idx = index();
    if (!idx.utf8)
        throw Error(ErrorKind::bad_cell, part_name_ + ": only UTF-8 sheets can be changed");
    if (!idx.has_sheet_data)
        throw Error(ErrorKind::bad_cell, part_name_ + ": the sheet has no cell table");
    if (row == 0 || row > max_rows)
        throw Error(ErrorKind::bad_cell, part_name_ + ": row " + std::to_string(row) + " is beyond the sheet");
    if (cells.empty())
        return;
    if (!edits_->rows_written.insert(row).second)
        throw std::logic_error("a row may be written once per load");

    std::vector<CellWrite> sorted = cells;
    std::sort(sorted.begin(), sorted.end(), [](const CellWrite& a, const CellWrite& b) { return a.column < b.column; });
    if (const RowElement* element = idx.find_row(row))
        write_into_row(*element, row, sorted);
    else
        insert_row(row, sorted);
    for (const auto& w : sorted)
        edits_->written.add(row, w.column);
    if (idx.dimension) {
        Box used = edits_->written;
        if (idx.first_row != 0) {
            used.add(idx.first_row, idx.first_column);
            used.add(idx.last_row, idx.last_column);
        }
        edits_->dimension = {idx.dimension->begin, idx.dimension->end,
                             "<" + idx.dimension_qname + " ref=\"" + used.ref() + "\"/>"};
    }
}

namespace {

void trim_trailing_space(std::string& s)
{
    while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\n' || s.back() == '\r'))
        s.pop_back();
}

// "<row r='5'/>" -> "<row r='5'>" ; the tag's name, for the end tag to match.
std::pair<std::string, std::string> opened(std::string_view empty_tag)
{
    std::string open(empty_tag.substr(0, empty_tag.rfind('/')));
    trim_trailing_space(open);
    auto name_end = open.find_first_of(" \t\r\n", 1);
    std::string qname = open.substr(1, name_end == std::string::npos ? std::string::npos : name_end - 1);
    return {open + ">", qname};
}

}  // namespace

RowDetail Worksheet::read_row_detail(const RowElement& element) const
{
    std::string_view fragment =
        std::string_view(original_xml()).substr(element.element.begin, element.element.end - element.element.begin);
    SheetReader reader(SheetReader::Mode::row_fragment, part_name_, *strings_, *styles_, date1904_, nullptr);
    reader.fragment_row = element.number;
    xml::Parser parser(part_name_, reader);
    parser.parse(fragment);
    return std::move(reader.detail);
}

void Worksheet::write_into_row(const RowElement& element, std::uint32_t row, const std::vector<CellWrite>& sorted)
{
    const SheetIndex& idx = index();
    const std::string& p = idx.prefix;
    auto& splices = edits_->splices;
    RowDetail detail = read_row_detail(element);
    const std::uint64_t base = element.element.begin;
    struct Master {
        std::string group, formula, ref;
        std::uint32_t column;
    };
    std::vector<Master> masters;
    std::set<std::uint32_t> overwritten;

    // New cells go before the first existing cell to their right, or at the end of the row.
    std::map<std::uint64_t, std::string> inserts;
    for (const auto& w : sorted) {
        auto slot = std::find_if(detail.cells.begin(), detail.cells.end(),
                                 [&](const CellSlot& s) { return s.column == w.column; });
        if (slot != detail.cells.end()) {
            splices.push_back({base + slot->element.begin, base + slot->element.end,
                               cell_xml(p, row, w, slot->style.value_or(""))});
            overwritten.insert(w.column);
            if (slot->has_formula) {
                edits_->removed_formula = true;
                if (slot->formula_type == "shared" && slot->formula_group && slot->formula_ref)
                    masters.push_back({*slot->formula_group, slot->formula_text, *slot->formula_ref, slot->column});
            }
            continue;
        }
        auto right = std::find_if(detail.cells.begin(), detail.cells.end(),
                                  [&](const CellSlot& s) { return s.column > w.column; });
        std::uint64_t at = right != detail.cells.end() ? right->element.begin
                           : detail.end_tag                ? detail.end_tag->begin
                                                           : detail.start_tag_length;
        inserts[at] += cell_xml(p, row, w, style_for_new_cell(idx, detail.style, w.column));
    }

    std::string_view start_tag = std::string_view(original_xml()).substr(base, detail.start_tag_length);
    std::string new_start(start_tag);
    if (detail.spans) {
        if (auto spans = widened_spans(*detail.spans, sorted.front().column, sorted.back().column))
            new_start = replace_spans(new_start, *detail.spans, *spans);
    }
    if (!detail.end_tag) {
        // <row .../> becomes <row ...>cells</row>.
        auto [open, qname] = opened(new_start);
        std::string content;
        for (auto& [at, text] : inserts)
            content += text;
        splices.push_back({base, base + start_tag.size(), open + content + "</" + qname + ">"});
    } else {
        if (new_start != start_tag)
            splices.push_back({base, base + start_tag.size(), new_start});
        for (auto& [at, text] : inserts)
            splices.push_back({base + at, base + at, std::move(text)});
    }
    for (const auto& m : masters)
        promote_shared_formula(m.group, m.formula, m.ref, row, m.column, overwritten);
}

void Worksheet::insert_row(std::uint32_t row, const std::vector<CellWrite>& sorted)
{
    const SheetIndex& idx = index();
    const std::string& p = idx.prefix;
    auto& splices = edits_->splices;
    std::string content;
    for (const auto& w : sorted)
        content += cell_xml(p, row, w, style_for_new_cell(idx, std::nullopt, w.column));
    std::string element = "<" + p + "row r=\"" + std::to_string(row) + "\">" + content + "</" + p + "row>";
    auto next = std::find_if(idx.rows.begin(), idx.rows.end(), [&](const RowElement& r) { return r.number > row; });
    if (next != idx.rows.end()) {
        splices.push_back({next->element.begin, next->element.begin, std::move(element)});
    } else if (idx.sheet_data_empty_tag) {
        auto [open, qname] = opened(std::string_view(original_xml()).substr(idx.sheet_data.begin, idx.sheet_data.end - idx.sheet_data.begin));
        splices.push_back({idx.sheet_data.begin, idx.sheet_data.end, open + element + "</" + qname + ">"});
    } else {
        splices.push_back({idx.sheet_data_end_tag, idx.sheet_data_end_tag, std::move(element)});
    }
}

// Overwriting the cell that holds a shared formula would leave the cells sharing it without a
// formula; the first of them takes the formula over, moved to its own position.
void Worksheet::promote_shared_formula(const std::string& group, const std::string& formula, const std::string& ref,
                                       std::uint32_t master_row, std::uint32_t master_column,
                                       const std::set<std::uint32_t>& overwritten)
{
    auto range = parse_range(ref);
    if (!range)
        return;
    const SheetIndex& idx = index();
    struct Follower {
        std::uint64_t begin, end;
        std::uint32_t row, column;
    };
    std::vector<Follower> followers;
    Box remaining;
    for (const auto& r : idx.rows) {
        if (r.number < range->first_row || r.number > range->last_row)
            continue;
        RowDetail detail = read_row_detail(r);
        for (const auto& slot : detail.cells) {
            bool follows = slot.has_formula && slot.formula_type == "shared" && slot.formula_group == group &&
                           !slot.formula_ref;
            if (!follows || (r.number == master_row && overwritten.count(slot.column)))
                continue;
            followers.push_back({r.element.begin + slot.formula.begin, r.element.begin + slot.formula.end, r.number,
                                 slot.column});
            remaining.add(r.number, slot.column);
        }
    }
    if (followers.empty())
        return;
    const Follower& heir = followers.front();
    const std::string f = idx.prefix + "f";
    std::string text = "<" + f + " t=\"shared\" ref=\"" + remaining.ref() + "\" si=\"";
    xml::append_escaped(text, group);
    text += "\">";
    xml::append_escaped(text, shift_formula(formula, static_cast<int>(heir.row) - static_cast<int>(master_row),
                                            static_cast<int>(heir.column) - static_cast<int>(master_column)));
    text += "</" + f + ">";
    edits_->splices.push_back({heir.begin, heir.end, std::move(text)});
}

std::vector<std::string_view> Worksheet::edited_pieces() const
{
    const std::string& xml = original_xml();
    if (!changed())
        return {xml};
    const SheetIndex& idx = index();
    std::vector<const Edits::Splice*> splices;
    for (const auto& splice : edits_->splices)
        splices.push_back(&splice);
    if (idx.dimension)
        splices.push_back(&edits_->dimension);
    // An insertion at the start of a replaced range belongs before the replacement.
    std::stable_sort(splices.begin(), splices.end(), [](const Edits::Splice* a, const Edits::Splice* b) {
        return a->begin != b->begin ? a->begin < b->begin : a->end < b->end;
    });
    std::vector<std::string_view> pieces;
    const std::string_view original = xml;
    std::uint64_t at = 0;
    for (const Edits::Splice* s : splices) {
        if (s->begin < at)
            throw std::logic_error("overlapping sheet edits");
        pieces.push_back(original.substr(at, s->begin - at));
        pieces.push_back(s->text);
        at = s->end;
    }
    pieces.push_back(original.substr(at));
    return pieces;
}

std::string Worksheet::edited_xml() const
{
    std::string out;
    for (std::string_view piece : edited_pieces())
        out += piece;
    return out;
}

}  // namespace xlsx
