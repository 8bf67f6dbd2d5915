/*
 * Takes the folder from the program path in the context.
 */
#include "remote/file.h"

#include "base/text.h"

namespace remote {

std::string TFile::GetPastaApp(const ServiceContext& context) { return base::FolderPart(context.program_path); }

}  // namespace remote
