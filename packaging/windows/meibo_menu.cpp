// What the Start-menu entry 名簿 runs: meibo.exe from beside this program, in a folder of its own,
// the same at every start, so that its data.xlsx never meets another workbook of that name. The
// folder is 名簿 in the user's Documents folder, or in the profile folder when Documents cannot
// hold it; it is made on first start. meibo itself works in the folder it starts in.
#include <windows.h>
#include <shlobj.h>

#include <string>

namespace {

const wchar_t* const folder_name = L"名簿";
const wchar_t* const program_name = L"meibo.exe";
const wchar_t* const message_title = L"名簿";

// The system's own words for a Win32 error, in the user's language, without the line break.
std::wstring error_text(DWORD error)
{
    wchar_t* buffer = nullptr;
    const DWORD length = FormatMessageW(
        FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error,
        0, reinterpret_cast<wchar_t*>(&buffer), 0, nullptr);
    std::wstring text = length > 0 ? std::wstring(buffer, length) : L"エラー " + std::to_wstring(error);
    LocalFree(buffer);
    while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' '))
        text.pop_back();
    return text;
}

int show_failure(const std::wstring& what, DWORD error)
{
    const std::wstring text = what + L"\n\n" + error_text(error);
    MessageBoxW(nullptr, text.c_str(), message_title, MB_OK | MB_ICONERROR);
    return 1;
}

// The path of a known folder such as Documents, or an empty text where the user has none.
std::wstring known_folder(REFKNOWNFOLDERID id)
{
    wchar_t* path = nullptr;
    const HRESULT result = SHGetKnownFolderPath(id, KF_FLAG_CREATE, nullptr, &path);
    std::wstring folder = SUCCEEDED(result) && path ? path : L"";
    CoTaskMemFree(path);
    return folder;
}

// Makes the folder unless it is there already; 0 or the Win32 error.
DWORD make_folder(const std::wstring& folder)
{
    if (CreateDirectoryW(folder.c_str(), nullptr))
        return 0;
    const DWORD error = GetLastError();
    const DWORD attributes = GetFileAttributesW(folder.c_str());
    if (error == ERROR_ALREADY_EXISTS && attributes != INVALID_FILE_ATTRIBUTES
        && (attributes & FILE_ATTRIBUTE_DIRECTORY))
        return 0;
    return error;
}

// The folder this program was started from, where the installer put meibo.exe too.
std::wstring own_folder()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD length = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
        if (length == 0)
            return L"";
        if (length < path.size()) {
            path.resize(length);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L'\\'));
}

}  // namespace

int WINAPI wWinMain(HINSTANCE, HINSTANCE, PWSTR, int)
{
    std::wstring folder;
    DWORD first_error = 0;
    std::wstring first_folder;
    for (const KNOWNFOLDERID* parent : {&FOLDERID_Documents, &FOLDERID_Profile}) {
        const std::wstring base = known_folder(*parent);
        if (base.empty())
            continue;
        const std::wstring candidate = base + L"\\" + folder_name;
        const DWORD error = make_folder(candidate);
        if (error == 0) {
            folder = candidate;
            break;
        }
        if (first_error == 0) {
            first_error = error;
            first_folder = candidate;
        }
    }
    if (folder.empty()) {
        if (first_error == 0)
            return show_failure(L"ドキュメント フォルダーが見つかりません。", ERROR_PATH_NOT_FOUND);
        return show_failure(L"フォルダー「" + first_folder + L"」を作成できません。", first_error);
    }

    const std::wstring program = own_folder() + L"\\" + program_name;
    std::wstring command_line = L"\"" + program + L"\"";
    STARTUPINFOW start_up{};
    start_up.cb = sizeof start_up;
    PROCESS_INFORMATION process{};
    if (!CreateProcessW(program.c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, folder.c_str(),
                        &start_up, &process))
        return show_failure(L"「" + program + L"」を起動できません。", GetLastError());
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
    return 0;
}
