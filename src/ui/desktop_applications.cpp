/*
 * Reads XDG desktop entries and the mimeapps.list and mimeinfo.cache files into a list of levels
 * ordered from most to least important, then answers which applications open a MIME type, which
 * one is the default, and how an entry's Exec line becomes a command. The constructor reads the
 * config folders (user, then system) and then the applications subfolders of the data folders,
 * pushing one Level per folder onto levels_; installed_ keeps the first entry found for each
 * desktop id. The lookups associated, for_type and default_for walk levels_ in that order, and
 * for_type and default_for also walk from a type to its ancestors. Launching runs split_exec, then
 * expand_exec, then launch_command, and hands the program and its arguments to a Launcher such as
 * start_detached.
 */
#include "ui/desktop_applications.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMimeDatabase>
#include <QMimeType>
#include <QProcess>
#include <QStandardPaths>
#include <QUrl>
#include <algorithm>
#include <utility>

namespace tarvik {

namespace {

// Group names: kDesktopEntry is read from .desktop files, the next three from mimeapps.list files
// and kMimeCache from mimeinfo.cache.
const QString kDesktopEntry = QStringLiteral("Desktop Entry");
const QString kDefaultApplications = QStringLiteral("Default Applications");
const QString kAddedAssociations = QStringLiteral("Added Associations");
const QString kRemovedAssociations = QStringLiteral("Removed Associations");
const QString kMimeCache = QStringLiteral("MIME Cache");

// A missing or unreadable file gives an empty array, which parse_key_file turns into no groups, so
// absent list files add nothing.
QByteArray read_whole(const QString& path) {
  QFile file(path);
  if (!file.open(QIODevice::ReadOnly)) {
    return {};
  }
  return file.readAll();
}

// Only the exact word "true" after trimming counts; "True" or "1" read as false.
bool is_true(const QString& value) {
  return value.trimmed() == QLatin1String("true");
}

// An absolute folder from the variable, or the fallback when it is unset, empty or relative.
QString folder_from_environment(const char* variable, const QString& fallback) {
  const QString value = qEnvironmentVariable(variable);
  return QDir::isAbsolutePath(value) ? QDir::cleanPath(value) : fallback;
}

// Keeps the absolute entries of a colon-separated list in their order, dropping empty or relative
// ones; the fallback is used only when none are left, so "/opt/share::rel" gives {"/opt/share"}.
QStringList folders_from_environment(const char* variable, const QStringList& fallback) {
  QStringList folders;
  for (const QString& folder : qEnvironmentVariable(variable).split(QLatin1Char(':'))) {
    if (QDir::isAbsolutePath(folder)) {
      folders.append(QDir::cleanPath(folder));
    }
  }
  return folders.isEmpty() ? fallback : folders;
}

// An absolute path must be an executable regular file; a bare name is searched for on PATH.
bool program_exists(const QString& program) {
  if (QDir::isAbsolutePath(program)) {
    const QFileInfo info(program);
    return info.isFile() && info.isExecutable();
  }
  return !QStandardPaths::findExecutable(program).isEmpty();
}

// The type, then its parents from the nearest on; a type the database does not know stands alone.
QStringList type_chain(const QString& mime) {
  const QMimeType type = QMimeDatabase().mimeTypeForName(mime);
  if (!type.isValid()) {
    return {mime};
  }
  // The database's canonical name replaces an alias passed in, and the contains() check keeps each
  // ancestor once.
  QStringList chain{type.name()};
  for (const QString& parent : type.allAncestors()) {
    if (!chain.contains(parent)) {
      chain.append(parent);
    }
  }
  return chain;
}

// The names a type may be listed under: its own and its aliases.
QStringList names_of(const QString& mime) {
  const QMimeType type = QMimeDatabase().mimeTypeForName(mime);
  // The name as given comes first so a list keyed under an alias still matches; a type the
  // database does not know contributes only that name.
  QStringList names{mime};
  if (type.isValid()) {
    if (!names.contains(type.name())) {
      names.append(type.name());
    }
    names.append(type.aliases());
  }
  return names;
}

// Each key of the named group becomes a list of ids; a missing group gives an empty map.
std::map<QString, QStringList> list_group(const KeyFileGroups& groups, const QString& name) {
  std::map<QString, QStringList> lists;
  const auto group = groups.find(name);
  if (group != groups.end()) {
    for (const auto& [type, value] : group->second) {
      lists[type] = split_list_value(value);
    }
  }
  return lists;
}

// Keeps the first position of an id, so the order of first appearance decides priority.
void append_unique(std::vector<QString>& list, const QString& id) {
  if (std::find(list.begin(), list.end(), id) == list.end()) {
    list.push_back(id);
  }
}

}  // namespace

// Each variable falls back on its own; desktop names are lower-cased because read_level builds
// "<desktop>-mimeapps.list" from them, and empty pieces of XDG_CURRENT_DESKTOP are skipped.
XdgDirs XdgDirs::from_environment() {
  const QString home = QDir::homePath();
  XdgDirs dirs;
  dirs.data_home = folder_from_environment("XDG_DATA_HOME", home + QStringLiteral("/.local/share"));
  dirs.data_dirs = folders_from_environment(
      "XDG_DATA_DIRS", {QStringLiteral("/usr/local/share"), QStringLiteral("/usr/share")});
  dirs.config_home = folder_from_environment("XDG_CONFIG_HOME", home + QStringLiteral("/.config"));
  dirs.config_dirs = folders_from_environment("XDG_CONFIG_DIRS", {QStringLiteral("/etc/xdg")});
  for (const QString& desktop :
       qEnvironmentVariable("XDG_CURRENT_DESKTOP").split(QLatin1Char(':'))) {
    if (!desktop.isEmpty()) {
      dirs.desktops.append(desktop.toLower());
    }
  }
  return dirs;
}

KeyFileGroups parse_key_file(const QByteArray& contents) {
  KeyFileGroups groups;
  std::map<QString, QString>* group = nullptr;
  for (const QByteArray& raw_line : contents.split('\n')) {
    const QString line = QString::fromUtf8(raw_line).trimmed();
    if (line.isEmpty() || line.startsWith(QLatin1Char('#'))) {
      continue;
    }
    if (line.startsWith(QLatin1Char('[')) && line.endsWith(QLatin1Char(']'))) {
      // A repeated header returns the same map, so the keys of both sections merge and a later
      // value for a key overwrites the earlier one.
      group = &groups[line.mid(1, line.size() - 2)];
      continue;
    }
    const qsizetype equals = line.indexOf(QLatin1Char('='));
    // Lines before any header, without '=', or starting with '=' are ignored; the value is kept
    // raw and callers resolve its escapes.
    if (group == nullptr || equals <= 0) {
      continue;
    }
    (*group)[line.left(equals).trimmed()] = line.mid(equals + 1).trimmed();
  }
  return groups;
}

// Translates \s \n \t \r and \\; any other escape keeps both characters and a lone trailing
// backslash stays, so "a\sb\q" becomes "a b\q".
QString unescape_value(const QString& raw) {
  QString value;
  value.reserve(raw.size());
  for (qsizetype i = 0; i < raw.size(); ++i) {
    if (raw[i] != QLatin1Char('\\') || i + 1 >= raw.size()) {
      value += raw[i];
      continue;
    }
    const QChar next = raw[i + 1];
    switch (next.unicode()) {
      case 's':
        value += QLatin1Char(' ');
        break;
      case 'n':
        value += QLatin1Char('\n');
        break;
      case 't':
        value += QLatin1Char('\t');
        break;
      case 'r':
        value += QLatin1Char('\r');
        break;
      case '\\':
        value += QLatin1Char('\\');
        break;
      default:
        value += raw[i];
        value += next;
    }
    ++i;
  }
  return value;
}

QStringList split_list_value(const QString& raw) {
  QStringList items;
  QString item;
  for (qsizetype i = 0; i < raw.size(); ++i) {
    // "\;" is turned into a literal semicolon before unescape_value runs, so it does not end the
    // item.
    if (raw[i] == QLatin1Char('\\') && i + 1 < raw.size() && raw[i + 1] == QLatin1Char(';')) {
      item += QLatin1Char(';');
      ++i;
    } else if (raw[i] == QLatin1Char(';')) {
      items.append(unescape_value(item).trimmed());
      item.clear();
    } else {
      item += raw[i];
    }
  }
  items.append(unescape_value(item).trimmed());
  // Items are trimmed and empty ones dropped, so "a; ;b;" gives {"a", "b"}.
  items.removeAll(QString());
  return items;
}

// Returns nothing only when the [Desktop Entry] group is missing; an entry of any Type is still
// returned and judged by read_level.
std::optional<DesktopEntry> parse_desktop_entry(const QByteArray& contents, const QString& id,
                                                const QString& file, const QString& locale) {
  const KeyFileGroups groups = parse_key_file(contents);
  const auto found = groups.find(kDesktopEntry);
  if (found == groups.end()) {
    return std::nullopt;
  }
  const auto& keys = found->second;
  const auto value = [&keys](const QString& key) {
    const auto it = keys.find(key);
    return it == keys.end() ? QString() : it->second;
  };
  // For locale "de_AT" the tries are Name[de_AT], then Name[de], then plain Name; a localized key
  // with an empty value is passed over.
  const auto localized = [&](const QString& key) {
    QStringList tries;
    if (!locale.isEmpty()) {
      tries.append(locale);
      const qsizetype cut = locale.indexOf(QLatin1Char('_'));
      if (cut > 0) {
        tries.append(locale.left(cut));
      }
    }
    for (const QString& language : tries) {
      const auto it = keys.find(key + QLatin1Char('[') + language + QLatin1Char(']'));
      if (it != keys.end() && !it->second.isEmpty()) {
        return unescape_value(it->second);
      }
    }
    return unescape_value(value(key));
  };

  DesktopEntry entry;
  entry.app.id = id;
  entry.app.file = file;
  entry.app.name = localized(QStringLiteral("Name"));
  entry.app.icon = unescape_value(value(QStringLiteral("Icon")));
  entry.app.exec = unescape_value(value(QStringLiteral("Exec")));
  entry.app.terminal = is_true(value(QStringLiteral("Terminal")));
  entry.mime_types = split_list_value(value(QStringLiteral("MimeType")));
  entry.type = value(QStringLiteral("Type"));
  entry.try_exec = unescape_value(value(QStringLiteral("TryExec")));
  entry.hidden = is_true(value(QStringLiteral("Hidden")));
  entry.no_display = is_true(value(QStringLiteral("NoDisplay")));
  if (entry.app.name.isEmpty()) {
    // With no name at all, the id without its last suffix is shown, so "org.foo.Bar.desktop" gives
    // "org.foo.Bar".
    entry.app.name = QFileInfo(id).completeBaseName();
  }
  return entry;
}

// Slashes of subfolders become dashes: "kde/foo.desktop" under the applications folder gives the
// id "kde-foo.desktop".
QString desktop_file_id(const QString& applications_dir, const QString& file) {
  QString relative = QDir(applications_dir).relativeFilePath(file);
  relative.replace(QLatin1Char('/'), QLatin1Char('-'));
  return relative;
}

std::optional<QStringList> split_exec(const QString& exec) {
  static const QString kQuotedEscapes = QStringLiteral("\"`$\\");
  QStringList words;
  QString word;
  bool in_word = false;
  bool quoted = false;
  for (qsizetype i = 0; i < exec.size(); ++i) {
    const QChar c = exec[i];
    const bool has_next = i + 1 < exec.size();
    if (quoted) {
      if (c == QLatin1Char('\\') && has_next && kQuotedEscapes.contains(exec[i + 1])) {
        word += exec[++i];
      } else if (c == QLatin1Char('"')) {
        quoted = false;
      } else {
        word += c;
      }
    } else if (c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\n')) {
      if (in_word) {
        words.append(word);
        word.clear();
        in_word = false;
      }
    } else if (c == QLatin1Char('"')) {
      quoted = true;
      in_word = true;
    } else if (c == QLatin1Char('\\') && has_next) {
      // Outside quotes a backslash keeps the next character as it is, as a shell would.
      word += exec[++i];
      in_word = true;
    } else {
      word += c;
      in_word = true;
    }
  }
  if (quoted) {
    return std::nullopt;
  }
  if (in_word) {
    words.append(word);
  }
  return words;
}

std::optional<QStringList> expand_exec(const DesktopApp& app, const QString& file) {
  const std::optional<QStringList> words = split_exec(app.exec);
  if (!words || words->isEmpty()) {
    return std::nullopt;
  }
  const QString url = QUrl::fromLocalFile(file).toString(QUrl::FullyEncoded);
  QStringList command;
  bool file_given = false;
  for (const QString& word : *words) {
    // A lone %i becomes two arguments, "--icon" and the icon, or nothing when there is no icon.
    if (word == QLatin1String("%i")) {
      if (!app.icon.isEmpty()) {
        command << QStringLiteral("--icon") << app.icon;
      }
      continue;
    }
    QString expanded;
    // A word made only of codes that expand to nothing, such as "%c" with an empty name, is
    // dropped.
    bool only_codes = !word.isEmpty();  // a quoted empty word is kept
    for (qsizetype i = 0; i < word.size(); ++i) {
      if (word[i] != QLatin1Char('%') || i + 1 >= word.size()) {
        expanded += word[i];
        only_codes = false;
        continue;
      }
      // A % that ends the word is kept as it is; an unknown code drops both characters, and %F and
      // %U give the single file like %f and %u.
      switch (word[++i].unicode()) {
        case '%':
          expanded += QLatin1Char('%');
          only_codes = false;
          break;
        case 'f':
        case 'F':
          expanded += file;
          file_given = true;
          break;
        case 'u':
        case 'U':
          expanded += url;
          file_given = true;
          break;
        case 'i':
          expanded += app.icon;
          break;
        case 'c':
          expanded += app.name;
          break;
        case 'k':
          expanded += app.file;
          break;
        default:  // %d %D %n %N %v %m are deprecated; anything else is not a code
          break;
      }
    }
    if (!(expanded.isEmpty() && only_codes)) {
      command.append(expanded);
    }
  }
  // Every word was dropped, so there is no program to run.
  if (command.isEmpty()) {
    return std::nullopt;
  }
  if (!file_given) {
    // With no file code the file is appended as the last argument.
    command.append(file);
  }
  return command;
}

bool start_detached(const QString& program, const QStringList& arguments) {
  // Returns whether the process could be started; it is not waited for.
  return QProcess::startDetached(program, arguments);
}

// Adds a terminal only for entries with Terminal=true: $TERMINAL wins, otherwise the first of
// x-terminal-emulator and xterm found on PATH, giving "<terminal> -e <program> <arguments>".
std::optional<QStringList> launch_command(const DesktopApp& app, const QString& file) {
  std::optional<QStringList> command = expand_exec(app, file);
  if (!command || !app.terminal) {
    return command;
  }
  QString terminal = qEnvironmentVariable("TERMINAL");
  for (const QString& candidate :
       {QStringLiteral("x-terminal-emulator"), QStringLiteral("xterm")}) {
    if (terminal.isEmpty() && !QStandardPaths::findExecutable(candidate).isEmpty()) {
      terminal = candidate;
    }
  }
  // Without any terminal the program is started as it is, which beats not starting it.
  if (!terminal.isEmpty()) {
    command->prepend(QStringLiteral("-e"));
    command->prepend(terminal);
  }
  return command;
}

bool launch_application(const DesktopApp& app, const QString& file, const Launcher& launcher) {
  std::optional<QStringList> command = launch_command(app, file);
  if (!command) {
    return false;
  }
  // The first word is the program and the rest are its arguments; the command is never empty
  // because expand_exec returns nothing in that case.
  const QString program = command->takeFirst();
  return launcher(program, *command);
}

bool launch_program(const QString& program, const QString& file, const Launcher& launcher) {
  // An empty program fails without calling the launcher; otherwise the file is the only argument.
  return !program.isEmpty() && launcher(program, {file});
}

// The order of these calls fixes the order of levels_, most important first: config home, config
// dirs, data home, data dirs. An empty locale means the system's, such as "de_DE".
DesktopApplications::DesktopApplications(const XdgDirs& dirs, const QString& locale)
    : locale_(locale.isEmpty() ? QLocale::system().name() : locale) {
  read_level(dirs.config_home, false, dirs.desktops);
  for (const QString& folder : dirs.config_dirs) {
    read_level(folder, false, dirs.desktops);
  }
  read_level(dirs.data_home, true, dirs.desktops);
  for (const QString& folder : dirs.data_dirs) {
    read_level(folder, true, dirs.desktops);
  }
}

DesktopApplications DesktopApplications::from_environment() {
  return DesktopApplications(XdgDirs::from_environment());
}

// Builds one Level for a folder; for data folders the list files are read from its applications
// subfolder. Desktop-specific lists come before the plain mimeapps.list in level.lists, and
// lookups consult them in that order.
void DesktopApplications::read_level(const QString& folder, bool applications,
                                     const QStringList& desktops) {
  if (folder.isEmpty()) {
    return;
  }
  const QString dir = applications ? folder + QStringLiteral("/applications") : folder;
  Level level;
  // The files of one desktop may only name defaults.
  for (const QString& desktop : desktops) {
    const KeyFileGroups groups =
        parse_key_file(read_whole(dir + QLatin1Char('/') + desktop + "-mimeapps.list"));
    level.lists.push_back({list_group(groups, kDefaultApplications), {}, {}});
  }
  const KeyFileGroups groups = parse_key_file(read_whole(dir + QStringLiteral("/mimeapps.list")));
  level.lists.push_back({list_group(groups, kDefaultApplications),
                         list_group(groups, kAddedAssociations),
                         list_group(groups, kRemovedAssociations)});

  if (applications) {
    level.has_applications = true;
    const KeyFileGroups cache = parse_key_file(read_whole(dir + QStringLiteral("/mimeinfo.cache")));
    // The cache's associations come first; ids from the desktop files' MimeType keys are appended
    // after them when missing.
    for (auto& [type, ids] : list_group(cache, kMimeCache)) {
      level.associations[type] = ids;
    }
    QStringList files;
    QDirIterator it(dir, {QStringLiteral("*.desktop")}, QDir::Files | QDir::Readable,
                    QDirIterator::Subdirectories);
    while (it.hasNext()) {
      files.append(it.next());
    }
    files.sort();  // the same order on every file system
    for (const QString& file : files) {
      const QString id = desktop_file_id(dir, file);
      // Every id found is recorded, even one hidden by an earlier folder, so associated can stop
      // later folders from associating it.
      level.ids.insert(id);
      if (installed_.count(id) != 0) {
        // Skipped before its MimeType is read, so this folder associates the id only through its
        // cache.
        continue;  // an earlier folder's entry of this id hides this one
      }
      std::optional<DesktopEntry> entry = parse_desktop_entry(read_whole(file), id, file, locale_);
      // A file without a [Desktop Entry] group is not installed, so a later folder's file of the
      // same id can still be.
      if (!entry) {
        continue;
      }
      // An entry that does not work is still stored so it hides later files of its id, but
      // usable() reports it false.
      const bool works = entry->type == QLatin1String("Application") && !entry->hidden &&
                         !entry->app.exec.isEmpty() &&
                         (entry->try_exec.isEmpty() || program_exists(entry->try_exec));
      for (const QString& type : entry->mime_types) {
        QStringList& ids = level.associations[type];
        if (!ids.contains(id)) {
          ids.append(id);
        }
      }
      installed_[id] = Installed{std::move(*entry), works};
    }
  }
  levels_.push_back(std::move(level));
}

// True only for an installed entry that passed the checks in read_level.
bool DesktopApplications::usable(const QString& id) const {
  const auto it = installed_.find(id);
  return it != installed_.end() && it->second.usable;
}

std::vector<QString> DesktopApplications::associated(const QString& type) const {
  const QStringList names = names_of(type);
  const auto for_names = [&names](const std::map<QString, QStringList>& lists) {
    QStringList ids;
    for (const QString& name : names) {
      const auto it = lists.find(name);
      if (it != lists.end()) {
        ids.append(it->second);
      }
    }
    return ids;
  };
  // Each folder adds what it associates except what a more important folder removed, and hides
  // its own desktop files from the folders after it.
  std::vector<QString> result;
  // Holds ids removed by lists already walked plus every desktop id of levels already walked; it
  // affects only lists and levels after it. For example, a removal in ~/.config/mimeapps.list
  // makes a system cache's association of that id be skipped.
  std::set<QString> removed;
  for (const Level& level : levels_) {
    for (const MimeAppsList& list : level.lists) {
      for (const QString& id : for_names(list.added)) {
        if (removed.count(id) == 0) {
          append_unique(result, id);
        }
      }
      for (const QString& id : for_names(list.removed)) {
        removed.insert(id);
      }
    }
    if (level.has_applications) {
      for (const QString& id : for_names(level.associations)) {
        if (removed.count(id) == 0) {
          append_unique(result, id);
        }
      }
      removed.insert(level.ids.begin(), level.ids.end());
    }
  }
  // Only usable ids are returned, so every id in the result is in installed_.
  std::erase_if(result, [this](const QString& id) { return !usable(id); });
  return result;
}

std::vector<DesktopApp> DesktopApplications::all() const {
  std::vector<DesktopApp> apps;
  // installed_ is walked in id order, and the stable sort by locale-aware name keeps that order
  // for equal names; NoDisplay entries are left out.
  for (const auto& [id, installed] : installed_) {
    if (installed.usable && !installed.entry.no_display) {
      apps.push_back(installed.entry.app);
    }
  }
  std::stable_sort(apps.begin(), apps.end(), [](const DesktopApp& a, const DesktopApp& b) {
    return QString::localeAwareCompare(a.name, b.name) < 0;
  });
  return apps;
}

std::vector<DesktopApp> DesktopApplications::for_type(const QString& mime) const {
  std::vector<QString> ids;
  // Ids for the type come first, then those of each ancestor nearest first; duplicates keep their
  // first place, and NoDisplay entries are left out of the result though associated keeps them.
  for (const QString& type : type_chain(mime)) {
    for (const QString& id : associated(type)) {
      append_unique(ids, id);
    }
  }
  std::vector<DesktopApp> apps;
  for (const QString& id : ids) {
    const Installed& installed = installed_.at(id);
    if (!installed.entry.no_display) {
      apps.push_back(installed.entry.app);
    }
  }
  return apps;
}

std::optional<DesktopApp> DesktopApplications::default_for(const QString& mime) const {
  // Looks at the exact type before its ancestors, and moves on to an ancestor only when the type
  // has no usable associated application at all.
  for (const QString& type : type_chain(mime)) {
    const std::vector<QString> candidates = associated(type);
    const QStringList names = names_of(type);
    for (const Level& level : levels_) {
      for (const MimeAppsList& list : level.lists) {
        for (const QString& name : names) {
          const auto it = list.defaults.find(name);
          if (it == list.defaults.end()) {
            continue;
          }
          for (const QString& id : it->second) {
            // A default counts only if it is among the usable associated ids, so a default naming
            // a missing, unusable or removed application is passed over for the next one.
            if (std::find(candidates.begin(), candidates.end(), id) != candidates.end()) {
              return installed_.at(id).entry.app;
            }
          }
        }
      }
    }
    if (!candidates.empty()) {
      // Without a usable default the first associated application is taken.
      return installed_.at(candidates.front()).entry.app;
    }
  }
  return std::nullopt;
}

// Returns any usable entry, including one marked NoDisplay.
std::optional<DesktopApp> DesktopApplications::find(const QString& id) const {
  if (!usable(id)) {
    return std::nullopt;
  }
  return installed_.at(id).entry.app;
}

}  // namespace tarvik
