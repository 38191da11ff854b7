// as_explorer.cpp: what Explorer does with an installed kegkit, for
// tests/windows_installer_test.sh under wine.
//   as_explorer open VERB PATH   runs the command registered for VERB on the
//                                file or folder PATH, as Explorer runs it
//   as_explorer properties FILE  prints the version resource, as the
//                                Properties dialog shows it
//   as_explorer shortcut LINK    prints a shortcut's target and arguments
// open looks the command up as Explorer's merged view of the classes does
// (the user's Software\Classes over the machine's; wine's own lookup sees the
// machine's alone), puts PATH in for %1, and starts the command line through
// CreateProcess, in a console of its own: this program leaves its console
// before the command runs, so that the command is alone in it, as in a
// console that Windows opens for a program started from Explorer. Its exit
// status is the command's; 100 and above are this program's own failures.
#include <fcntl.h>
#include <io.h>
#include <objbase.h>
#include <shlobj.h>
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

void print(const std::wstring &text) {
    const int size =
        WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), bytes.data(), size, nullptr, nullptr);
    std::fwrite(bytes.data(), 1, bytes.size(), stdout);
}

int fail(const std::wstring &message) {
    std::fflush(stdout);
    const int size = WideCharToMultiByte(CP_UTF8, 0, message.c_str(), -1, nullptr, 0, nullptr, nullptr);
    std::string bytes(static_cast<size_t>(size), '\0');
    WideCharToMultiByte(CP_UTF8, 0, message.c_str(), -1, bytes.data(), size, nullptr, nullptr);
    std::fprintf(stderr, "as_explorer: %s\n", bytes.c_str());
    return 100;
}

// The default value of Software\Classes\KEY, the user's before the machine's.
bool read_class_value(const std::wstring &key, std::wstring &value) {
    for (HKEY root : {HKEY_CURRENT_USER, HKEY_LOCAL_MACHINE}) {
        const std::wstring path = L"Software\\Classes\\" + key;
        DWORD size = 0;
        if (RegGetValueW(root, path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, nullptr, &size) != ERROR_SUCCESS)
            continue;
        std::vector<wchar_t> buffer(size / sizeof(wchar_t) + 1);
        if (RegGetValueW(root, path.c_str(), nullptr, RRF_RT_REG_SZ, nullptr, buffer.data(), &size) != ERROR_SUCCESS)
            continue;
        value = buffer.data();  // a REG_EXPAND_SZ comes back expanded
        return true;
    }
    return false;
}

int open_with_verb(const std::wstring &verb, const std::wstring &path) {
    const DWORD attributes = GetFileAttributesW(path.c_str());
    if (attributes == INVALID_FILE_ATTRIBUTES) return fail(L"no such file or folder: " + path);
    std::wstring key;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        key = L"Directory";
    } else {
        const size_t dot = path.find_last_of(L".\\");
        if (dot == std::wstring::npos || path[dot] != L'.') return fail(L"no extension: " + path);
        if (!read_class_value(path.substr(dot), key)) return fail(L"no file type for " + path.substr(dot));
    }
    std::wstring command;
    if (!read_class_value(key + L"\\shell\\" + verb + L"\\command", command))
        return fail(L"no command for " + key + L"\\shell\\" + verb);

    std::wstring line;
    for (size_t i = 0; i < command.size(); ++i) {
        if (command[i] == L'%' && i + 1 < command.size()) {
            const wchar_t c = command[++i];
            if (c == L'1' || c == L'L' || c == L'l' || c == L'V' || c == L'v')
                line += path;
            else if (c == L'%')
                line += L'%';
            else
                return fail(L"unexpected %" + std::wstring(1, c) + L" in " + command);
        } else {
            line += command[i];
        }
    }

    STARTUPINFOW startup = {};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process = {};
    if (!CreateProcessW(nullptr, line.data(), nullptr, nullptr, FALSE, CREATE_SUSPENDED | CREATE_UNICODE_ENVIRONMENT,
                        nullptr, nullptr, &startup, &process))
        return fail(L"cannot start " + line + L" (error " + std::to_wstring(GetLastError()) + L")");
    FreeConsole();
    ResumeThread(process.hThread);
    WaitForSingleObject(process.hProcess, INFINITE);
    DWORD status = 100;
    GetExitCodeProcess(process.hProcess, &status);
    return static_cast<int>(status);
}

int print_properties(const std::wstring &file) {
    DWORD handle = 0;
    const DWORD size = GetFileVersionInfoSizeW(file.c_str(), &handle);
    std::vector<unsigned char> data(size);
    if (size == 0 || !GetFileVersionInfoW(file.c_str(), 0, size, data.data()))
        return fail(L"no version resource in " + file);
    VS_FIXEDFILEINFO *fixed = nullptr;
    UINT length = 0;
    if (!VerQueryValueW(data.data(), L"\\", reinterpret_cast<void **>(&fixed), &length) || !fixed)
        return fail(L"no fixed version in " + file);
    print(L"FILEVERSION " + std::to_wstring(HIWORD(fixed->dwFileVersionMS)) + L"." +
          std::to_wstring(LOWORD(fixed->dwFileVersionMS)) + L"." + std::to_wstring(HIWORD(fixed->dwFileVersionLS)) +
          L"." + std::to_wstring(LOWORD(fixed->dwFileVersionLS)) + L"\n");
    struct Translation {
        WORD language, code_page;
    } *translation = nullptr;
    if (!VerQueryValueW(data.data(), L"\\VarFileInfo\\Translation", reinterpret_cast<void **>(&translation), &length) ||
        length < sizeof *translation)
        return fail(L"no translation in " + file);
    wchar_t block[64];
    swprintf(block, 64, L"\\StringFileInfo\\%04x%04x\\", translation->language, translation->code_page);
    for (const wchar_t *name :
         {L"CompanyName", L"FileDescription", L"FileVersion", L"LegalCopyright", L"ProductName", L"ProductVersion"}) {
        wchar_t *value = nullptr;
        if (VerQueryValueW(data.data(), (std::wstring(block) + name).c_str(), reinterpret_cast<void **>(&value),
                           &length) &&
            value)
            print(std::wstring(name) + L": " + value + L"\n");
    }
    return 0;
}

int print_shortcut(const std::wstring &link) {
    if (FAILED(CoInitialize(nullptr))) return fail(L"CoInitialize failed");
    IShellLinkW *shell_link = nullptr;
    IPersistFile *file = nullptr;
    wchar_t target[MAX_PATH] = {}, arguments[1024] = {};
    const bool read = SUCCEEDED(CoCreateInstance(CLSID_ShellLink, nullptr, CLSCTX_INPROC_SERVER, IID_IShellLinkW,
                                                 reinterpret_cast<void **>(&shell_link))) &&
                      SUCCEEDED(shell_link->QueryInterface(IID_IPersistFile, reinterpret_cast<void **>(&file))) &&
                      SUCCEEDED(file->Load(link.c_str(), STGM_READ)) &&
                      SUCCEEDED(shell_link->GetPath(target, MAX_PATH, nullptr, SLGP_RAWPATH)) &&
                      SUCCEEDED(shell_link->GetArguments(arguments, 1024));
    if (file) file->Release();
    if (shell_link) shell_link->Release();
    if (!read) return fail(L"cannot read the shortcut " + link);
    print(std::wstring(target) + (arguments[0] ? L" " + std::wstring(arguments) : L"") + L"\n");
    return 0;
}

}  // namespace

int wmain(int argc, wchar_t **argv) {
    _setmode(_fileno(stdout), _O_BINARY);
    const std::wstring command = argc > 1 ? argv[1] : L"";
    if (command == L"open" && argc == 4) return open_with_verb(argv[2], argv[3]);
    if (command == L"properties" && argc == 3) return print_properties(argv[2]);
    if (command == L"shortcut" && argc == 3) return print_shortcut(argv[2]);
    return fail(L"usage: as_explorer open VERB PATH | properties FILE | shortcut LINK");
}
