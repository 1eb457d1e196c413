// Where the saved record and the play log join start-up and the game; the local storage work
// fills these in.
#include "app/app_root.h"

namespace tf {

void AppRoot::setSaveArray() {}
void AppRoot::openSQL() {}
void AppRoot::loadData() {}
void AppRoot::saveData() {}
void AppRoot::savePlayData(int64_t) {}

} // namespace tf
