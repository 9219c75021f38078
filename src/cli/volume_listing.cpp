#include "cli/volume_listing.h"

#include <algorithm>
#include <iomanip>
#include <nlohmann/json.hpp>
#include <string>
#include <vector>

#include "cli/message_text.h"
#include "disk/size_text.h"

namespace tarvik::cli {

namespace {

// "ext2", "ext3" or "ext4"; null when no superblock was read.
nlohmann::ordered_json filesystem_json(const VolumeEntry& entry) {
  if (!entry.filesystem) {
    return nullptr;
  }
  return filesystem_kind_name(*entry.filesystem);
}

// The file system column for people: "-" when no superblock was read.
std::string filesystem_text(const VolumeEntry& entry) {
  return entry.filesystem ? filesystem_kind_name(*entry.filesystem) : "-";
}

void print_json(std::ostream& out, const VolumeTable& table) {
  auto volumes = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < table.count(); ++i) {
    const VolumeEntry& entry = table[i];
    volumes.push_back({{"number", i + 1},
                       {"label", display_text(volume_tree_label(i, entry))},
                       {"name", display_text(entry.name)},
                       {"start", entry.start},
                       {"size", entry.size},
                       {"filesystem", filesystem_json(entry)}});
  }
  out << nlohmann::ordered_json{{"volumes", volumes}}.dump(2) << '\n';
}

void print_human(std::ostream& out, const VolumeTable& table) {
  std::vector<std::string> labels;
  std::size_t label_width = 5;
  for (std::size_t i = 0; i < table.count(); ++i) {
    labels.push_back(table_text(volume_tree_label(i, table[i])));
    label_width = std::max(label_width, labels.back().size());
  }
  std::size_t name_width = 4;
  std::vector<std::string> sizes;
  std::size_t size_width = 4;
  for (const VolumeEntry& entry : table.entries()) {
    name_width = std::max(name_width, table_text(entry.name).size());
    sizes.push_back(approx_megabytes_text(entry.size));
    size_width = std::max(size_width, sizes.back().size());
  }
  out << std::left << std::setw(4) << "#" << std::setw(label_width + 2) << "Label"
      << std::setw(name_width + 2) << "Name" << std::right << std::setw(12) << "Start"
      << std::setw(12) << "Sectors"
      << "  " << std::left << std::setw(size_width + 2) << "Size"
      << "File System\n";
  for (std::size_t i = 0; i < table.count(); ++i) {
    const VolumeEntry& entry = table[i];
    out << std::left << std::setw(4) << i + 1 << std::setw(label_width + 2) << labels[i]
        << std::setw(name_width + 2) << table_text(entry.name) << std::right << std::setw(12)
        << entry.start << std::setw(12) << entry.size << "  " << std::left
        << std::setw(size_width + 2) << sizes[i] << filesystem_text(entry) << '\n';
  }
}

}  // namespace

void print_volume_table(std::ostream& out, const VolumeTable& table, bool json) {
  if (json) {
    print_json(out, table);
  } else {
    print_human(out, table);
  }
}

}  // namespace tarvik::cli
