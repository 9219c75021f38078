#pragma once

#include <QByteArray>
#include <QString>
#include <QStringList>
#include <functional>
#include <map>
#include <optional>
#include <set>
#include <vector>

namespace tarvik {

// An application the desktop knows of, from its desktop entry.
struct DesktopApp {
  QString id;  // desktop file id: its path below applications/, '/' as '-', e.g. "kde-edit.desktop"
  QString name;  // Name, in the user's language where the entry has it
  QString icon;  // Icon: a themed icon's name or an absolute file
  QString exec;  // Exec, its string escapes undone; its quoting and field codes are still there
  bool terminal = false;
  QString file;  // the desktop entry's file (for %k)
};

// A desktop entry as read, with what decides whether it is used and for which types.
struct DesktopEntry {
  DesktopApp app;
  QStringList mime_types;
  QString type;      // "Application" for the entries used
  QString try_exec;  // a program that must exist for the entry to be used
  bool hidden = false;
  bool no_display = false;
};

// The folders applications and associations are read from, as the XDG base directory variables
// name them; from_environment applies their defaults.
struct XdgDirs {
  QString data_home;        // $XDG_DATA_HOME, ~/.local/share
  QStringList data_dirs;    // $XDG_DATA_DIRS, /usr/local/share:/usr/share
  QString config_home;      // $XDG_CONFIG_HOME, ~/.config
  QStringList config_dirs;  // $XDG_CONFIG_DIRS, /etc/xdg
  QStringList desktops;     // $XDG_CURRENT_DESKTOP, lower-cased, for the <desktop>-mimeapps.list

  static XdgDirs from_environment();
};

// The groups of a desktop entry, mimeapps.list or mimeinfo.cache: group -> key -> raw value.
// Comments and blank lines are skipped; blanks around '=' are not part of key or value; a key
// given twice keeps its last value.
using KeyFileGroups = std::map<QString, std::map<QString, QString>>;
KeyFileGroups parse_key_file(const QByteArray& contents);

// A string value with its escapes \s \n \t \r \\ undone; an unknown escape is kept as written.
QString unescape_value(const QString& raw);

// A list value (separated by ';', "\;" a semicolon in an item), unescaped, empty items dropped.
QStringList split_list_value(const QString& raw);

// The [Desktop Entry] of a desktop file named `id`; Name is taken in `locale` ("de_AT" tries
// Name[de_AT], then Name[de], then Name). Nothing when the file has no such group.
std::optional<DesktopEntry> parse_desktop_entry(const QByteArray& contents, const QString& id,
                                                const QString& file, const QString& locale);

// The desktop file id of `file` found below `applications_dir`: "a/b/c.desktop" -> "a-b-c.desktop".
QString desktop_file_id(const QString& applications_dir, const QString& file);

// An Exec value split into words by its quoting rules: blanks separate words; in double quotes,
// \" \` \$ and \\ are the quoted character and blanks are kept. Nothing when a quote is left open.
std::optional<QStringList> split_exec(const QString& exec);

// The program and arguments that open `file` with app: Exec split, then its field codes expanded.
// %f and %F give the file's path, %u and %U its file: URL, %i "--icon <Icon>" (nothing without an
// icon), %c the name, %k the desktop file, %% a percent sign; the deprecated %d %D %n %N %v %m
// and unknown codes are dropped. A word that was only codes and expands to nothing is dropped.
// When Exec has no file code, the file is passed as the last argument. Nothing when Exec is
// empty or badly quoted.
std::optional<QStringList> expand_exec(const DesktopApp& app, const QString& file);

// Starts a program with its arguments, without a shell. Tests pass a recorder instead.
using Launcher = std::function<bool(const QString& program, const QStringList& arguments)>;
// QProcess::startDetached: the program lives on after this one ends.
bool start_detached(const QString& program, const QStringList& arguments);

// The command that opens file with app: expand_exec, run in a terminal ($TERMINAL, else
// x-terminal-emulator, else xterm, with -e) when the entry asks for one.
std::optional<QStringList> launch_command(const DesktopApp& app, const QString& file);

// Opens file with app, or with the executable `program`; false when nothing could be started.
bool launch_application(const DesktopApp& app, const QString& file, const Launcher& launcher);
bool launch_program(const QString& program, const QString& file, const Launcher& launcher);

// The applications of the desktop and which of them open which MIME types, read once from the
// desktop entries (applications/ of the data folders, recursively; an id found in an earlier
// folder hides the later ones), the mimeinfo.cache files beside them and the mimeapps.list files
// in the order the association rules give ([Default Applications], [Added Associations],
// [Removed Associations]). Entries that are hidden, that are not applications, that have no Exec
// or whose TryExec program is missing are never used; NoDisplay ones are not listed, but may still
// be the default.
class DesktopApplications {
 public:
  explicit DesktopApplications(const XdgDirs& dirs, const QString& locale = {});
  // Reads the folders the environment names, in the system's language.
  static DesktopApplications from_environment();

  // Every listed application, by name.
  std::vector<DesktopApp> all() const;
  // The listed applications associated with the type, most preferred first, then those of its
  // parent types (text/plain's for a C source file).
  std::vector<DesktopApp> for_type(const QString& mime) const;
  // The application that opens the type by default: the first usable and associated one in the
  // [Default Applications] of the mimeapps.list files in order, else the most preferred
  // associated one; tried for the type, then for each parent type.
  std::optional<DesktopApp> default_for(const QString& mime) const;
  // The usable application with this id.
  std::optional<DesktopApp> find(const QString& id) const;

 private:
  struct MimeAppsList {
    std::map<QString, QStringList> defaults;
    std::map<QString, QStringList> added;
    std::map<QString, QStringList> removed;
  };
  // One folder of the association rules: its mimeapps.list files, most important first, and,
  // for a data folder, the applications found in it.
  struct Level {
    std::vector<MimeAppsList> lists;
    bool has_applications = false;
    std::map<QString, QStringList> associations;  // type -> ids, from mimeinfo.cache and entries
    std::set<QString> ids;                        // every desktop file id in the folder
  };
  struct Installed {
    DesktopEntry entry;
    bool usable = false;
  };

  void read_level(const QString& folder, bool applications, const QStringList& desktops);
  // The usable applications associated with exactly this type (or an alias of it).
  std::vector<QString> associated(const QString& type) const;
  bool usable(const QString& id) const;

  QString locale_;
  std::vector<Level> levels_;
  std::map<QString, Installed> installed_;
};

}  // namespace tarvik
