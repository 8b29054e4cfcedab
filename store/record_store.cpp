#include "store/record_store.h"

#include <filesystem>
#include <random>
#include <vector>

#include "store/file_replace.h"
#include "xlsx/error.h"

namespace store {

namespace {

constexpr int first_id = 100;
constexpr int last_id = 999;
// A listing larger than this many cells could not be shown, only exhaust memory.
constexpr std::uint64_t max_listed_cells = 20'000'000;

// What went wrong, in the user's words, for each kind of workbook failure.
const char* cause_text(xlsx::ErrorKind kind)
{
    using xlsx::ErrorKind;
    switch (kind) {
    case ErrorKind::not_found: return "ファイルが見つかりません";
    case ErrorKind::is_directory: return "ファイルではなくフォルダーです";
    case ErrorKind::unreadable: return "ファイルを読み込めません";
    case ErrorKind::empty_file: return "ファイルが空です";
    case ErrorKind::not_a_zip: return "Excel ブック（.xlsx）ではありません";
    case ErrorKind::encrypted: return "パスワードで保護（暗号化）されたブックです。保護を解除してから使ってください";
    case ErrorKind::damaged_zip: return "ファイルが壊れています（zip 形式の破損）";
    case ErrorKind::missing_part: return "ブックの一部が欠けています";
    case ErrorKind::malformed_xml: return "ブックの内容（XML）が壊れています";
    case ErrorKind::forbidden_dtd: return "ブックに使えない文書型宣言（DTD）が含まれています";
    case ErrorKind::not_a_worksheet: return "アクティブなシートがワークシートではありません";
    case ErrorKind::bad_cell: return "セルのデータが正しくありません";
    case ErrorKind::too_large: return "ブックが大きすぎるか、異常な圧縮データを含んでいます";
    case ErrorKind::write_failed: return "書き込みに失敗しました";
    case ErrorKind::disk_full: return "ディスクの空き容量が足りません";
    }
    return "不明なエラーです";
}

StoreError store_error(const xlsx::Error& e)
{
    std::string detail = e.detail();
    const std::string prefix = std::string(EXCEL_FILE) + ": ";
    if (detail.starts_with(prefix))
        detail.erase(0, prefix.size());
    std::string message = std::string(EXCEL_FILE) + ": " + cause_text(e.kind());
    if (!detail.empty() && detail != EXCEL_FILE)
        message += "（" + detail + "）";
    return StoreError(message);
}

std::mt19937& random_source()
{
    static std::mt19937 engine{std::random_device{}()};
    return engine;
}

constexpr std::uint32_t id_column = id_column_index + 1;

const xlsx::Cell* id_cell(const xlsx::Row& row)
{
    return row.find(id_column);
}

bool id_matches(const xlsx::Row& row, std::string_view search_id)
{
    const xlsx::Cell* cell = id_cell(row);
    return cell && cell->has_value() && cell_text(*cell) == search_id;
}

std::vector<xlsx::CellWrite> cells_of(const record& r, bool with_id)
{
    std::vector<xlsx::CellWrite> cells;
    for (std::size_t i = 0; i < r.size(); ++i) {
        if (i == id_column_index && !with_id)
            continue;
        auto kind = i == id_column_index ? xlsx::CellWrite::Kind::number : xlsx::CellWrite::Kind::text;
        cells.push_back({static_cast<std::uint32_t>(i + 1), kind, r[i]});
    }
    return cells;
}

}  // namespace

void ensure_data_file()
{
    std::error_code ec;
    // Anything of that name counts, a directory or a dangling link included.
    if (std::filesystem::exists(std::filesystem::symlink_status(EXCEL_FILE, ec)))
        return;
    std::vector<xlsx::CellWrite> header;
    for (std::size_t i = 0; i < HEADER_ROW.size(); ++i)
        header.push_back({static_cast<std::uint32_t>(i + 1), xlsx::CellWrite::Kind::text, HEADER_ROW[i]});
    try {
        create_file(EXCEL_FILE, xlsx::new_workbook(header));
    } catch (const xlsx::Error& e) {
        throw store_error(e);
    }
}

xlsx::Workbook load()
{
    try {
        return xlsx::Workbook::load_file(EXCEL_FILE);
    } catch (const xlsx::Error& e) {
        throw store_error(e);
    }
}

void append(xlsx::Workbook& workbook, const record& r)
{
    try {
        xlsx::Worksheet& sheet = workbook.active_sheet();
        sheet.write_cells(sheet.last_row_in_use() + 1, cells_of(r, true));
    } catch (const xlsx::Error& e) {
        throw store_error(e);
    }
}

void save(const xlsx::Workbook& workbook)
{
    std::string bytes;
    try {
        bytes = workbook.to_bytes();
    } catch (const xlsx::Error& e) {
        throw store_error(e);
    }
    replace_file(EXCEL_FILE, bytes);
}

int generate_id(const xlsx::Workbook& workbook)
{
    std::vector<bool> taken(last_id + 1, false);
    try {
        workbook.active_sheet().scan([&](const xlsx::Row& row) {
            const xlsx::Cell* cell = id_cell(row);
            if (!cell || !cell->has_value())
                return true;
            std::string text = cell_text(*cell);
            if (text.size() == 3 && text[0] >= '1' && text[0] <= '9' && text[1] >= '0' && text[1] <= '9' &&
                text[2] >= '0' && text[2] <= '9')
                taken[static_cast<std::size_t>(std::stoi(text))] = true;
            return true;
        }, xlsx::ColumnsToRead::only(id_column));
    } catch (const xlsx::Error& e) {
        throw store_error(e);
    }
    std::vector<int> free_ids;
    for (int id = first_id; id <= last_id; ++id) {
        if (!taken[static_cast<std::size_t>(id)])
            free_ids.push_back(id);
    }
    if (free_ids.empty())
        throw NoFreeId(std::string(EXCEL_FILE) + ": 100〜999 のIDはすべて使われています");
    std::uniform_int_distribution<std::size_t> pick(0, free_ids.size() - 1);
    return free_ids[pick(random_source())];
}

std::optional<found_record> find_record(const xlsx::Workbook& workbook, std::string_view search_id)
{
    std::optional<found_record> found;
    try {
        workbook.active_sheet().scan([&](xlsx::Row& row) {
            if (!id_matches(row, search_id))
                return true;
            row.read_values();
            found.emplace();
            for (const auto& cell : row.cells) {
                if (cell.column >= 1 && cell.column <= found->size() && cell.has_value())
                    (*found)[cell.column - 1] = cell_text(cell);
            }
            return false;
        }, xlsx::ColumnsToRead::only(id_column));
    } catch (const xlsx::Error& e) {
        throw store_error(e);
    }
    return found;
}

bool update_record(xlsx::Workbook& workbook, std::string_view search_id, const record& fields)
{
    try {
        xlsx::Worksheet& sheet = workbook.active_sheet();
        std::uint32_t match = 0;
        // The whole sheet is read: the edit needs its layout anyway.
        sheet.scan([&](const xlsx::Row& row) {
            if (match == 0 && row.number >= 2 && id_matches(row, search_id))
                match = row.number;
            return true;
        }, xlsx::ColumnsToRead::only(id_column));
        if (match == 0)
            return false;
        sheet.write_cells(match, cells_of(fields, false));
        return true;
    } catch (const xlsx::Error& e) {
        throw store_error(e);
    }
}

std::string list_all(const xlsx::Workbook& workbook)
{
    try {
        const xlsx::Worksheet& sheet = workbook.active_sheet();
        std::vector<std::pair<std::uint32_t, std::vector<std::pair<std::uint32_t, std::string>>>> rows;
        sheet.scan([&](const xlsx::Row& row) {
            std::vector<std::pair<std::uint32_t, std::string>> values;
            for (const auto& cell : row.cells) {
                if (cell.has_value())
                    values.emplace_back(cell.column, cell_text(cell));
            }
            if (!values.empty())
                rows.emplace_back(row.number, std::move(values));
            return true;
        });
        const std::uint32_t last_row = sheet.last_row_in_use();
        const std::uint32_t last_column = sheet.last_column_in_use();
        if (static_cast<std::uint64_t>(last_row) * last_column > max_listed_cells)
            throw StoreError(std::string(EXCEL_FILE) + ": 一覧に表示するには大きすぎます（" + std::to_string(last_row) +
                             " 行 × " + std::to_string(last_column) + " 列）");
        std::string all_data;
        auto next = rows.begin();
        for (std::uint32_t r = 1; r <= last_row; ++r) {
            while (next != rows.end() && next->first < r)
                ++next;
            const auto* values = next != rows.end() && next->first == r ? &next->second : nullptr;
            for (std::uint32_t c = 1; c <= last_column; ++c) {
                if (c > 1)
                    all_data += '\t';
                const std::string* text = nullptr;
                if (values) {
                    for (const auto& [column, value] : *values) {
                        if (column == c)
                            text = &value;
                    }
                }
                all_data += text ? *text : "None";
            }
            all_data += '\n';
        }
        return all_data;
    } catch (const xlsx::Error& e) {
        throw store_error(e);
    }
}

}  // namespace store
