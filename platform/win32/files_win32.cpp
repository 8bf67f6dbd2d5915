#include <windows.h>

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <random>
#include <system_error>
#include <vector>

#include "platform/files.h"
#include "platform/paths.h"
#include "platform/temporary_name.h"
#include "platform/win32/folders.h"
#include "platform/win32/handle.h"
#include "platform/win32/utf16.h"

namespace platform {
namespace {

// A temporary file beside its destination; removed unless it took the destination's place.
class TemporaryBeside {
 public:
  explicit TemporaryBeside(const std::wstring& destination) {
    const std::size_t last = destination.find_last_of(L"\\/");
    const std::wstring folder = last == std::wstring::npos ? std::wstring() : destination.substr(0, last + 1);
    static constexpr wchar_t kLetters[] = L"0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ";
    std::random_device random;
    // A name another file already has is drawn again; CREATE_NEW never opens someone else's file.
    for (int attempt = 0; attempt < 100; ++attempt) {
      std::wstring unique;
      for (std::size_t i = 0; i < kTemporaryUniqueLength; ++i) unique += kLetters[random() % (std::size(kLetters) - 1)];
      const std::wstring path = folder + win32::Widen(kTemporaryPrefix) + unique + win32::Widen(kTemporarySuffix);
      file_ = win32::Handle(
          CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_NORMAL, nullptr));
      if (file_.valid()) {
        path_ = path;
        return;
      }
      if (GetLastError() != ERROR_FILE_EXISTS) return;
    }
  }
  ~TemporaryBeside() {
    file_.Close();
    if (!path_.empty()) {
      // Cleaning up must not hide why the operation failed.
      const DWORD error = GetLastError();
      DeleteFileW(path_.c_str());
      SetLastError(error);
    }
  }
  TemporaryBeside(const TemporaryBeside&) = delete;
  TemporaryBeside& operator=(const TemporaryBeside&) = delete;

  bool ok() const { return file_.valid(); }
  HANDLE handle() const { return file_.get(); }

  bool Commit(const std::wstring& destination) {
    file_.Close();
    if (!MoveFileExW(path_.c_str(), destination.c_str(), MOVEFILE_REPLACE_EXISTING)) return false;
    path_.clear();
    return true;
  }

 private:
  std::wstring path_;
  win32::Handle file_;
};

bool WriteAll(HANDLE file, const char* data, std::size_t length) {
  while (length > 0) {
    const DWORD chunk = static_cast<DWORD>(std::min<std::size_t>(length, 1u << 20));
    DWORD written = 0;
    if (!WriteFile(file, data, chunk, &written, nullptr)) return false;
    data += written;
    length -= written;
  }
  return true;
}

// Only links and junctions lead elsewhere. Other reparse points (deduplicated, compressed by the
// system, cloud placeholders) are ordinary files and folders to whoever reads them; the tag of a
// reparse point is in dwReserved0.
bool IsLink(const WIN32_FIND_DATAW& found) {
  if ((found.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  constexpr DWORD kAppExecLink = 0x8000001B;  // IO_REPARSE_TAG_APPEXECLINK, missing from older headers
  return found.dwReserved0 == IO_REPARSE_TAG_SYMLINK || found.dwReserved0 == IO_REPARSE_TAG_MOUNT_POINT ||
         found.dwReserved0 == kAppExecLink;
}

void ListFolder(const std::wstring& folder, bool every_link, std::vector<std::string>& out,
                std::vector<std::string>* unreadable) {
  WIN32_FIND_DATAW found{};
  HANDLE search = FindFirstFileW(win32::LongPathForm(folder + L"*").c_str(), &found);
  if (search == INVALID_HANDLE_VALUE) {
    if (unreadable != nullptr && GetLastError() != ERROR_FILE_NOT_FOUND) unreadable->push_back(win32::Narrow(folder));
    return;
  }
  std::vector<std::wstring> files;
  std::vector<std::wstring> folders;
  do {
    const std::wstring name = found.cFileName;
    if (name == L"." || name == L"..") continue;
    const bool is_folder = (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    // Junctions and links are never followed: they may lead anywhere on the machine.
    if (IsLink(found)) {
      if (every_link) files.push_back(name);
    } else if (is_folder) {
      folders.push_back(name);
    } else {
      files.push_back(name);
    }
  } while (FindNextFileW(search, &found));
  FindClose(search);
  std::sort(files.begin(), files.end());
  std::sort(folders.begin(), folders.end());
  for (const std::wstring& name : files) out.push_back(win32::Narrow(folder + name));
  for (const std::wstring& name : folders) ListFolder(folder + name + L"\\", every_link, out, unreadable);
}

}  // namespace

std::string RunningProgramPath() {
  std::wstring path(MAX_PATH, L'\0');
  while (true) {
    DWORD n = GetModuleFileNameW(nullptr, path.data(), static_cast<DWORD>(path.size()));
    if (n == 0) return {};
    if (n < path.size()) {
      path.resize(n);
      return win32::Narrow(path);
    }
    path.resize(path.size() * 2);
  }
}

bool CreateFolders(const std::string& path) { return win32::CreateFoldersWide(win32::WidePath(path)); }

bool FileExists(const std::string& path) {
  return GetFileAttributesW(win32::WidePath(path).c_str()) != INVALID_FILE_ATTRIBUTES;
}

bool RemoveFile(const std::string& path) { return DeleteFileW(win32::WidePath(path).c_str()) != FALSE; }

OwnedFile OpenFile(const std::string& path, const char* mode) {
  return OwnedFile(_wfopen(win32::WidePath(path).c_str(), win32::Widen(mode).c_str()));
}

OtherWriters WhoElseMayChange(const std::string&) { return OtherWriters::kNone; }

bool RenameReplacing(const std::string& from, const std::string& to) {
  return MoveFileExW(win32::WidePath(from).c_str(), win32::WidePath(to).c_str(), MOVEFILE_REPLACE_EXISTING) != FALSE;
}

bool CopyFileReplacing(const std::string& from, const std::string& to,
                       const std::function<void()>& after_each_step) {
  // Others may read the source meanwhile, but not change it.
  win32::Handle source(CreateFileW(win32::WidePath(from).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                   OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr));
  if (!source.valid()) return false;
  const std::wstring destination = win32::WidePath(to);
  TemporaryBeside copy(destination);
  if (!copy.ok()) return false;
  std::vector<char> block(1 << 20);
  while (true) {
    DWORD n = 0;
    if (!ReadFile(source.get(), block.data(), static_cast<DWORD>(block.size()), &n, nullptr)) return false;
    if (n == 0) break;
    if (!WriteAll(copy.handle(), block.data(), n)) return false;
    if (after_each_step) after_each_step();
  }
  return copy.Commit(destination);
}

bool WriteProgramFile(const std::string& path, std::string_view bytes) {
  const std::wstring destination = win32::WidePath(path);
  TemporaryBeside file(destination);
  if (!file.ok()) return false;
  if (!WriteAll(file.handle(), bytes.data(), bytes.size())) return false;
  return file.Commit(destination);
}

std::vector<std::string> ListFilesBelow(const std::string& folder, bool every_link,
                                        std::vector<std::string>* unreadable_folders) {
  std::vector<std::string> out;
  std::wstring start = win32::Widen(folder);
  if (!start.ends_with(L'\\') && !start.ends_with(L'/')) start += L'\\';
  // A folder that is not there has nothing to list; one below it that cannot be opened is told.
  if (GetFileAttributesW(win32::LongPathForm(start).c_str()) == INVALID_FILE_ATTRIBUTES) return out;
  ListFolder(start, every_link, out, unreadable_folders);
  return out;
}

}  // namespace platform
