#include <windows.h>
// The folder's ACL: built with the security functions, set with SetSecurityInfo (advapi32).
#include <aclapi.h>
#include <fcntl.h>
#include <io.h>

#include <cstdio>
#include <string>
#include <vector>

#include "platform/open_file_size.h"
#include "platform/own_files.h"
#include "platform/win32/handle.h"
#include "platform/win32/utf16.h"
#include "platform/win32/well_known_sid.h"

namespace platform {
namespace {

void Tell(std::string* why, const std::string& reason) {
  if (why != nullptr) *why = reason;
}

void TellError(std::string* why, DWORD error) {
  if (why == nullptr) return;
  wchar_t* text = nullptr;
  const DWORD n =
      FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS,
                     nullptr, error, 0, reinterpret_cast<wchar_t*>(&text), 0, nullptr);
  std::wstring message = n > 0 && text != nullptr ? std::wstring(text, n) : L"system error " + std::to_wstring(error);
  if (text != nullptr) LocalFree(text);
  while (!message.empty() && (message.back() == L'\r' || message.back() == L'\n' || message.back() == L' ')) {
    message.pop_back();
  }
  *why = win32::Narrow(message);
}

// The path as the API takes it, without a trailing delimiter: "C:\a\b\" names the folder itself.
std::wstring NameOf(const std::string& path) {
  std::wstring wide = win32::WidePath(path);
  while (wide.size() > 7 && (wide.back() == L'\\' || wide.back() == L'/')) wide.pop_back();
  return wide;
}

struct Found {
  DWORD attributes = INVALID_FILE_ATTRIBUTES;
  DWORD tag = 0;  // the reparse point's tag, when it is one
};

// What the name itself is, never what a reparse point at it leads to.
bool Look(const std::wstring& name, Found& found) {
  WIN32_FIND_DATAW data{};
  HANDLE search = FindFirstFileW(name.c_str(), &data);
  if (search == INVALID_HANDLE_VALUE) return false;
  FindClose(search);
  found.attributes = data.dwFileAttributes;
  found.tag = (data.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0 ? data.dwReserved0 : 0;
  return true;
}

// Reparse points that lead elsewhere: links, junctions, mount points. Others (deduplicated files,
// cloud placeholders) are the files they stand for.
bool LeadsElsewhere(const Found& found) {
  if ((found.attributes & FILE_ATTRIBUTE_REPARSE_POINT) == 0) return false;
  constexpr DWORD kAppExecLink = 0x8000001B;  // IO_REPARSE_TAG_APPEXECLINK, missing from older headers
  return IsReparseTagNameSurrogate(found.tag) || found.tag == kAppExecLink || found.tag == 0;
}

bool IsMissingError(DWORD error) { return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND; }

// SYSTEM and the Administrators, full control, inherited by every file and folder below.
bool AdministratorsOnly(std::vector<BYTE>& buffer, std::vector<BYTE>& administrators) {
  std::vector<BYTE> system = win32::WellKnownSid(WinLocalSystemSid);
  administrators = win32::WellKnownSid(WinBuiltinAdministratorsSid);
  if (system.empty() || administrators.empty()) return false;
  const DWORD size = sizeof(ACL) + 2 * (sizeof(ACCESS_ALLOWED_ACE) - sizeof(DWORD)) +
                     static_cast<DWORD>(system.size() + administrators.size());
  buffer.assign(size, 0);
  auto* acl = reinterpret_cast<PACL>(buffer.data());
  constexpr DWORD kInherited = OBJECT_INHERIT_ACE | CONTAINER_INHERIT_ACE;
  return InitializeAcl(acl, size, ACL_REVISION) &&
         AddAccessAllowedAceEx(acl, ACL_REVISION, kInherited, FILE_ALL_ACCESS, system.data()) &&
         AddAccessAllowedAceEx(acl, ACL_REVISION, kInherited, FILE_ALL_ACCESS, administrators.data());
}

}  // namespace

std::string MoveAside(const std::string& path, std::string* why) {
  std::string name = path;
  while (name.size() > 1 && (name.back() == '\\' || name.back() == '/')) name.pop_back();
  const std::wstring from = NameOf(name);
  for (unsigned attempt = 1; attempt <= kMoveAsideTries; ++attempt) {
    const std::string aside = PlantedAsideName(name, attempt);
    // Without MOVEFILE_REPLACE_EXISTING nothing that bears the new name is replaced; a link or
    // junction is renamed itself, never what it leads to.
    if (MoveFileExW(from.c_str(), NameOf(aside).c_str(), 0)) return aside;
    const DWORD error = GetLastError();
    if (error != ERROR_ALREADY_EXISTS && error != ERROR_FILE_EXISTS) {
      TellError(why, error);
      SetLastError(error);
      return {};
    }
  }
  Tell(why, "no free name was found beside it");
  SetLastError(ERROR_ALREADY_EXISTS);
  return {};
}

bool HasSecondName(const std::string& path) {
  // The name itself, a reparse point included, opened for its attributes alone.
  const win32::Handle file(CreateFileW(NameOf(path).c_str(), FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  BY_HANDLE_FILE_INFORMATION info{};
  return file.valid() && GetFileInformationByHandle(file.get(), &info) &&
         (info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT)) == 0 &&
         info.nNumberOfLinks > 1;
}

bool HasSecondName(const OwnedFile& file) {
  BY_HANDLE_FILE_INFORMATION info{};
  return file && GetFileInformationByHandle(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file.get()))), &info) &&
         info.nNumberOfLinks > 1;
}

PathKind KindOf(const std::string& path) {
  const std::wstring name = NameOf(path);
  Found found;
  if (!Look(name, found)) {
    // A drive's root is no entry of a folder: asked for by its attributes.
    const DWORD attributes = GetFileAttributesW(name.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES) found.attributes = attributes;
    else return IsMissingError(GetLastError()) ? PathKind::kMissing : PathKind::kOther;
  }
  if ((found.attributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return PathKind::kLink;
  if ((found.attributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return PathKind::kFolder;
  if ((found.attributes & FILE_ATTRIBUTE_DEVICE) != 0) return PathKind::kOther;
  return PathKind::kRegular;
}

OwnedFile OpenOwnFile(const std::string& path, OwnOpen how, std::string* why) {
  DWORD access = GENERIC_READ;
  DWORD share = FILE_SHARE_READ | FILE_SHARE_WRITE;
  DWORD disposition = OPEN_EXISTING;
  int crt_flags = _O_BINARY | _O_RDONLY;
  const char* mode = "rb";
  switch (how) {
    case OwnOpen::kRead:
      break;
    case OwnOpen::kWrite:
      access = GENERIC_WRITE;
      share = FILE_SHARE_READ;
      disposition = OPEN_ALWAYS;
      crt_flags = _O_BINARY | _O_WRONLY;
      mode = "wb";
      break;
    case OwnOpen::kAppend:
      access = GENERIC_WRITE;
      share = FILE_SHARE_READ;
      disposition = OPEN_ALWAYS;
      crt_flags = _O_BINARY | _O_WRONLY | _O_APPEND;
      mode = "ab";
      break;
    case OwnOpen::kUpdate:
      access = GENERIC_READ | GENERIC_WRITE;
      crt_flags = _O_BINARY | _O_RDWR;
      mode = "r+b";
      break;
  }
  // The reparse point itself is opened, never what it leads to, and judged below. A folder
  // cannot be opened without backup semantics, which are not asked for.
  win32::Handle file(CreateFileW(NameOf(path).c_str(), access, share, nullptr, disposition,
                                 FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!file.valid()) {
    const DWORD error = GetLastError();
    // A folder, or a junction or folder link, cannot be opened without backup semantics: named
    // for what it is, as on POSIX.
    const PathKind kind = error == ERROR_ACCESS_DENIED ? KindOf(path) : PathKind::kMissing;
    if (kind == PathKind::kFolder) Tell(why, kRefusedNotRegular);
    else if (kind == PathKind::kLink) Tell(why, kRefusedLink);
    else TellError(why, error);
    SetLastError(error);
    return OwnedFile();
  }
  const auto refuse = [&](const char* reason, DWORD error) {
    file.Close();
    Tell(why, reason);
    SetLastError(error);
    return OwnedFile();
  };
  BY_HANDLE_FILE_INFORMATION info{};
  if (GetFileType(file.get()) != FILE_TYPE_DISK) return refuse(kRefusedNotRegular, ERROR_INVALID_FUNCTION);
  if (!GetFileInformationByHandle(file.get(), &info)) {
    const DWORD error = GetLastError();
    file.Close();
    TellError(why, error);
    SetLastError(error);
    return OwnedFile();
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) return refuse(kRefusedLink, ERROR_CANT_ACCESS_FILE);
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) return refuse(kRefusedNotRegular, ERROR_ACCESS_DENIED);
  if (how != OwnOpen::kRead && info.nNumberOfLinks > 1) return refuse(kRefusedSecondName, ERROR_ACCESS_DENIED);
  if (how == OwnOpen::kWrite && !SetEndOfFile(file.get())) {
    const DWORD error = GetLastError();
    return refuse("it cannot be emptied", error);
  }
  const int fd = _open_osfhandle(reinterpret_cast<intptr_t>(file.get()), crt_flags);
  if (fd < 0) return refuse("it cannot be opened", ERROR_TOO_MANY_OPEN_FILES);
  std::FILE* stream = _fdopen(fd, mode);
  if (stream == nullptr) {
    _close(fd);  // closes the handle too
    static_cast<void>(file.release());
    Tell(why, "it cannot be opened");
    return OwnedFile();
  }
  static_cast<void>(file.release());
  return OwnedFile(stream);
}

bool CutOwnFile(const OwnedFile& file, std::uint64_t size) {
  return file && std::fflush(file.get()) == 0 && _chsize_s(_fileno(file.get()), static_cast<__int64>(size)) == 0;
}

bool SizeOfOpenFile(std::FILE* file, std::uint64_t& size) {
  LARGE_INTEGER found{};
  if (!GetFileSizeEx(reinterpret_cast<HANDLE>(_get_osfhandle(_fileno(file))), &found)) return false;
  size = static_cast<std::uint64_t>(found.QuadPart);
  return true;
}

bool NoLinkBelow(const std::string& root, const std::string& path) {
  if (root.empty() || (root.back() != '\\' && root.back() != '/') || path.size() <= root.size()) return false;
  if (CompareStringOrdinal(win32::Widen(root).c_str(), -1, win32::Widen(path.substr(0, root.size())).c_str(), -1,
                           TRUE) != CSTR_EQUAL) {
    return false;
  }
  std::string below = path;
  while (below.size() > root.size() && (below.back() == '\\' || below.back() == '/')) below.pop_back();
  for (std::size_t end = root.size(); end < below.size();) {
    std::size_t next = below.find_first_of("\\/", end);
    if (next == std::string::npos) next = below.size();
    if (next == end) {
      ++end;
      continue;
    }
    const std::string component = below.substr(end, next - end);
    if (component == ".." || component.find(':') != std::string::npos) return false;
    Found found;
    if (!Look(NameOf(below.substr(0, next)), found)) return IsMissingError(GetLastError());
    if (LeadsElsewhere(found)) return false;
    if (next < below.size() && (found.attributes & FILE_ATTRIBUTE_DIRECTORY) == 0) return false;
    end = next + 1;
  }
  return true;
}

std::string WhereFolderLeads(const std::string& folder) {
  const win32::Handle opened(CreateFileW(NameOf(folder).c_str(), FILE_READ_ATTRIBUTES,
                                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                         FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  if (!opened.valid()) return {};
  // A folder behind a DFS link or on a volume without a drive letter has no DOS name: the
  // system's own name of it tells two folders apart as well.
  for (const DWORD form : {DWORD{VOLUME_NAME_DOS}, DWORD{VOLUME_NAME_NT}}) {
    std::wstring name(MAX_PATH, L'\0');
    DWORD length = GetFinalPathNameByHandleW(opened.get(), name.data(), static_cast<DWORD>(name.size()), form);
    if (length >= name.size()) {
      name.resize(length + 1);
      length = GetFinalPathNameByHandleW(opened.get(), name.data(), static_cast<DWORD>(name.size()), form);
    }
    if (length != 0 && length < name.size()) {
      name.resize(length);
      return win32::Narrow(name);
    }
  }
  return {};
}

bool MakeOwnFolder(const std::string& path, std::string* why) {
  const std::wstring name = NameOf(path);
  std::vector<BYTE> acl_buffer;
  std::vector<BYTE> administrators;
  if (!AdministratorsOnly(acl_buffer, administrators)) {
    TellError(why, GetLastError());
    return false;
  }
  auto* acl = reinterpret_cast<PACL>(acl_buffer.data());
  SECURITY_DESCRIPTOR descriptor{};
  InitializeSecurityDescriptor(&descriptor, SECURITY_DESCRIPTOR_REVISION);
  SetSecurityDescriptorDacl(&descriptor, TRUE, acl, FALSE);
  SetSecurityDescriptorControl(&descriptor, SE_DACL_PROTECTED, SE_DACL_PROTECTED);
  SECURITY_ATTRIBUTES attributes{sizeof attributes, &descriptor, FALSE};
  if (!CreateDirectoryW(name.c_str(), &attributes) && GetLastError() != ERROR_ALREADY_EXISTS) {
    TellError(why, GetLastError());
    return false;
  }
  // Whatever bears the name now is judged by what it is, opened without following it.
  win32::Handle folder(CreateFileW(name.c_str(), READ_CONTROL | WRITE_DAC | WRITE_OWNER | FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  if (!folder.valid()) {
    // Without the right to change its owner (a folder another account made) the ACL is still set.
    folder = win32::Handle(CreateFileW(name.c_str(), READ_CONTROL | WRITE_DAC | FILE_READ_ATTRIBUTES,
                                       FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                       FILE_FLAG_BACKUP_SEMANTICS | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
  }
  if (!folder.valid()) {
    TellError(why, GetLastError());
    return false;
  }
  BY_HANDLE_FILE_INFORMATION info{};
  if (!GetFileInformationByHandle(folder.get(), &info)) {
    TellError(why, GetLastError());
    return false;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_REPARSE_POINT) != 0) {
    Tell(why, kRefusedLink);
    return false;
  }
  if ((info.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) == 0) {
    Tell(why, kRefusedNotFolder);
    return false;
  }
  // Set every time, not only when made: a folder found with another ACL (made by an older version,
  // or by someone else) is given this one, and what it already holds inherits it.
  const DWORD error =
      SetSecurityInfo(folder.get(), SE_FILE_OBJECT, DACL_SECURITY_INFORMATION | PROTECTED_DACL_SECURITY_INFORMATION,
                      nullptr, nullptr, acl, nullptr);
  if (error != ERROR_SUCCESS) {
    TellError(why, error);
    return false;
  }
  // The owner may always change the ACL again: a folder another account made becomes the
  // Administrators' where the system allows it.
  SetSecurityInfo(folder.get(), SE_FILE_OBJECT, OWNER_SECURITY_INFORMATION, administrators.data(), nullptr, nullptr,
                  nullptr);
  return true;
}

}  // namespace platform
