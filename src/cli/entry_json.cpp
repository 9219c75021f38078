/*
 * Builds one record's JSON object: the path, or null when none is given, the display-safe name,
 * the numeric fields, and the raw time plus its date and clock text.
 */
#include "cli/entry_json.h"

#include "cli/message_text.h"
#include "ext2/time_format.h"

namespace tarvik::cli {

nlohmann::ordered_json entry_json(const FileRecord& record, const std::string* path) {
  const TimeText time = format_time(record.time);
  return {{"path", path ? nlohmann::ordered_json(display_text(*path)) : nullptr},
          {"name", display_text(record.name)},
          {"inode", record.inode},
          {"parent", record.parent},
          {"ordinal", record.ordinal},
          {"size", record.size},
          {"time", record.time},
          {"date", time.date},
          {"clock", time.clock}};
}

}  // namespace tarvik::cli
