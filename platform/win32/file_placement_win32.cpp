#include <windows.h>

#include <algorithm>
#include <vector>

#include "platform/file_placement.h"
#include "platform/win32/copy_beside.h"
#include "platform/win32/handle.h"
#include "platform/win32/temporary_beside.h"
#include "platform/win32/utf16.h"

namespace platform {
namespace {

constexpr SECURITY_INFORMATION kSecurity =
    OWNER_SECURITY_INFORMATION | GROUP_SECURITY_INFORMATION | DACL_SECURITY_INFORMATION;
// Attributes that make a file refuse to be replaced or renamed over.
constexpr DWORD kBlocking = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM;
// Attributes SetFileAttributesW can give back.
constexpr DWORD kSettable = FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_NOT_CONTENT_INDEXED | FILE_ATTRIBUTE_OFFLINE |
                            FILE_ATTRIBUTE_TEMPORARY;

bool FlushThrough(const std::wstring& path) {
  win32::Handle file(CreateFileW(path.c_str(), GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                 nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
  return file.valid() && FlushFileBuffers(file.get()) != FALSE;
}

std::vector<char> SecurityOf(const std::wstring& path) {
  DWORD needed = 0;
  GetFileSecurityW(path.c_str(), kSecurity, nullptr, 0, &needed);
  std::vector<char> descriptor(needed);
  if (needed == 0 || !GetFileSecurityW(path.c_str(), kSecurity, descriptor.data(), needed, &needed)) return {};
  return descriptor;
}

// Best effort: giving a file away to another owner needs a privilege the program may lack, the
// permissions alone then.
void GiveSecurity(const std::wstring& path, std::vector<char>& descriptor) {
  if (descriptor.empty()) return;
  if (SetFileSecurityW(path.c_str(), kSecurity, descriptor.data())) return;
  SetFileSecurityW(path.c_str(), DACL_SECURITY_INFORMATION, descriptor.data());
}

void SetAttributes(const std::wstring& path, DWORD attributes) {
  attributes &= kSettable;
  SetFileAttributesW(path.c_str(), attributes == 0 ? FILE_ATTRIBUTE_NORMAL : attributes);
}

bool Exists(const std::wstring& path) { return GetFileAttributesW(path.c_str()) != INVALID_FILE_ATTRIBUTES; }

// The path without the "\\?\" or "\??\" prefix the long form and the kernel's names carry.
std::wstring WithoutPrefix(std::wstring path) {
  if (path.rfind(L"\\\\?\\", 0) == 0 || path.rfind(L"\\??\\", 0) == 0) path.erase(0, 4);
  return path;
}

// Whether the system already holds a deletion of this file for its next start: pairs of names in
// the Session Manager's PendingFileRenameOperations, a deletion's second name empty.
bool DeletionPendingAtRestart(const std::wstring& path) {
  HKEY key = nullptr;
  if (RegOpenKeyExW(HKEY_LOCAL_MACHINE, L"SYSTEM\\CurrentControlSet\\Control\\Session Manager", 0, KEY_QUERY_VALUE,
                    &key) != ERROR_SUCCESS) {
    return false;
  }
  DWORD type = 0;
  DWORD size = 0;
  std::vector<wchar_t> names;
  LSTATUS status = RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type, nullptr, &size);
  if (status == ERROR_SUCCESS && type == REG_MULTI_SZ && size > 0) {
    names.resize(size / sizeof(wchar_t) + 2, L'\0');
    status = RegQueryValueExW(key, L"PendingFileRenameOperations", nullptr, &type,
                              reinterpret_cast<BYTE*>(names.data()), &size);
  }
  RegCloseKey(key);
  if (status != ERROR_SUCCESS || names.empty()) return false;
  const std::wstring wanted = WithoutPrefix(path);
  const wchar_t* end = names.data() + std::min<std::size_t>(size / sizeof(wchar_t), names.size() - 2);
  for (const wchar_t* from = names.data(); from < end && *from != L'\0';) {
    const std::wstring source(from);
    const wchar_t* to = from + source.size() + 1;
    if (to >= end) break;
    const std::wstring target(to);
    if (target.empty() &&
        CompareStringOrdinal(WithoutPrefix(source).c_str(), -1, wanted.c_str(), -1, TRUE) == CSTR_EQUAL) {
      return true;
    }
    from = to + target.size() + 1;
  }
  return false;
}

// ReplaceFileW needs to delete the installed file's name; a holder that denies that makes it fail,
// and some implementations leave a temporary file of their own behind when it does.
bool MayTakeItsName(const std::wstring& path) {
  win32::Handle probe(CreateFileW(path.c_str(), DELETE, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                  OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  return probe.valid();
}

bool MoveThrough(const std::wstring& from, const std::wstring& to, DWORD flags = 0) {
  return MoveFileExW(from.c_str(), to.c_str(), flags | MOVEFILE_WRITE_THROUGH) != FALSE;
}

std::wstring FolderOf(const std::wstring& path) {
  const std::size_t slash = path.find_last_of(L"\\/");
  return slash == std::wstring::npos ? std::wstring() : path.substr(0, slash + 1);
}

// The serial number of the volume an existing file or folder lies on, where it really lies: a
// junction, a mounted folder or a DFS link below the program folder leads to another volume.
bool VolumeSerial(const std::wstring& path, DWORD* serial) {
  win32::Handle opened(CreateFileW(path.c_str(), FILE_READ_ATTRIBUTES,
                                   FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_BACKUP_SEMANTICS, nullptr));
  BY_HANDLE_FILE_INFORMATION information{};
  if (!opened.valid() || !GetFileInformationByHandle(opened.get(), &information)) return false;
  *serial = information.dwVolumeSerialNumber;
  return true;
}

// A name can move only within its volume: ReplaceFileW's backup name and a rename aside must lie
// on the installed file's. Unknown counts as another volume.
bool OnTheSameVolume(const std::wstring& aside, const std::wstring& installed) {
  DWORD aside_volume = 0;
  DWORD installed_volume = 0;
  return VolumeSerial(FolderOf(aside), &aside_volume) && VolumeSerial(installed, &installed_volume) &&
         aside_volume == installed_volume;
}

// ReplaceFileW carries the installed file's alternate streams over to the new version, the mark
// of the web (a download's origin, which makes Windows warn before running it) among them: the
// new version is this update's, not the old file's download. Nothing to do when there is none.
void ForgetOrigin(const std::wstring& path) { DeleteFileW((path + L":Zone.Identifier").c_str()); }

// Puts `from` in to's place. With keep_identity the installed file's security descriptor and
// attributes pass to the new version (ReplaceFileW); otherwise `from` keeps its own, as a kept
// version put back must. The installed file leaves by way of `aside` (ReplaceFileW's backup name),
// so one that is running or loaded, which may be renamed but not deleted, does not stop the
// replacement; it is deleted at once when nothing holds it.
Placement PutInPlace(const std::wstring& from, const std::wstring& to, const std::string& aside, bool keep_identity) {
  const DWORD attributes = GetFileAttributesW(to.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) {
    return MoveThrough(from, to, MOVEFILE_REPLACE_EXISTING) ? Placement::kPlaced : Placement::kFailed;
  }
  std::wstring moved = aside.empty() ? std::wstring() : win32::WidePath(aside);
  // Another volume below the program folder: replaced without a backup name. A held file there is
  // then not replaced (the tries and the tolerance rules decide), but nothing else fails for it.
  if (!moved.empty() && !OnTheSameVolume(moved, to)) moved.clear();
  // Deleted at once when free; when still held it goes with the next run.
  const auto gone_aside = [&moved] {
    return moved.empty() || !Exists(moved) || DeleteFileW(moved.c_str()) ? Placement::kPlaced : Placement::kMovedAside;
  };
  if ((attributes & kBlocking) != 0) SetAttributes(to, attributes & ~kBlocking);
  const auto replace = [&] {
    return ReplaceFileW(to.c_str(), from.c_str(), moved.empty() ? nullptr : moved.c_str(),
                        REPLACEFILE_IGNORE_MERGE_ERRORS, nullptr, nullptr) != FALSE;
  };
  bool replaced = keep_identity ? MayTakeItsName(to) && replace() : MoveThrough(from, to, MOVEFILE_REPLACE_EXISTING);
  if (!replaced && keep_identity && !moved.empty() && GetLastError() == ERROR_NOT_SAME_DEVICE && Exists(to)) {
    // A volume the serial numbers did not tell apart (some network file systems give none).
    moved.clear();
    replaced = replace();
  }
  if (replaced) {
    if (keep_identity) {
      SetAttributes(to, attributes);
      // ReplaceFileW has no write-through of its own (REPLACEFILE_WRITE_THROUGH is documented as
      // not supported): the file under its new name, with its metadata, is flushed here.
      FlushThrough(to);
    }
    return gone_aside();
  }
  const DWORD error = GetLastError();
  if (!Exists(to)) {
    // ReplaceFileW moved the installed file away and then failed to move the new one in.
    if (MoveThrough(from, to)) {
      if (keep_identity) SetAttributes(to, attributes);
      return gone_aside();
    }
    if (!moved.empty() && Exists(moved)) MoveThrough(moved, to);
  } else if (!moved.empty()) {
    // A running program or a loaded library cannot be overwritten or deleted, but renamed.
    std::vector<char> descriptor = keep_identity ? SecurityOf(to) : std::vector<char>();
    if (MoveThrough(to, moved)) {
      if (MoveThrough(from, to)) {
        if (keep_identity) {
          GiveSecurity(to, descriptor);
          SetAttributes(to, attributes);
        }
        return gone_aside();
      }
      MoveThrough(moved, to);
    }
  }
  if (Exists(to) && (attributes & kBlocking) != 0) SetAttributes(to, attributes);
  SetLastError(error);
  return Placement::kFailed;
}

}  // namespace

Placement PlaceCopy(const std::string& from, const std::string& to, const std::string& aside,
                    const std::function<void()>& after_each_step) {
  const std::wstring destination = win32::WidePath(to);
  win32::TemporaryBeside copy = win32::CopyBeside(win32::WidePath(from), destination, after_each_step);
  // Flushed before it takes the name, so that a power cut finds the old version or the whole new one.
  if (!copy.ok() || !copy.Flush()) return Placement::kFailed;
  copy.Close();
  const Placement placed = PutInPlace(copy.path(), destination, aside, true);
  if (placed != Placement::kFailed) {
    copy.Placed();
    ForgetOrigin(destination);
  }
  return placed;
}

Placement PlaceByRename(const std::string& from, const std::string& to, const std::string& aside) {
  const std::wstring source = win32::WidePath(from);
  const std::wstring destination = win32::WidePath(to);
  const Placement placed = PutInPlace(source, destination, aside, false);
  if (placed != Placement::kFailed || GetLastError() != ERROR_NOT_SAME_DEVICE) return placed;
  // The destination lies on another volume (a sub-folder that is a junction or a mounted folder):
  // a name cannot move there, so the file's bytes go, copied beside the destination and flushed
  // before they take its place; the source goes once they have.
  win32::TemporaryBeside copy = win32::CopyBeside(source, destination, {});
  if (!copy.ok() || !copy.Flush()) return Placement::kFailed;
  copy.Close();
  const Placement copied = PutInPlace(copy.path(), destination, aside, false);
  if (copied == Placement::kFailed) return copied;
  copy.Placed();
  DeleteFileW(source.c_str());
  return copied;
}

bool MakeHardLink(const std::string& existing, const std::string& link) {
  return CreateHardLinkW(win32::WidePath(link).c_str(), win32::WidePath(existing).c_str(), nullptr) != FALSE;
}

bool FlushFile(const std::string& path) { return FlushThrough(win32::WidePath(path)); }

bool FlushVolume(const std::string&) { return true; }

bool FlushFolder(const std::string&) { return true; }

bool RemoveEmptyFolder(const std::string& folder) { return RemoveDirectoryW(win32::WidePath(folder).c_str()) != FALSE; }

bool DeleteAtRestart(const std::string& path) {
  const std::wstring wide = win32::WidePath(path);
  // Scheduled once: every run that finds the file still held would otherwise add it again.
  if (DeletionPendingAtRestart(wide)) return true;
  return MoveFileExW(wide.c_str(), nullptr, MOVEFILE_DELAY_UNTIL_REBOOT) != FALSE;
}

bool IsReadOnly(const std::string& path) {
  const DWORD attributes = GetFileAttributesW(win32::WidePath(path).c_str());
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) != 0;
}

}  // namespace platform
