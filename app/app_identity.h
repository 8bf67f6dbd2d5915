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
// Why a log-off or restart is refused during a run, as the system shows it.
inline constexpr const char* kSessionHeldReason =
    "Uma atualização do Sistema Vexa está em andamento: aguarde o fim antes de sair ou reiniciar.";

}  // namespace app
