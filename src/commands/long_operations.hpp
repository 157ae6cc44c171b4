#pragma once
// The commands of the long operations. Each claims the busy flag before it
// looks at its arguments; a refusal of its own checks gives the claim back;
// the copies its worker needs are taken after the claim; the worker owns
// the claim and gives it back when it ends, whatever way it ends. The
// command's task never waits: the worker's end answers the call.

#include <memory>
#include <string>
#include <vector>

#include "commands/command_context.hpp"
#include "commands/responder.hpp"

namespace ordanex {

// The roots as the long operations take them: each trimmed of Unicode white
// space, blank ones dropped, order and repeats kept, then spelled as a run
// records them (root_spelling: a relative one taken against the working
// folder). Reads the file system only for roots with "." or ".." parts.
std::vector<std::string> run_roots(const std::vector<std::string>& roots);

void analyze_folders_command(std::shared_ptr<const CommandContext> context, std::vector<std::string> roots,
                             Responder respond);
// apply_plan; a non-empty `plan_id` is the id of the plan the page shows
// and `offered` the folders its list offers now: a run of any other plan
// (or of none, once it was withdrawn), or of a plan made from a folder no
// longer offered, is refused with NoActivePlan. Without a plan id the held
// plan runs as it is.
void apply_plan_command(std::shared_ptr<const CommandContext> context, Responder respond, std::string plan_id = {},
                        std::vector<std::string> offered = {});
// quick_organize_folders; with `quiet` (the watch's look after a run),
// roots that hold no files to organize are answered with null, not
// logged, and the plan state is left as it is.
void quick_organize_folders_command(std::shared_ptr<const CommandContext> context, std::vector<std::string> roots,
                                    bool auto_execute, Responder respond, bool quiet = false);
// deorganize_folder passes its one folder as a list of one.
void deorganize_folders_command(std::shared_ptr<const CommandContext> context, std::vector<std::string> folders,
                                Responder respond);
void undo_session_command(std::shared_ptr<const CommandContext> context, std::string session_id, Responder respond);

}  // namespace ordanex
