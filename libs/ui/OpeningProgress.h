#pragma once

#include <filesystem>
#include <vector>

#include <QWidget>

#include "database/AppDatabase.h"

namespace varnolt {

// Opens the company books in `folder` on a worker thread, as AppDatabase::onDisk does. While that
// takes longer than a moment (a schema upgrade of large books, another program holding the file),
// a window says so and counts the upgrade's steps; the event loop keeps turning meanwhile, so the
// desktop repaints and nothing typed is lost. Returns the books, or throws what opening threw.
[[nodiscard]] AppDatabase openShowingProgress(const std::filesystem::path& folder,
                                              QWidget* parent = nullptr);

// The window's text for `done` of the upgrade's steps in `plan`: the step now running by its number
// and name; with no steps, that the books are opened.
[[nodiscard]] QString openingProgressText(int done, const std::vector<UpgradeStep>& plan);

// A step's name in the window ("säkerhetskopia", a migration's own name).
[[nodiscard]] QString upgradeStepName(const UpgradeStep& step);

} // namespace varnolt
