#pragma once

namespace app {

// "VexaUpdate --rollback": puts back the previous version of every file the last update replaced
// and removes the files it added, from the journal that update left. Exit 0 when done, 5 when
// some file could not be put back (named on stderr and in the run log), 2 when there is nothing
// to roll back, 75 when another updater runs in the folder.
int RollBackLastUpdate();

}  // namespace app
