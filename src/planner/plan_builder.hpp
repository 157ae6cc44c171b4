#pragma once
// Turns the stored analysis, the settings and the user's corrections into
// the plan the user reviews.

#include "base/app_error.hpp"
#include "base/time.hpp"
#include "fs/file_system.hpp"
#include "planner/plan_records.hpp"
#include "scanner/file_attribute_probe.hpp"
#include "settings/app_settings.hpp"

namespace ordanex {

// The outside world a build reads: the clock (for "now", the archive
// cut-off and createdAt), the file system (does a destination exist) and
// the attribute probe (cloud placeholders). Tests pass doubles.
struct PlanEnvironment {
  const Clock& clock = system_clock();
  FileSystem& fs = real_file_system();
  const FileAttributeProbe& probe = linux_file_attribute_probe();
};

// Builds a plan with one item per analysed file, in scan order: effective
// category, destination folder (base / [archive / year /] category
// [/ subcategory (only with useSubcategories)] [/ date] [/ Duplicates], or the vault folder for a
// sensitive file), final name (sanitised, renamed by template, ".vault" when
// stored encrypted, numbered on collisions), inclusion, flags, warnings and
// the totals.
//
// Reads only its arguments plus the file system through `env`: where the
// custom output folder and the roots really lead (custom mode), with
// `warnCloudFiles` on, an attribute query for each file the scan recorded
// no attributes for (none for scanned files), and existence queries for
// destinations. It never reads a file's content (capture times
// come from the snapshot) and never changes anything on disk.
//
// Fails in custom output mode with InvalidInput "No destination folder
// configured" when the trimmed custom folder is empty or missing, with
// InvalidInput (relative_folder_error) when it is not an absolute path, and
// with DestinationInsideSource when it lies within a root (whole components;
// trailing separators do not matter), as written or where both really lead
// (real_location: links followed in the part that exists, so a folder below
// a link into a root counts as inside). Fails with InvalidInput
// (relative_folder_error) when a sensitive file is to go to a vault folder
// that is not an absolute path; a blank vault folder means the default one.
// Nothing else fails: no file is ever placed relative to the working folder
// by a setting.
//
// Takes no lock. Works out the items on the task pool and settles name
// collisions on the caller's thread in item order, so the plan is the same
// whatever the number of threads. Logs one INFO event
// "organization plan assembled" with items, included and warnings.
Result<OrganizationPlan> build_plan(const AnalysisSnapshot& snapshot, const AppSettings& settings,
                                    const PlanOverrides& overrides, const PlanEnvironment& env = {});

}  // namespace ordanex
