#pragma once

#include <ctime>
#include <string>

// Every cause the record store reports, in the user's words; each is shown after the file's
// name, with the system's own text in parentheses where there is one.
namespace store::messages {

inline constexpr const char* FILE_NOT_FOUND = "ファイルが見つかりません。移動または削除された可能性があります。次に meibo を起動すると、空の名簿として新しく作成されます";
inline constexpr const char* IS_DIRECTORY = "ファイルではなくフォルダーです。そのフォルダーの名前を変えるか、別のフォルダーで meibo を起動してください";
inline constexpr const char* UNREADABLE = "ファイルを読み込めません。ファイルの読み取り権限を確認してください";
inline constexpr const char* NOT_A_REGULAR_FILE =
    "通常のファイルではありません（名前付きパイプや装置のファイルなど）。その名前のものを別の場所に移してから、やり直してください";
inline constexpr const char* EMPTY_FILE = "ファイルが空です。バックアップがあれば元に戻してください";
inline constexpr const char* NOT_A_WORKBOOK = "Excel ブック（.xlsx）ではありません。別の種類のファイルであれば、名前を変えるか別のフォルダーに移してください";
inline constexpr const char* ENCRYPTED = "パスワードで保護（暗号化）されたブックです。保護を解除してから使ってください";
inline constexpr const char* DAMAGED_ZIP = "ファイルが壊れています（zip 形式の破損）";
inline constexpr const char* MISSING_PART = "ブックの一部が欠けています";
inline constexpr const char* MALFORMED_XML = "ブックの内容（XML）が壊れています";
inline constexpr const char* FORBIDDEN_DTD = "ブックに使えない文書型宣言（DTD）が含まれています";
inline constexpr const char* NOT_A_WORKSHEET = "開いたときに表示されるシートがワークシートではありません（グラフシートなど）。表計算ソフトで名簿のシートを選んで保存してから、やり直してください";
inline constexpr const char* BAD_CELL = "セルのデータが正しくありません";
inline constexpr const char* SHEET_NOT_EDITABLE = "このシートの形式には書き込めません";
inline constexpr const char* SHEET_OUT_OF_ORDER =
    "シートの行またはセルが同じ位置に重複しているか、順番どおりに並んでいないため、書き込めません。表計算ソフトで開いて保存し直してください";
inline constexpr const char* SHEET_FULL = "シートの最終行まで使われているため、行を追加できません";
inline constexpr const char* TOO_LARGE = "ブックが大きすぎるか、異常な圧縮データを含んでいます";
inline constexpr const char* WRITE_FAILED = "書き込みに失敗しました。ディスクや接続を確かめてから、やり直してください";
inline constexpr const char* WRITE_FORBIDDEN = "書き込みが禁止されています。ファイルやディスクの書き込み禁止（読み取り専用）を解除するか、書き込みの権限を管理者に依頼してください";
inline constexpr const char* OWNER_ONLY = "このフォルダーでは、ファイルを置き換えられるのはファイルの持ち主だけです。ファイルの持ち主かフォルダーの管理者に相談してください";
inline constexpr const char* DISK_FULL = "ディスクの空き容量が足りません。不要なファイルを削除して空きを作ってから、やり直してください";
inline constexpr const char* LOCK_FAILED = "ロックファイルを作成または確認できません。ディスクやネットワークの接続を確かめてから、やり直してください";
inline constexpr const char* WAIT_CANCELLED = "別の meibo の操作が終わるのを待たずに中止しました";
inline constexpr const char* NO_FREE_ID = "100〜999 のIDはすべて使われています";
inline constexpr const char* TOO_LARGE_TO_LIST = "一覧に表示するには大きすぎます";
inline constexpr const char* OPEN_IN_SPREADSHEET = "表計算ソフトで開かれているため書き込めません。そのソフトでファイルを閉じてから、やり直してください";
// Another program holds the file open and lets nobody replace it (on Windows, a program that opened
// it without sharing its deletion), with no spreadsheet program's lock file to say which.
inline constexpr const char* OPEN_IN_ANOTHER_PROGRAM = "他のプログラムで開かれているため書き込めません。そのプログラムでファイルを閉じてから、やり直してください";
// Another program holds the file open and lets nobody even read it.
inline constexpr const char* HELD_OPEN_UNREADABLE = "他のプログラムがファイルを開いていて、読み取りを許していないため読み込めません。そのプログラムでファイルを閉じてから、やり直してください";
inline constexpr const char* CHANGED_ELSEWHERE = "保存しようとするたびに別のプログラムがファイルを書き換えたため、保存を中止しました";

// The folder that holds the data file does not let the user create files in it: saving needs to.
inline std::string folder_not_writable(const std::string& folder)
{
    return "フォルダー「" + folder + "」に書き込めません。書き込みのできる別のフォルダーで meibo を起動するか、"
           "このフォルダーへの書き込み権限を管理者に依頼してください";
}

// The folder that holds the data file is gone (deleted, moved, or a network share cut off).
inline std::string folder_missing(const std::string& folder)
{
    const std::string named = folder.empty() || folder == "." ? "meibo を起動したフォルダー" : "フォルダー「" + folder + "」";
    return named + "が見つかりません。削除または移動されたか、ネットワークの接続が切れている可能性があります。"
           "フォルダーを元に戻すか接続し直してから、やり直してください";
}

// Another meibo held the lock file `lock_path` for longer than a change waits. `host` is the
// holder's machine (empty when not known), `since` when it took the lock, seconds since 1970 on
// its own clock (0: not known), shown in local time.
inline std::string busy(const std::string& lock_path, const std::string& host, long long since)
{
    std::string holder = "別の meibo";
    if (!host.empty())
        holder += "（コンピューター「" + host + "」）";
    std::string when;
    const std::time_t time = static_cast<std::time_t>(since);
    std::tm local{};
#ifdef _WIN32
    const bool known = since > 0 && ::localtime_s(&local, &time) == 0;
#else
    const bool known = since > 0 && ::localtime_r(&time, &local) != nullptr;
#endif
    char text[32];
    if (known && std::strftime(text, sizeof text, "%Y/%m/%d %H:%M", &local) > 0)
        when = std::string(text) + " から";
    return holder + "が" + when + "名簿を使用中のため、待ちきれずに中止しました。その meibo の操作が終わってから、"
           "やり直してください。使用中の meibo がないのにこの表示が続くときは、ロックファイル「" + lock_path + "」を削除してください";
}

// Something other than a lock file is where the lock file is kept; meibo does not remove it.
inline std::string lock_not_a_file(const std::string& lock_path)
{
    return "ロックファイル「" + lock_path + "」が通常のファイルではないため、保存できません。これを削除してからやり直してください";
}

// A lock file left behind by a copy that has ended, which this user may not remove (a folder
// where only a file's owner may remove it).
inline std::string lock_not_removable(const std::string& lock_path)
{
    return "終了した meibo が残したロックファイル「" + lock_path +
           "」を削除できないため、保存できません。作成したユーザーかフォルダーの管理者に削除を依頼してください";
}

}  // namespace store::messages
