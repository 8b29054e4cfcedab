/*
 * Turns a store::Cause into the Japanese text shown to the user, often with the next step to take.
 * The overload for a StoreError only unpacks the error and hands its parts to the switch. Two
 * causes get their text from helpers, because the wording depends on whether a folder or a host is
 * known. The texts written out here end without a final full stop, and new ones should do the same
 * to read alike.
 */
#include "ui/cause_texts.h"

#include "ui/texts.h"

namespace ui {

namespace {

// The folder that holds the data file is gone (deleted, moved, or a network share cut off).
QString folder_missing_text(const QString& folder)
{
    // An empty path or "." would tell the user nothing, so the text then speaks of the folder
    // meibo was started in. Any other path is quoted: "data" becomes フォルダー「data」.
    const QString named = folder.isEmpty() || folder == QStringLiteral(".")
                              ? QStringLiteral("meibo を起動したフォルダー")
                              : QStringLiteral("フォルダー「") + folder + QStringLiteral("」");
    return named + QStringLiteral("が見つかりません。削除または移動されたか、ネットワークの接続が切れている可能性があります。"
                                  "フォルダーを元に戻すか接続し直してから、やり直してください");
}

// Another meibo held the lock for longer than a change waits, shown with its machine where it is
// known. Deleting the lock file is never advised: a copy that stopped is taken over by itself
// once its lease runs out, and one that still renews its lock is still at work.
QString busy_text(const QString& host)
{
    QString holder = QStringLiteral("別の meibo");
    // Without a host the sentence still works, as the text simply goes on from 別の meibo.
    if (!host.isEmpty())
        holder += QStringLiteral("（コンピューター「") + host + QStringLiteral("」）");
    return holder + QStringLiteral("が名簿を使用中のため、待ちきれずに中止しました。その meibo の操作が終わってから、やり直してください。"
                                   "そのコンピューターが止まっていても、しばらく待てば meibo が自動で使用を引き継ぎます");
}

}  // namespace

QString cause_text(const store::StoreError& e)
{
    // fromStdString reads its input as UTF-8, so the path and host in the error must be in that
    // encoding.
    return cause_text(e.cause(), QString::fromStdString(e.path()), QString::fromStdString(e.holder_host()), e.holder_since());
}

// What path means depends on the cause: a folder for folder_not_writable and folder_missing, the
// lock file for lock_not_a_file and lock_not_removable. The other causes ignore it, and host is
// used for busy alone.
QString cause_text(store::Cause cause, const QString& path, const QString& host, long long /*since*/)
{
    // There is no default label, so a compiler can warn when a cause has no case. A new cause
    // needs its own text here.
    switch (cause) {
    case store::Cause::unexpected:
        return UNEXPECTED_ERROR_TEXT;
    // The text promises that the next start creates an empty list, so it must change if the
    // start-up behaviour does.
    case store::Cause::file_not_found:
        return QStringLiteral("ファイルが見つかりません。移動または削除された可能性があります。次に meibo を起動すると、空の名簿として新しく作成されます");
    case store::Cause::is_directory:
        return QStringLiteral("ファイルではなくフォルダーです。そのフォルダーの名前を変えるか、別のフォルダーで meibo を起動してください");
    case store::Cause::unreadable:
        return QStringLiteral("ファイルを読み込めません。ファイルの読み取り権限を確認してください");
    case store::Cause::not_a_regular_file:
        return QStringLiteral("通常のファイルではありません（名前付きパイプや装置のファイルなど）。その名前のものを別の場所に移してから、やり直してください");
    case store::Cause::empty_file:
        return QStringLiteral("ファイルが空です。バックアップがあれば元に戻してください");
    case store::Cause::not_a_workbook:
        return QStringLiteral("Excel ブック（.xlsx）ではありません。別の種類のファイルであれば、名前を変えるか別のフォルダーに移してください");
    case store::Cause::encrypted:
        return QStringLiteral("パスワードで保護（暗号化）されたブックです。保護を解除してから使ってください");
    // From here to forbidden_dtd the texts say only what is wrong with the file, without advice.
    case store::Cause::damaged_zip:
        return QStringLiteral("ファイルが壊れています（zip 形式の破損）");
    case store::Cause::missing_part:
        return QStringLiteral("ブックの一部が欠けています");
    case store::Cause::malformed_xml:
        return QStringLiteral("ブックの内容（XML）が壊れています");
    case store::Cause::forbidden_dtd:
        return QStringLiteral("ブックに使えない文書型宣言（DTD）が含まれています");
    case store::Cause::not_a_worksheet:
        return QStringLiteral("開いたときに表示されるシートがワークシートではありません（グラフシートなど）。表計算ソフトで名簿のシートを選んで保存してから、やり直してください");
    case store::Cause::bad_cell:
        return QStringLiteral("セルのデータが正しくありません");
    case store::Cause::sheet_not_editable:
        return QStringLiteral("このシートの形式には書き込めません");
    // Unlike sheet_not_editable just above, this has a remedy: a spreadsheet program that saves
    // the book again can put rows and cells in order.
    case store::Cause::sheet_out_of_order:
        return QStringLiteral("シートの行またはセルが同じ位置に重複しているか、順番どおりに並んでいないため、書き込めません。表計算ソフトで開いて保存し直してください");
    case store::Cause::sheet_full:
        return QStringLiteral("シートの最終行まで使われているため、行を追加できません");
    case store::Cause::too_large:
        return QStringLiteral("ブックが大きすぎるか、異常な圧縮データを含んでいます");
    case store::Cause::write_failed:
        return QStringLiteral("書き込みに失敗しました。ディスクや接続を確かめてから、やり直してください");
    // Three causes concern permission and send the user to different places: this one to the file
    // or disk, owner_only to the owner of the file, and folder_not_writable to another folder or
    // its administrator.
    case store::Cause::write_forbidden:
        return QStringLiteral("書き込みが禁止されています。ファイルやディスクの書き込み禁止（読み取り専用）を解除するか、書き込みの権限を管理者に依頼してください");
    case store::Cause::owner_only:
        return QStringLiteral("このフォルダーでは、ファイルを置き換えられるのはファイルの持ち主だけです。ファイルの持ち主かフォルダーの管理者に相談してください");
    case store::Cause::disk_full:
        return QStringLiteral("ディスクの空き容量が足りません。不要なファイルを削除して空きを作ってから、やり直してください");
    case store::Cause::lock_failed:
        return QStringLiteral("ロックファイルを作成または確認できません。ディスクやネットワークの接続を確かめてから、やり直してください");
    case store::Cause::wait_cancelled:
        return QStringLiteral("別の meibo の操作が終わるのを待たずに中止しました");
    // The range is written into the text, 100 to 999 or 900 IDs, and must follow the code that
    // hands them out.
    case store::Cause::no_free_id:
        return QStringLiteral("100〜999 のIDはすべて使われています");
    case store::Cause::too_large_to_list:
        return QStringLiteral("一覧に表示するには大きすぎます");
    case store::Cause::open_in_spreadsheet:
        return QStringLiteral("表計算ソフトで開かれているため書き込めません。そのソフトでファイルを閉じてから、やり直してください");
    case store::Cause::open_in_another_program:
        return QStringLiteral("他のプログラムで開かれているため書き込めません。そのプログラムでファイルを閉じてから、やり直してください");
    // Here the other program blocks reading, whereas in the two cases above it blocks writing.
    case store::Cause::held_open_unreadable:
        return QStringLiteral("他のプログラムがファイルを開いていて、読み取りを許していないため読み込めません。そのプログラムでファイルを閉じてから、やり直してください");
    case store::Cause::changed_elsewhere:
        return QStringLiteral("保存しようとするたびに別のプログラムがファイルを書き換えたため、保存を中止しました");
    case store::Cause::folder_not_writable:
        return QStringLiteral("フォルダー「") + path +
               QStringLiteral("」に書き込めません。書き込みのできる別のフォルダーで meibo を起動するか、"
                              "このフォルダーへの書き込み権限を管理者に依頼してください");
    case store::Cause::folder_missing:
        return folder_missing_text(path);
    case store::Cause::busy:
        return busy_text(host);
    // Here the user is told to delete what stands at the lock's path, unlike in busy_text, because
    // it is not a regular file.
    case store::Cause::lock_not_a_file:
        return QStringLiteral("ロックファイル「") + path +
               QStringLiteral("」が通常のファイルではないため、保存できません。これを削除してからやり直してください");
    case store::Cause::lock_not_removable:
        return QStringLiteral("終了した meibo が残したロックファイル「") + path +
               QStringLiteral("」を削除できないため、保存できません。作成したユーザーかフォルダーの管理者に削除を依頼してください");
    }
    // Reached only by a value that no case handles, so the caller still gets a text to show.
    return UNEXPECTED_ERROR_TEXT;
}

}  // namespace ui
