#pragma once

#include <QIcon>
#include <QMimeDatabase>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tarvik {

// The type name and icon of a found file, told from its name alone: the data of a file on a
// damaged volume is not worth reading just to label a row. Results are kept per lower-cased
// extension (per exact name for names without one), so a folder of a hundred thousand files asks
// the MIME database once per kind of file rather than once per file.
//
// Only the last extension counts: "a.tar.gz" is named as "a.gz" is. A name whose type the database
// does not know is called "<EXT> File" with its extension upper-cased ("XYZ File"), or "File" when
// it has none.
class MimeTypes {
 public:
  // fallback: the icon of files whose type has no themed icon; a null icon means the style's file
  // icon.
  explicit MimeTypes(QIcon fallback = {});

  // The database's description of the type, e.g. "PNG image" for "photo.png". Usable as the
  // list_folder TypeNamer.
  std::string type_name(std::string_view file_name);
  QIcon icon(std::string_view file_name);

 private:
  struct Kind {
    std::string name;
    QString icon_name;  // the themed icon names, looked up when the icon is first wanted
    QString generic_icon_name;
    QIcon icon;
    bool icon_known = false;
  };

  Kind& kind_of(std::string_view file_name);

  QMimeDatabase database_;
  QIcon fallback_;
  std::unordered_map<std::string, Kind> kinds_;
  std::string key_;  // reused, so a lookup that hits the cache allocates nothing
};

}  // namespace tarvik
