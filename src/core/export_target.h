#pragma once

// The places an export may not write: files of the data folder that the program itself keeps.
// A CSV written over the record file would make the next start find no records, one written
// over the assembled page would be lost at the next start, and one written under a daily-backup
// name in the backups folder would be replaced by a save or deleted by retention.

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

#include "core/locations.h"

namespace zephrel {

enum class OwnFile {
  kRecordFile,   // DATA_FILE
  kPage,         // the assembled page, APP_DIR/index.html
  kDailyBackup,  // a name in BACKUP_DIR that matches "Zephrel_data_*.json", case ignored
};

// Which of the program's own files `target` is, compared as the file system would (same_file.h):
// through a link or another spelling of the path. Nothing when it is none of them.
std::optional<OwnFile> own_file_at(const Locations& locations, const std::filesystem::path& target);

// Why an export to `file` is refused, for the user, in `language` (a language tag such as "ja" or
// "en-US"; Japanese for "ja" and its variants, English for anything else).
std::string export_refusal(OwnFile file, std::string_view language);

}  // namespace zephrel
