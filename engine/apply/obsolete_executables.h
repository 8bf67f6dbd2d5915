#pragma once

namespace engine {

// Product executables no longer shipped, deleted from the program folder after an update's files.
inline constexpr const char* kObsoleteExecutables[] = {"VexaFileClient.exe", "VexaFileServer.exe", "QLM.EXE",
                                                       "cfgmon.exe",         "VexaQr.exe",         "SALVA.exe"};

}  // namespace engine
