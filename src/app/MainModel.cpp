#include "app/MainModel.h"

namespace app {

MainModel::MainModel() = default;

// Runs at process end, after the log was shut down: writes no log line.
MainModel::~MainModel() = default;

} // namespace app
