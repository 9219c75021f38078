/*
 * Renders a VolumeTable either as one JSON document or as an aligned text table. The JSON path
 * builds one object per entry, with null where the entry has no filesystem, type or partition
 * name. The text path first walks every entry to measure each column's widest cell, never narrower
 * than its heading. It then prints the heading row and the rows at those widths. Volumes are
 * numbered from 1 in both forms.
 */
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

// The GPT type GUID or the MBR type byte; null when no table named one (a whole volume).
nlohmann::ordered_json type_json(const VolumeEntry& entry) {
  if (entry.type.empty()) {
    return nullptr;
  }
  return entry.type;
}

nlohmann::ordered_json partition_name_json(const VolumeEntry& entry) {
  if (!entry.partition_name) {
    return nullptr;
  }
  return display_text(*entry.partition_name);
}

// The columns that say where a volume came from, for people: "-" where there is nothing.
struct TableColumns {
  std::string_view scheme;
  std::string sector_size;
  std::string type;
  std::string partition_name;
};

// Every cell of the row gets text: an entry with no type or no partition name shows "-", so
// padding and widths work the same for all rows.
TableColumns table_columns(const VolumeEntry& entry) {
  return {volume_scheme_name(entry.scheme), std::to_string(entry.sector_size),
          entry.type.empty() ? "-" : partition_type_text(entry),
          entry.partition_name ? table_text(*entry.partition_name) : "-"};
}

void print_json(std::ostream& out, const VolumeTable& table) {
  auto volumes = nlohmann::ordered_json::array();
  for (std::size_t i = 0; i < table.count(); ++i) {
    const VolumeEntry& entry = table[i];
    // ordered_json keeps insertion order, so every volume object lists its keys in exactly this
    // order.
    volumes.push_back({{"number", i + 1},
                       {"label", display_text(volume_tree_label(i, entry))},
                       {"name", display_text(entry.name)},
                       {"start", entry.start},
                       {"size", entry.size},
                       {"scheme", volume_scheme_name(entry.scheme)},
                       {"type", type_json(entry)},
                       {"partition_name", partition_name_json(entry)},
                       {"filesystem", filesystem_json(entry)}});
  }
  // The array goes out as a single document indented by two spaces, followed by one newline.
  out << nlohmann::ordered_json{{"volumes", volumes}}.dump(2) << '\n';
}

// Where the table's own columns go: after the name, before the sectors, so the file system stays
// the last column.
const TableColumns kTableHeadings{"Table", "Sector Size", "Type", "Partition Name"};

// Each width starts at its heading's length, so a heading is never cut, and widen grows it to the
// longest cell seen. put pads each cell to its width plus a two-space gap.
struct TableWidths {
  std::size_t scheme = kTableHeadings.scheme.size();
  std::size_t sector_size = kTableHeadings.sector_size.size();
  std::size_t type = kTableHeadings.type.size();
  std::size_t partition_name = kTableHeadings.partition_name.size();

  void widen(const TableColumns& row) {
    scheme = std::max(scheme, row.scheme.size());
    sector_size = std::max(sector_size, row.sector_size.size());
    type = std::max(type, row.type.size());
    partition_name = std::max(partition_name, row.partition_name.size());
  }
  void put(std::ostream& out, const TableColumns& row) const {
    // std::left stays set on the stream after put returns, so callers switch to std::right
    // themselves before the number columns.
    out << std::left << std::setw(static_cast<int>(scheme + 2)) << row.scheme
        << std::setw(static_cast<int>(sector_size + 2)) << row.sector_size
        << std::setw(static_cast<int>(type + 2)) << row.type
        << std::setw(static_cast<int>(partition_name + 2)) << row.partition_name;
  }
};

void print_human(std::ostream& out, const VolumeTable& table) {
  std::vector<std::string> labels;
  // The starting widths 5 and 4 below are the lengths of the "Label", "Name" and "Size" headings.
  std::size_t label_width = 5;
  for (std::size_t i = 0; i < table.count(); ++i) {
    // Labels are built once and kept, so the printing pass writes exactly the text whose width was
    // measured.
    labels.push_back(table_text(volume_tree_label(i, table[i])));
    label_width = std::max(label_width, labels.back().size());
  }
  std::size_t name_width = 4;
  std::vector<std::string> sizes;
  std::size_t size_width = 4;
  std::vector<TableColumns> columns;
  TableWidths widths;
  for (const VolumeEntry& entry : table.entries()) {
    name_width = std::max(name_width, table_text(entry.name).size());
    sizes.push_back(approx_megabytes_text(entry.size));
    size_width = std::max(size_width, sizes.back().size());
    columns.push_back(table_columns(entry));
    widths.widen(columns.back());
  }
  // "#" gets a fixed 4-character field. Each other column gets its widest cell plus two spaces: a
  // widest label of 9 characters makes the Label field 11 wide.
  out << std::left << std::setw(4) << "#" << std::setw(label_width + 2) << "Label"
      << std::setw(name_width + 2) << "Name";
  widths.put(out, kTableHeadings);
  // Start and Sectors are right-aligned in fixed 12-character fields. A number longer than 12
  // digits is not cut; it pushes the rest of that row to the right.
  out << std::right << std::setw(12) << "Start" << std::setw(12) << "Sectors"
      << "  " << std::left << std::setw(size_width + 2) << "Size"
      << "File System\n";
  for (std::size_t i = 0; i < table.count(); ++i) {
    const VolumeEntry& entry = table[i];
    out << std::left << std::setw(4) << i + 1 << std::setw(label_width + 2) << labels[i]
        << std::setw(name_width + 2) << table_text(entry.name);
    widths.put(out, columns[i]);
    // The numbers go back to right alignment, then left again for the size. The file system column
    // comes last and is not padded.
    out << std::right << std::setw(12) << entry.start << std::setw(12) << entry.size << "  "
        << std::left << std::setw(size_width + 2) << sizes[i] << filesystem_text(entry) << '\n';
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
