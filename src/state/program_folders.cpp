#include "state/program_folders.hpp"

#include "base/text.hpp"

namespace ordanex {

OwnFolders program_folders(const AppState& state, const AppSettings& settings, FileSystem& fs) {
  OwnFolders folders;
  if (state.paths) {
    for (const std::filesystem::path& folder : {state.paths->config_dir, state.paths->data_dir, state.paths->log_dir})
      folders.add(folder, false, fs);
  }
  // A mirror of them elsewhere (a FUSE mirror has its own device and
  // numbers) still bears their name.
  folders.add_name(std::string(kAppIdentifier));
  if (state.watch) {
    for (const std::filesystem::path& folder : state.watch->own->own_folders()) folders.add(folder, false, fs);
  }
  const std::optional<std::string>& vault = settings.sensitive_vault_dir;
  if (vault && !is_blank(*vault) && std::filesystem::path(*vault).is_absolute()) folders.add(*vault, true, fs);
  return folders;
}

}  // namespace ordanex
