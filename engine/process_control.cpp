/*
 * Starts programs elevated, waits for them within a limit, and looks up or ends running processes
 * by name. RunAsAdminAndWaitForCompletion chooses the limit from the program's name and hands over
 * to Lanca, which reports how the launch ended. While Lanca waits, it keeps the window's messages
 * going through a callback. A launch that outlasts its limit is written to the run log.
 */
#include "engine/dtm_update.h"
#include "engine/launch_limits.h"
#include "platform/process.h"
#include "remote/text.h"

namespace engine {
namespace {

// Changes a to z alone, so bytes of accented letters must match exactly.
std::string UpperAscii(std::string s) {
  for (char& c : s) {
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  return s;
}

// "C:\App\x.exe" gives "x.exe"; a path ending in a delimiter gives an empty name.
std::string FileNamePart(const std::string& path) {
  std::size_t last = path.find_last_of("\\/:");
  return last == std::string::npos ? path : path.substr(last + 1);
}

std::string Comando(const std::string& program, const std::string& parameters) {
  return "\"" + program + "\" \"" + parameters + "\"";
}

}  // namespace

bool TdtmUpdate::RunAsAdminAndWaitForCompletion(platform::WindowHandle owner, const std::string& program,
                                                const std::string& parameters,
                                                const std::string& working_folder, int show_mode, bool wait) {
  Lanca(owner, program, parameters, working_folder, show_mode, wait, LimiteDoComando(settings_.waits, program));
  // Lanca's outcome is dropped: true comes back even when the program did not start or was ended
  // at its limit, so callers must not read it as success.
  return true;
}

TdtmUpdate::FimLancamento TdtmUpdate::Lanca(platform::WindowHandle owner, const std::string& program,
                                            const std::string& parameters, const std::string& working_folder,
                                            int show_mode, bool wait, const LimiteEspera& limite) {
  platform::LaunchRequest request;
  request.owner = owner;
  request.program = program;
  request.parameters = parameters;
  request.working_folder = working_folder;
  request.show_mode = show_mode;
  std::unique_ptr<platform::LaunchedProcess> process = platform::LaunchElevated(request);
  if (!process) return FimLancamento::kNaoIniciou;
  // Without waiting, the limit plays no part and the handle is released on return.
  if (!wait) return FimLancamento::kIniciado;
  if (platform::WaitForExitWithin(*process, limite.limite, [this] { ProcessMessagesUnderWindow(); })) {
    return FimLancamento::kTerminou;
  }
  // Whether the program survives its limit is the caller's choice; either way the run goes on, and
  // the outcome tells the two apart.
  if (!limite.encerra) {
    GravaLogErro("Falha(13) ExecutaScript" + std::string(remote::kCrLf) + Comando(program, parameters) +
                 " still runs after " + TextoSegundos(limite.limite) +
                 "; the update goes on without waiting for it and leaves it running");
    return FimLancamento::kDeixadoRodando;
  }
  // Child programs are ended too, or they could go on working beside the steps that follow.
  process->EndWithChildren();
  GravaLogErro("Falha(12) RunAsAdminAndWaitForCompletion" + std::string(remote::kCrLf) +
               Comando(program, parameters) + " did not end within " + TextoSegundos(limite.limite) +
               "; it was ended with the programs it started");
  return FimLancamento::kEncerrado;
}

bool TdtmUpdate::AppAberto(const std::string& name, bool terminate) {
  const std::string wanted = UpperAscii(name);
  bool result = false;
  for (const platform::ProcessEntry& entry : platform::ProcessSnapshot()) {
    // An entry may carry a folder or just a file name, so both forms are compared. The wanted name
    // is not shortened: given with a folder, it matches just an entry with that same path.
    const bool matches =
        UpperAscii(FileNamePart(entry.exe_name)) == wanted || UpperAscii(entry.exe_name) == wanted;
    if (!matches) continue;
    // Every match is handled; the last one decides the result. The platform never ends this
    // process itself, whatever its name.
    result = terminate ? platform::EndProcess(entry.pid) : true;
  }
  return result;
}

}  // namespace engine
