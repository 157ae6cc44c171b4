/*
 * Turns a program path into one quoted Exec argument and builds the three entry texts around it.
 * The text builders insert their argument unchanged, so only output of exec_program_argument
 * belongs in them. Its checks keep out any path that a key file or the launcher would read
 * differently.
 */
#include "desktop/desktop_entry_text.hpp"

#include <fmt/format.h>

#include "base/text.hpp"

namespace ordanex {
namespace {

// The path is shown through decode_utf8_lossy because the UTF-8 refusal reaches here with bytes
// that are not valid text.
AppError refused(std::string_view why, const std::filesystem::path& program) {
  return errors::Internal{fmt::format("The program path cannot be written into a desktop entry ({}): {}", why,
                                      decode_utf8_lossy(program.string()))};
}

}  // namespace

Result<std::string> exec_program_argument(const std::filesystem::path& program) {
  const std::string& text = program.native();
  // The checks run in this order and the first that fails names the reason, so a relative path
  // that also holds a newline is refused as "not absolute".
  if (!program.is_absolute()) return fail(refused("not absolute", program));
  if (!is_valid_utf8(text)) return fail(refused("not valid UTF-8", program));
  for (const char c : text) {
    // The cast matters where char is signed: bytes of a multibyte UTF-8 character are 0x80 or
    // more, and as negative values they would count as below 0x20.
    if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return fail(refused("control character", program));
  }
  if (text.ends_with(" (deleted)")) return fail(refused("the program was deleted", program));

  std::string quoted = "\"";
  for (const char c : text) {
    if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
    quoted += c;
  }
  quoted += '"';
  std::string escaped;
  // The second pass runs over the already quoted text, so the backslashes added above are doubled
  // too: `say "hi" 100%` becomes `"say \"hi\" 100%"`, then `"say \\"hi\\" 100%%"`.
  for (const char c : quoted) {
    if (c == '\\' || c == '%') escaped += c;
    escaped += c;
  }
  return escaped;
}

std::string folder_entry_text(const std::string& quoted_program) {
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Application\n"
      "Name={0}\n"
      "Comment=Sort the files of a folder into folders by kind\n"
      "Icon=folder\n"
      "Exec={1} %f\n"
      "Terminal=false\n"
      "NoDisplay=true\n"
      "MimeType=inode/directory;\n",
      kOrganizeEntryName, quoted_program);
}

std::string background_action_text(const std::string& quoted_program) {
  return fmt::format(
      "[Nemo Action]\n"
      "Name={0}\n"
      "Comment=Sort the files of this folder into folders by kind\n"
      "Icon-Name=folder\n"
      "Exec={1} %P\n"
      "Selection=None\n"
      "Extensions=any;\n",
      kOrganizeEntryName, quoted_program);
}

std::string service_menu_text(const std::string& quoted_program) {
  return fmt::format(
      "[Desktop Entry]\n"
      "Type=Service\n"
      "Name={0}\n"
      "MimeType=inode/directory;\n"
      "Actions=organize;\n"
      "X-KDE-ServiceTypes=KonqPopupMenu/Plugin\n"
      "\n"
      "[Desktop Action organize]\n"
      "Name={0}\n"
      "Icon=folder\n"
      "Exec={1} %f\n",
      kOrganizeEntryName, quoted_program);
}

}  // namespace ordanex
