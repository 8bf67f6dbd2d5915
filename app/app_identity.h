#pragma once

#include <string>

#include "remote/build_number.h"

namespace app {

inline constexpr int kBuildNumber = remote::kBuildNumber;
inline constexpr const char* kApplicationTitle = "Atualização automatica Vexa Sistemas";

inline std::string WindowCaption() { return "Vexa Update " + std::to_string(kBuildNumber); }

// The window's fixed texts, shared by every toolkit's view.
inline constexpr const char* kReadyText = "Clique para executar";
inline constexpr const char* kUpdateButtonText = "Executar Atualização";
inline constexpr const char* kFastButtonText =
    "Executar Após baixar arquivo na pasta C:\\VEXABASE\\_UPDNEW\\Atualiza_Vexa.7z";

}  // namespace app
