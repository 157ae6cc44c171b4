#pragma once
// The work of an apply on the long-operation worker.

#include "commands/long_operation_bodies.hpp"
#include "fs/file_system.hpp"

namespace ordanex {

// Carries out `job.plan` with the vault password held now and the cancel
// flag of the state, keeping the run's journal on disk as it grows (after
// the first entry, then at most once a second, and at the end when it holds
// an entry). A failed final save logs ERROR "failed to save session
// journal" {error} and leaves the report as it is. When the run ends by an
// exception, the journal as far as it got is saved before the exception
// goes on, so every file already moved can be undone.
ApplyRun run_apply(ApplyJob& job, FileSystem& fs = real_file_system());

}  // namespace ordanex
