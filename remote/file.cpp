#include "remote/file.h"

#include "remote/text.h"

namespace remote {

std::string TFile::GetPastaApp(const ServiceContext& context) { return FolderPart(context.program_path); }

}  // namespace remote
