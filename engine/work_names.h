#pragma once

#include "remote/report_queue.h"

// The names the updater gives its own files and folders below the program folder: one home for
// each, since a name written twice is a name that can drift. They are on-disk texts other runs,
// other versions of the updater and the people who read the folder rely on: never renamed.
namespace engine {

// The work folders, each made when missing and given to the updater alone.
inline constexpr const char* kNewFolderName = "_UPDNEW";      // sPastaNova: the package and its records
inline constexpr const char* kTempFolderName = "_UPDTMP";     // sPastaTemp: the package's extraction
inline constexpr const char* kBackupFolderName = "_UPDBKP";   // sPastaBackup: the backup of the installation
inline constexpr const char* kJournalFolderName = "_UPDJRN";  // the replacement's journal
inline constexpr const char* kQueueFolderName = remote::ReportQueue::kFolderName;  // reports not yet sent
inline constexpr const char* kWorkFolders[] = {kNewFolderName, kTempFolderName, kBackupFolderName, kJournalFolderName,
                                               kQueueFolderName};

// Inside the journal's folder: the record, the installed versions kept, the held files moved aside.
inline constexpr const char* kJournalRecordName = "diario.txt";
inline constexpr const char* kJournalKeptFolderName = "guardados";
inline constexpr const char* kJournalAsideFolderName = "deslocados";

// Inside sPastaNova. The package's name whatever its name on the server, its kept record, the
// delta with its record, the folder a delta's release is rebuilt in, and the installed version.
inline constexpr const char* kPackageFileName = "Atualiza_Vexa.7z";
inline constexpr const char* kKeptPackageRecordName = "pacote_guardado.txt";
inline constexpr const char* kDeltaFileName = "Atualiza_Vexa.delta";
inline constexpr const char* kKeptDeltaRecordName = "delta_guardado.txt";
inline constexpr const char* kRebuildFolderName = "reconstrucao";
inline constexpr const char* kInstalledVersionFileName = "versao_instalada.txt";
// The published version's answer, as the download step keeps it.
inline constexpr const char* kVersionFileName = "versao.txt";

// The package's top folder: where its extraction (in sPastaTemp) and a rebuilt release put the files.
inline constexpr const char* kPackageTopFolder = "Atualiza_Vexa";

// Beside the program: the lock every run of this folder takes.
inline constexpr const char* kLockFileName = "VexaUpdate.lock";

}  // namespace engine
