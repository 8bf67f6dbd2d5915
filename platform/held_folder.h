#pragma once

#include <string>

namespace platform {

// One of the updater's own folders, opened once it was checked and held open until the run ends,
// so that every later use can ask whether the name still leads to that very folder. Someone who
// may write the folder's parent can rename it away and put a link, a junction or another folder
// in its place at any moment (during an hours-long wait, say); what such a name leads to is not
// the updater's to read or write.
//
// Holding does not keep the folder's name in place: an administrator may still remove or rename
// a work folder between runs of a window left open. StillAt is asked right before each use; a
// child program that writes into the folder for a long while (7-Zip) is given the way through
// the open descriptor on Linux (ReachedAs), and on Windows the name is pinned for that while
// (NamePin).
class HeldFolder {
 public:
  HeldFolder() = default;
  // Opens the folder at path without following a link, junction or mount point at its last
  // component. Not Held() when what is there is anything but a plain folder; why says so.
  HeldFolder(const std::string& path, std::string* why);
  ~HeldFolder();
  HeldFolder(HeldFolder&& other) noexcept;
  HeldFolder& operator=(HeldFolder&& other) noexcept;
  HeldFolder(const HeldFolder&) = delete;
  HeldFolder& operator=(const HeldFolder&) = delete;

  bool Held() const;
  const std::string& Path() const { return path_; }
  // The path, ending with the delimiter, by which this process and its children reach the folder
  // held whatever later becomes of its name. On Windows its own path, which the held handle keeps
  // leading to it; on Linux the folder's entry in /proc ("/proc/<pid>/fd/<n>/"), which leads to the
  // open folder itself wherever it was renamed, and which the children started during the run
  // (7-Zip) can use as well. Its own path when neither can be had.
  std::string ReachedAs() const;
  // True when the name it was opened by still leads, no link followed at its last component, to
  // the folder held: not renamed away, removed, or replaced by a link or another folder.
  bool StillAt(std::string* why = nullptr) const;

  // Keeps the name leading to the folder held while it lives: on Windows a handle on the name
  // without FILE_SHARE_DELETE, so that nobody renames or removes the folder meanwhile; on POSIX,
  // where no name can be pinned, nothing (ReachedAs serves instead). Pinned() is false when the
  // name did not lead to the folder held when the pin was taken.
  class NamePin {
   public:
    explicit NamePin(const HeldFolder& folder);
    ~NamePin();
    NamePin(const NamePin&) = delete;
    NamePin& operator=(const NamePin&) = delete;
    bool Pinned() const { return pinned_; }

   private:
    bool pinned_ = false;
    void* handle_ = nullptr;
  };

 private:
  void Release();

  std::string path_;
#ifdef _WIN32
  void* handle_ = nullptr;
#else
  int fd_ = -1;
#endif
};

// The reason StillAt gives when the name leads elsewhere now.
inline constexpr const char* kRefusedReplaced =
    "it is no longer the folder checked when the run started (renamed, removed, or replaced by a link, junction or "
    "another folder)";

}  // namespace platform
