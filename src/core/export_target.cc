/*
 * Tells whether an export target coincides with a file the program itself keeps, and words the
 * refusal. own_file_at tries the reserved places in turn and gives the first match or nothing;
 * export_refusal turns that match into text for the user. Neither keeps state or stops a write, so
 * the caller has to ask before writing and act on the answer.
 */
#include "core/export_target.h"

#include "core/backups.h"
#include "core/path_text.h"
#include "core/same_file.h"

namespace zephrel {

std::optional<OwnFile> own_file_at(const Locations& locations, const std::filesystem::path& target) {
  if (same_file(target, locations.DATA_FILE)) return OwnFile::kRecordFile;
  // The same name as page assembly writes (page_assembly.h).
  if (same_file(target, locations.APP_DIR / "index.html")) return OwnFile::kPage;
  // Matched by name pattern and folder, not against one particular file; the same name in another
  // folder is not refused here.
  if (is_daily_backup_name(utf8_text(target.filename())) && same_folder(target.parent_path(), locations.BACKUP_DIR)) {
    return OwnFile::kDailyBackup;
  }
  return std::nullopt;
}

std::string export_refusal(OwnFile file, std::string_view language) {
  // Only the first two characters count: "ja-JP" gives "ja", "en-US" gives "en". An empty tag is
  // fine too, since substr(0, 2) clips to the length, and gets English.
  const bool japanese = language.substr(0, 2) == "ja";
  switch (file) {
    case OwnFile::kRecordFile:
      return japanese ? "ここは Zephrel の記録ファイル（data.json）で、品目はすべてここに保存されています。"
                        "書き出したファイルで置き換えることはできません。別の名前か場所を選んでください。"
                        "何も保存していません。"
                      : "This is Zephrel's record file (data.json), where all your items are kept. An export "
                        "cannot replace it: choose another name or folder. Nothing was saved.";
    case OwnFile::kPage:
      return japanese ? "ここは Zephrel が起動のたびに作る画面のファイル（app/index.html）です。"
                        "書き出したファイルで置き換えることはできません。別の名前か場所を選んでください。"
                        "何も保存していません。"
                      : "This is the page Zephrel makes at every start (app/index.html). An export cannot "
                        "replace it: choose another name or folder. Nothing was saved.";
    case OwnFile::kDailyBackup:
      return japanese
                 ? "バックアップフォルダーのこの名前（Zephrel_data_….json）は Zephrel の日ごとのバックアップ用です。"
                   "ここに書き出したファイルは保存のたびに置き換えられたり、古いものから削除されたりします。"
                   "別の名前か場所を選んでください。何も保存していません。"
                 : "Names like this one (Zephrel_data_….json) in the backups folder belong to Zephrel's "
                   "daily backups, which saves replace and the oldest of which are deleted. Choose another "
                   "name or folder. Nothing was saved.";
  }
  // Reached only by a value outside the enumerators.
  return {};
}

}  // namespace zephrel
