#pragma once

#include <QString>
#include <QStringList>

#include "store/record_store.h"

// Every text the window shows. The form's labels are the data file's column titles,
// store::HEADER_ROW.
namespace ui {

inline const QString WINDOW_TITLE = QStringLiteral("データ登録・検索アプリ");

inline const QString REGISTER_BUTTON_TEXT = QStringLiteral("登録");
inline const QString SEARCH_BUTTON_TEXT = QStringLiteral("検索");
inline const QString UPDATE_BUTTON_TEXT = QStringLiteral("変更");
inline const QString LIST_BUTTON_TEXT = QStringLiteral("一覧");
inline const QString CLEAR_BUTTON_TEXT = QStringLiteral("クリア");

// The two genders; each radio button's value is its own text.
inline const QString MALE = QStringLiteral("男性");
inline const QString FEMALE = QStringLiteral("女性");

// The 47 prefectures in the order of their JIS X 0401 codes 01 to 47.
inline const QStringList PREFECTURES = {
    QStringLiteral("北海道"),   QStringLiteral("青森県"), QStringLiteral("岩手県"),   QStringLiteral("宮城県"),
    QStringLiteral("秋田県"),   QStringLiteral("山形県"), QStringLiteral("福島県"),   QStringLiteral("茨城県"),
    QStringLiteral("栃木県"),   QStringLiteral("群馬県"), QStringLiteral("埼玉県"),   QStringLiteral("千葉県"),
    QStringLiteral("東京都"),   QStringLiteral("神奈川県"), QStringLiteral("新潟県"), QStringLiteral("富山県"),
    QStringLiteral("石川県"),   QStringLiteral("福井県"), QStringLiteral("山梨県"),   QStringLiteral("長野県"),
    QStringLiteral("岐阜県"),   QStringLiteral("静岡県"), QStringLiteral("愛知県"),   QStringLiteral("三重県"),
    QStringLiteral("滋賀県"),   QStringLiteral("京都府"), QStringLiteral("大阪府"),   QStringLiteral("兵庫県"),
    QStringLiteral("奈良県"),   QStringLiteral("和歌山県"), QStringLiteral("鳥取県"), QStringLiteral("島根県"),
    QStringLiteral("岡山県"),   QStringLiteral("広島県"), QStringLiteral("山口県"),   QStringLiteral("徳島県"),
    QStringLiteral("香川県"),   QStringLiteral("愛媛県"), QStringLiteral("高知県"),   QStringLiteral("福岡県"),
    QStringLiteral("佐賀県"),   QStringLiteral("長崎県"), QStringLiteral("熊本県"),   QStringLiteral("大分県"),
    QStringLiteral("宮崎県"),   QStringLiteral("鹿児島県"), QStringLiteral("沖縄県"),
};

// The one button of a message that only tells.
inline const QString OK_BUTTON_TEXT = QStringLiteral("OK");
// Shows the system's own words about a failure, for support.
inline const QString DETAILS_BUTTON_TEXT = QStringLiteral("詳細");

inline const QString REGISTERED_TITLE = QStringLiteral("登録成功");
// Directly followed by the new ID's decimal digits.
inline const QString REGISTERED_TEXT = QStringLiteral("データが登録されました。ID: ");
// Follows the ID where the record could not join the register's table.
inline const QString REGISTERED_BELOW_TABLE_TEXT =
    QStringLiteral("\n\n名簿の表のすぐ下に別の内容があるため、この記録は表に加えず、シートのいちばん下の行に入れました。"
                   "表の集計には入っていません。");

inline const QString REGISTER_FAILED_TITLE = QStringLiteral("登録失敗");
inline const QString NO_FREE_ID_TEXT = QStringLiteral("空いているIDがありません。");

// A failure that ends an action: the title, then what could not be done, shown above the cause.
inline const QString ERROR_TITLE = QStringLiteral("エラー");
// The cause shown when something failed that the store did not foresee; the detail goes to the
// log only.
inline const QString UNEXPECTED_ERROR_TEXT = QStringLiteral("予期しないエラーが起きました。もう一度やり直してください");
inline const QString CREATE_FAILED_TEXT = QString::fromUtf8(store::EXCEL_FILE) + QStringLiteral(" を作成できませんでした。");
inline const QString LOAD_FAILED_TEXT = QString::fromUtf8(store::EXCEL_FILE) + QStringLiteral(" を読み込めませんでした。");
inline const QString REGISTER_SAVE_FAILED_TEXT =
    QString::fromUtf8(store::EXCEL_FILE) + QStringLiteral(" に保存できませんでした。データは登録されていません。");
inline const QString UPDATE_SAVE_FAILED_TEXT =
    QString::fromUtf8(store::EXCEL_FILE) + QStringLiteral(" に保存できませんでした。データは更新されていません。");
// The sheet refused the change: the file was read, and nothing was written.
inline const QString REGISTER_REFUSED_TEXT =
    QString::fromUtf8(store::EXCEL_FILE) + QStringLiteral(" のシートに行を追加できませんでした。データは登録されていません。");
inline const QString UPDATE_REFUSED_TEXT =
    QString::fromUtf8(store::EXCEL_FILE) + QStringLiteral(" のシートを書き換えられませんでした。データは更新されていません。");

// A typed ID that is not all digits, for search and update alike.
inline const QString INPUT_ERROR_TITLE = QStringLiteral("入力エラー");
inline const QString INVALID_ID_TEXT = QStringLiteral("有効なIDを入力してください");

// No data row carries the typed ID: search's title, update's title, and their common text.
inline const QString SEARCH_RESULT_TITLE = QStringLiteral("検索結果");
inline const QString UPDATE_FAILED_TITLE = QStringLiteral("更新失敗");
inline const QString ID_NOT_FOUND_TEXT = QStringLiteral("該当するIDが見つかりませんでした");

inline const QString UPDATED_TITLE = QStringLiteral("更新成功");
inline const QString UPDATED_TEXT = QStringLiteral("データが更新されました");

inline const QString LIST_WINDOW_TITLE = QStringLiteral("データ一覧");

// What assistive technology calls the list window's text view.
inline const QString LIST_VIEW_NAME = QStringLiteral("データ一覧");

// A spreadsheet program has the data file open: asked before a change is saved, as that
// program's next save would undo it. "保存しない" is the default.
inline const QString CONFIRM_TITLE = QStringLiteral("確認");
inline const QString SAVE_BUTTON_TEXT = QStringLiteral("保存する");
inline const QString DONT_SAVE_BUTTON_TEXT = QStringLiteral("保存しない");
// `holder` is the name of whoever has the file open; left out when it is not known. `lock_file`
// is the spreadsheet program's lock file that says so (none where the program itself keeps others
// from writing the file, as on Windows), `folder` the data file's folder.
inline QString open_elsewhere_text(const QString& holder, const QString& lock_file, const QString& folder)
{
    return QStringLiteral("フォルダー「") + folder + QStringLiteral("」の ") + QString::fromUtf8(store::EXCEL_FILE) +
           QStringLiteral(" は他のプログラムで開かれています") +
           (holder.isEmpty() ? QString() : QStringLiteral("（") + holder + QStringLiteral("）")) +
           QStringLiteral("。そのプログラムで保存すると、この変更は失われます。\n\n") +
           (lock_file.isEmpty()
                ? QString()
                : QStringLiteral("同じフォルダーに表計算ソフトのロックファイル「") + lock_file +
                      QStringLiteral("」があります。表計算ソフトが異常終了したときに残ったものかもしれません。"
                                     "どの表計算ソフトでもこのファイルを開いていなければ、ロックファイルは削除してかまいません。\n\n")) +
           QStringLiteral("保存しますか？");
}

// Asked once a run, before the first change to a data file whose sheet in use (`sheet`, by the
// name on its tab) does not start with HEADER_ROW: it may be some other workbook of the same
// name. "保存しない" is the default.
inline QString not_a_register_text(const QString& folder, const QString& sheet)
{
    QString header;
    for (const auto& title : store::HEADER_ROW)
        header += (header.isEmpty() ? QString() : QStringLiteral("、")) + QString::fromStdString(title);
    return QStringLiteral("フォルダー「") + folder + QStringLiteral("」の ") + QString::fromUtf8(store::EXCEL_FILE) +
           QStringLiteral(" のシート「") + sheet + QStringLiteral("」は、1 行目が名簿の見出し（") + header +
           QStringLiteral("）ではありません。名簿ではない別のブックかもしれません。\n\n"
                          "シート「") + sheet + QStringLiteral("」に書き込みますか？");
}

// A change waits for another running copy of meibo that holds the data file's lock. `host` is
// its machine (empty when not known), `held_for` how long it has held the lock as measured on
// this machine (negative: not known), `seconds` how long this change has waited.
inline const QString LOCK_WAIT_TITLE = QStringLiteral("待機中");
inline const QString STOP_WAITING_BUTTON_TEXT = QStringLiteral("待たずに中止");
// How long ago, in whole minutes and hours: 「3分前から」.
inline QString held_since_text(long long held_for_seconds)
{
    if (held_for_seconds < 0)
        return {};
    const long long minutes = held_for_seconds / 60;
    if (minutes < 1)
        return QStringLiteral("少し前から");
    if (minutes < 60)
        return QString::number(minutes) + QStringLiteral("分前から");
    return QString::number(minutes / 60) + QStringLiteral("時間") +
           (minutes % 60 ? QString::number(minutes % 60) + QStringLiteral("分") : QString()) + QStringLiteral("前から");
}
inline QString lock_wait_text(const QString& host, long long held_for_seconds, int seconds)
{
    QString holder = QStringLiteral("別の meibo");
    if (!host.isEmpty())
        holder += QStringLiteral("（コンピューター「") + host + QStringLiteral("」）");
    return holder + QStringLiteral("が") + held_since_text(held_for_seconds) +
           QStringLiteral("名簿を使用中です。終わるのを待っています（") + QString::number(seconds) +
           QStringLiteral("秒経過）。\n中止すると、この変更は保存されません。");
}

// Stands for the folder where its path cannot be known (the working folder was removed).
inline const QString FOLDER_UNKNOWN_TEXT = QStringLiteral("（起動したフォルダーが見つかりません。削除または移動された可能性があります）");

// The line of a failure message that names the data file's folder in full.
inline QString folder_line(const QString& folder)
{
    return QStringLiteral("フォルダー：") + folder;
}

// The list window's find bar.
inline const QString FIND_LABEL_TEXT = QStringLiteral("検索:");
inline const QString FIND_ENTRY_NAME = QStringLiteral("一覧内を検索");
inline const QString FIND_NOT_FOUND_TEXT = QStringLiteral("見つかりません");
// "<current> / <count> 件": the match the cursor is on, of how many.
inline QString find_count_text(int current, int count)
{
    return QString::number(current) + QStringLiteral(" / ") + QString::number(count) + QStringLiteral(" 件");
}

// 変更 would write into a row changed elsewhere since 検索. The question names the record by its
// ID and name, then gives each field with its texts (the label, then the text in quotes, cut with
// the ellipsis when long), then asks, with the buttons above.
inline const QString SEARCHED_TEXT_LABEL = QStringLiteral("検索時：");
inline const QString CURRENT_TEXT_LABEL = QStringLiteral("現在のファイル：");
inline const QString TYPED_TEXT_LABEL = QStringLiteral("入力：");
inline const QString QUOTE_OPEN = QStringLiteral("「");
inline const QString QUOTE_CLOSE = QStringLiteral("」");
inline const QString ELLIPSIS = QStringLiteral("…");
// The record: its ID, then its name in quotes; `current_name` is given where the file now spells
// the name otherwise than 検索 showed it.
inline QString record_name_text(const QString& id, const QString& searched_name, const QString& current_name = {})
{
    if (current_name.isEmpty())
        return QStringLiteral("ID ") + id + QStringLiteral("（氏名") + searched_name + QStringLiteral("）");
    return QStringLiteral("ID ") + id + QStringLiteral("（氏名 ") + SEARCHED_TEXT_LABEL + searched_name +
           QStringLiteral("、") + CURRENT_TEXT_LABEL + current_name + QStringLiteral("）");
}
// A field the user changed was changed elsewhere too: each such field with its three texts.
inline QString changed_elsewhere_heading(const QString& record_name)
{
    return QStringLiteral("検索した後に、") + record_name + QStringLiteral("の次の項目が他で変更されています。");
}
inline const QString OVERWRITE_QUESTION_TEXT = QStringLiteral("入力した内容で上書きして保存しますか？");
// The row under the ID now reads as someone else: the whole record, each field with its three
// texts, or with one where all three read the same.
inline QString other_person_heading(const QString& id)
{
    return QStringLiteral("検索した後に、ID ") + id +
           QStringLiteral(" の行が他で書き換えられ、検索したときとは別の人の記録になっているようです。");
}
// `fields`: the labels of the fields that 保存する writes, joined with "、".
inline QString other_person_question(const QString& fields)
{
    return QStringLiteral("保存すると、入力で変更した項目（") + fields +
           QStringLiteral("）だけをこの行に書き込み、ほかの項目は現在のファイルのままにします。\n\n"
                          "それでもこの行に保存しますか？");
}

// 変更 of an ID that no 検索 filled the form with, where a slip would lose a record: the ID was
// retyped after a search of another, and its row holds someone else; or fields that hold
// something would be emptied. The whole record follows, each field as the file holds it and as
// it will be; "保存しない" is the default.
inline const QString AFTER_SAVE_LABEL = QStringLiteral("保存後：");
inline QString other_person_slip_heading(const QString& id, const QString& searched_id)
{
    return QStringLiteral("ID ") + id + QStringLiteral(" の行には、検索した ID ") + searched_id +
           QStringLiteral(" とは別の人の記録があります。保存すると、この人の記録が入力した内容で上書きされます。");
}
inline QString emptying_slip_heading(const QString& id, const QString& fields)
{
    return QStringLiteral("ID ") + id + QStringLiteral(" の記録は、検索して表示したものではありません。保存すると、次の項目が空になります：") +
           fields + QStringLiteral("。");
}
inline const QString SLIP_QUESTION_TEXT = QStringLiteral("それでも保存しますか？");

// Closing the window with input that no action has saved.
inline const QString CLOSE_UNSAVED_TEXT =
    QStringLiteral("入力した内容はまだ保存されていません。閉じると、入力した内容は失われます。\n\n閉じますか？");
inline const QString CLOSE_BUTTON_TEXT = QStringLiteral("閉じる");
inline const QString DONT_CLOSE_BUTTON_TEXT = QStringLiteral("閉じない");
// Shown under the buttons while an action's work takes longer than a moment.
inline const QString BUSY_TEXT = QStringLiteral("処理中です…");
// Closing the window while a change is being saved: it closes once the save has ended.
inline const QString CLOSING_AFTER_SAVE_TEXT = QStringLiteral("保存が終わるのを待っています。終わったら閉じます。");

// Conflict copies that a sync client made of the data file beside it: asked once, naming each
// copy with what merging it adds; "取り込む" is the default.
inline const QString MERGE_BUTTON_TEXT = QStringLiteral("取り込む");
inline const QString DONT_MERGE_BUTTON_TEXT = QStringLiteral("取り込まない");
inline QString conflict_copies_heading(const QString& folder)
{
    return QStringLiteral("フォルダー「") + folder + QStringLiteral("」に、同期ソフトが作った ") +
           QString::fromUtf8(store::EXCEL_FILE) +
           QStringLiteral(" の競合コピーがあります。別のパソコンで同じころに保存された記録が、"
                          "こちらにしか入っていないかもしれません。");
}
// One line per copy: what it adds, or that it cannot be read.
inline QString conflict_copy_line(const QString& name, int added, int conflicts)
{
    return QStringLiteral("・") + name + QStringLiteral("：追加 ") + QString::number(added) +
           QStringLiteral(" 件、食い違い ") + QString::number(conflicts) + QStringLiteral(" 件");
}
inline QString unreadable_copy_line(const QString& name)
{
    return QStringLiteral("・") + name + QStringLiteral("：読み込めないため、そのまま残します");
}
// A copy with the data file's name that holds another list or another register: never merged.
inline QString not_register_copy_line(const QString& name)
{
    return QStringLiteral("・") + name + QStringLiteral("：この名簿のコピーではないため、取り込まずにそのまま残します");
}
inline QString not_register_copies_text(const QString& folder, const QString& lines)
{
    return QStringLiteral("フォルダー「") + folder + QStringLiteral("」に、") + QString::fromUtf8(store::EXCEL_FILE) +
           QStringLiteral(" の競合コピーと同じ形の名前のファイルがありますが、この名簿のコピーではありません"
                          "（見出しの行がないか、同じ ID のほとんどが別の人です）。取り込まずに、そのまま残します。\n") +
           lines;
}
inline QString merge_question_closing(const QString& merged_folder)
{
    return QStringLiteral("取り込むと、コピーにしかない記録を ") + QString::fromUtf8(store::EXCEL_FILE) +
           QStringLiteral(" に加え、コピーはフォルダー「") + merged_folder +
           QStringLiteral("」に移します（削除はしません）。\n\n"
                          "取り込みますか？");
}

// A record that a copy holds otherwise than the data file, under the same ID: both versions,
// each field on a line where they agree and on two where they differ, and three answers. The
// default keeps the file's version, and adds the copy's under a new ID where it is another person.
inline const QString FILE_VERSION_LABEL = QString::fromUtf8(store::EXCEL_FILE) + QStringLiteral("：");
inline const QString COPY_VERSION_LABEL = QStringLiteral("コピー：");
inline QString copy_conflict_heading(const QString& copy_name, const QString& id, bool other_person)
{
    return QStringLiteral("競合コピー「") + copy_name + QStringLiteral("」の ID ") + id + QStringLiteral(" の記録は、") +
           QString::fromUtf8(store::EXCEL_FILE) + QStringLiteral(" の記録と食い違っています。") +
           (other_person ? QStringLiteral("別の人の記録のようです（2 台のパソコンで同じ ID が使われました）。")
                         : QStringLiteral("同じ人の記録が別々に変更されたようです。"));
}
inline const QString KEEP_FILE_BUTTON_TEXT = QString::fromUtf8(store::EXCEL_FILE) + QStringLiteral(" の記録を残す");
inline const QString TAKE_COPY_BUTTON_TEXT = QStringLiteral("コピーの記録にする");
// The copy's version is added under `new_id`.
inline QString keep_both_button_text(int new_id)
{
    return QStringLiteral("両方残す（コピーの記録は新しい ID ") + QString::number(new_id) + QStringLiteral("）");
}
inline const QString COPY_CONFLICT_QUESTION_TEXT = QStringLiteral("どちらの記録を残しますか？");

// Every conflict of one merge in one window: a row for each field two PCs changed to different
// values (and each record a conflict copy holds otherwise), each value with its PC and time, and
// a choice per row. The default takes the newer value everywhere; Escape merges nothing.
inline const QString CONFLICTS_TITLE = QStringLiteral("食い違う変更の確認");
inline QString conflicts_heading(int count)
{
    return QStringLiteral("別のパソコンでの変更と、") + QString::fromUtf8(store::EXCEL_FILE) +
           QStringLiteral(" の内容が ") + QString::number(count) +
           QStringLiteral(" か所で食い違っています。行ごとに残す値を選べます。"
                          "「取り込まない」か Esc キーでは、何も取り込まず何も変えません。");
}
inline const QString CONFLICT_RECORD_HEADER = QStringLiteral("記録");
inline const QString CONFLICT_FIELD_HEADER = QStringLiteral("項目");
inline const QString CONFLICT_FILE_HEADER = QString::fromUtf8(store::EXCEL_FILE) + QStringLiteral(" の値");
inline const QString CONFLICT_OTHER_HEADER = QStringLiteral("もう一方の値");
inline const QString CONFLICT_CHOICE_HEADER = QStringLiteral("残す値");
inline const QString WHOLE_RECORD_FIELD = QStringLiteral("記録全体");
// Who saved a value and when; a value changed in the file itself has neither.
inline QString saved_by_text(const QString& pc, const QString& time)
{
    return pc.isEmpty() ? QStringLiteral("（ファイル上で変更）") : QStringLiteral("（") + pc + QStringLiteral("、") + time + QStringLiteral("）");
}
inline QString copy_version_text(const QString& copy_name)
{
    return QStringLiteral("（競合コピー「") + copy_name + QStringLiteral("」）");
}
inline const QString CHOOSE_FILE_VALUE = QStringLiteral("ファイルの値");
inline const QString CHOOSE_OTHER_VALUE = QStringLiteral("もう一方の値");
inline const QString TAKE_NEWER_BUTTON_TEXT = QStringLiteral("すべて新しい方で取り込む");
inline const QString TAKE_CHOSEN_BUTTON_TEXT = QStringLiteral("選んだとおりに取り込む");

// data.xlsx holds no mark of how far the PCs' saved changes reached it, while their journals hold
// changes it lacks: whether to take them. `added` and `changed` count the records, `pcs` names the
// PCs, joined with "、". "取り込む" is the default; Escape and "あとで決める" change nothing.
inline const QString UNMARKED_FILE_TITLE = QStringLiteral("別のパソコンの変更の確認");
inline const QString DECIDE_LATER_BUTTON_TEXT = QStringLiteral("あとで決める");
inline QString unmarked_file_text(const QString& folder, int added, int changed, const QString& pcs)
{
    const QString file = QString::fromUtf8(store::EXCEL_FILE);
    return QStringLiteral("フォルダー「") + folder + QStringLiteral("」の ") + file +
           QStringLiteral(" には、各パソコンで保存した変更がどこまで入っているかの情報がありません。"
                          "バックアップから戻したファイルや、別のソフトで保存し直したファイル、新しく作り直した名簿かもしれません。\n\n"
                          "各パソコンが保存した変更のうち、このファイルに入っていないものがあります"
                          "（追加 ") + QString::number(added) + QStringLiteral(" 件、変更 ") + QString::number(changed) +
           QStringLiteral(" 件。保存したパソコン：") + pcs +
           QStringLiteral("）。\n\n"
                          "取り込むと、これらの変更を ") + file +
           QStringLiteral(" に入れます。失われる記録はありません。削除した記録が戻ることがありますが、もう一度削除できます。\n"
                          "取り込まないと、") + file +
           QStringLiteral(" は今のままにし、これらの変更は今後も取り込みません（これから保存される変更は取り込みます）。\n"
                          "「あとで決める」か Esc キーでは、今は何も変えず、次の操作の前にもう一度確認します。\n\n"
                          "取り込みますか？");
}

// After a merge, where a copy's record got another new ID than its question said.
inline const QString MERGED_TITLE = QStringLiteral("取り込み結果");
inline QString renumbered_line(const QString& copy_id, const QString& name, int new_id)
{
    return QStringLiteral("・ID ") + copy_id + QStringLiteral("（氏名「") + name + QStringLiteral("」）は新しい ID ") +
           QString::number(new_id) + QStringLiteral(" で追加しました");
}
inline const QString MERGE_FAILED_TEXT = QStringLiteral("競合コピーを取り込めませんでした。コピーはそのまま残っています。");

}  // namespace ui
