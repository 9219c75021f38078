// Opening files with the desktop's programs: desktop entries, mimeinfo.cache and mimeapps.list
// read from a made-up XDG tree in a temporary folder, Exec lines turned into commands, and the
// Open With chooser and the shell launching through a recorder instead of starting programs.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <QApplication>
#include <QCheckBox>
#include <QDialogButtonBox>
#include <QFont>
#include <QLabel>
#include <QListWidget>
#include <QPushButton>
#include <QStandardPaths>
#include <QTest>
#include <QTimer>
#include <QUrl>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "support/recorders.h"
#include "support/temp_dir.h"
#include "ui/desktop_applications.h"
#include "ui/desktop_shell.h"
#include "ui/program_chooser.h"

namespace tarvik::testing {
namespace {

namespace fs = std::filesystem;

// Creates any missing parent folders, then replaces the file's contents. Binary mode writes the
// bytes unchanged, so the NUL and high bytes of the unknown blob in the chooser tests reach the
// disk as given.
void write_text(const fs::path& path, const std::string& text) {
  fs::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
}

// Turns a path into the QString form that DesktopApplications and XdgDirs report. The tests can
// then compare folders and entry files with plain equality.
QString q(const fs::path& path) {
  return QString::fromStdString(path.string());
}

// Sets environment variables for the life of the object, then puts the old values back.
class EnvironmentGuard {
 public:
  // Records the variable's value before the first change, so the destructor can put back what the
  // process had before this guard touched it.
  void set(const char* name, const std::string& value) {
    remember(name);
    ::setenv(name, value.c_str(), 1);
  }
  // Removing a variable is recorded the same way as setting it. The destructor then brings back a
  // value that existed before.
  void unset(const char* name) {
    remember(name);
    ::unsetenv(name);
  }
  // Each remembered variable is restored. One that did not exist before is unset again rather than
  // left set to an empty string.
  ~EnvironmentGuard() {
    for (const auto& [name, value] : saved_) {
      if (value) {
        ::setenv(name.c_str(), value->c_str(), 1);
      } else {
        ::unsetenv(name.c_str());
      }
    }
  }

 private:
  // Only the first change to a name is recorded. Setting the same variable twice still restores
  // the value from before the guard, not the one in between.
  void remember(const char* name) {
    if (saved_.count(name) == 0) {
      const char* value = std::getenv(name);
      // nullopt marks a variable that was absent, which is kept apart from one that was present
      // but empty.
      saved_[name] = value ? std::optional<std::string>(value) : std::nullopt;
    }
  }
  // Keyed by variable name. The value is the original value, or nullopt if the variable was unset.
  std::map<std::string, std::optional<std::string>> saved_;
};

// Builds a minimal Type=Application desktop entry. The more text is appended as given, so each
// extra key must end with its own newline.
std::string entry(const std::string& name, const std::string& exec, const std::string& more = "") {
  return "[Desktop Entry]\nType=Application\nName=" + name + "\nExec=" + exec + "\n" + more;
}

// The made-up desktop: a user's data folder, two system ones, a user's and a system config folder.
//   data_home/applications  editor.desktop (hides data1's), gone.desktop (Hidden: hides data1's)
//   data1/applications      editor, gone, unwanted, cached (typed only by mimeinfo.cache), quiet
//                           (NoDisplay), needs (TryExec missing), runs (TryExec present),
//                           link (not an application), kde/viewer.desktop (id kde-viewer.desktop)
//   data2/applications      added (typed only by an Added association), csrc; its mimeapps.list
//                           removes kde-viewer from text/plain, too late to matter
//   config_home             adds added, removes unwanted; defaults missing;unwanted;runs;
//                           test-mimeapps.list makes quiet the default for the "test" desktop
//   config_dir              adds gone; makes editor (not associated) the default for image/png
class DesktopTree : public ::testing::Test {
 protected:
  // Only files under the temporary folder are written, and dirs points straight at them. The
  // process environment is left alone, so these tests do not depend on the machine's XDG
  // variables.
  void SetUp() override {
    const fs::path home_apps = dir / "data_home/applications";
    write_text(home_apps / "editor.desktop",
               entry("Home Editor", "home-editor %F", "MimeType=text/plain;\nName[de]=Heim\n"));
    write_text(home_apps / "gone.desktop", entry("Gone", "gone", "Hidden=true\n"));

    const fs::path apps1 = dir / "data1/applications";
    write_text(apps1 / "editor.desktop",
               entry("System Editor", "sys-editor %f", "MimeType=text/plain;image/png;\n"));
    write_text(apps1 / "gone.desktop", entry("Gone", "gone %f", "MimeType=text/plain;\n"));
    write_text(apps1 / "unwanted.desktop", entry("Unwanted", "unwanted", "MimeType=text/plain;\n"));
    // Has no MimeType key, so text/plain reaches it only through data1's mimeinfo.cache.
    write_text(apps1 / "cached.desktop", entry("Cached", "cached %f"));
    write_text(apps1 / "quiet.desktop",
               entry("Quiet", "quiet %f", "MimeType=text/plain;\nNoDisplay=true\n"));
    // The TryExec path does not exist, so this entry is dropped. runs.desktop below names /bin/sh,
    // which exists, so Runs stays.
    write_text(apps1 / "needs.desktop",
               entry("Needs", "needs %f",
                     "MimeType=text/plain;\nTryExec=/nonexistent/tarvik-no-such-program\n"));
    write_text(apps1 / "runs.desktop",
               entry("Runs", "runs-prog %f", "MimeType=text/plain;\nTryExec=/bin/sh\n"));
    write_text(apps1 / "link.desktop",
               "[Desktop Entry]\nType=Link\nName=Link\nURL=https://example.org/\n"
               "MimeType=text/plain;\n");
    // Being in the kde subfolder gives this entry the id kde-viewer.desktop. That id is the one
    // data2's mimeapps.list names.
    write_text(
        apps1 / "kde/viewer.desktop",
        entry("Viewer", "viewer --open %u", "MimeType=image/png;text/plain;\nIcon=viewer\n"));
    // The cache lists four ids in order. The for_type test expects only Cached to survive from it:
    // unwanted is removed by config_home, and gone and editor resolve to data_home's entries.
    write_text(apps1 / "mimeinfo.cache",
               "[MIME Cache]\ntext/plain=cached.desktop;unwanted.desktop;gone.desktop;"
               "editor.desktop;\n");

    const fs::path apps2 = dir / "data2/applications";
    write_text(apps2 / "added.desktop", entry("Added", "added"));
    write_text(apps2 / "csrc.desktop",
               entry("Source Editor", "csrc %f", "MimeType=text/x-csrc;\n"));
    write_text(apps2 / "mimeapps.list", "[Removed Associations]\ntext/plain=kde-viewer.desktop;\n");

    // The default list is tried in order. missing.desktop is not installed and unwanted.desktop is
    // removed from text/plain, so Runs is the expected default.
    write_text(
        dir / "config_home/mimeapps.list",
        "# the user's choices\n"
        "[Added Associations]\ntext/plain=added.desktop;\n\n"
        "[Removed Associations]\ntext/plain=unwanted.desktop;\n\n"
        "[Default Applications]\ntext/plain=missing.desktop;unwanted.desktop;runs.desktop;\n");
    // Read only when the desktops list contains "test". The value has no trailing semicolon, so a
    // single-item list must still parse.
    write_text(dir / "config_home/test-mimeapps.list",
               "[Default Applications]\ntext/plain=quiet.desktop\n");
    write_text(dir / "config_dir/mimeapps.list",
               "[Added Associations]\ntext/plain=gone.desktop;\n"
               "[Default Applications]\nimage/png=editor.desktop;\n");

    // These values are what XdgDirs::from_environment must reproduce once
    // point_environment_at_tree has set the variables.
    dirs.data_home = q(dir / "data_home");
    dirs.data_dirs = {q(dir / "data1"), q(dir / "data2")};
    dirs.config_home = q(dir / "config_home");
    dirs.config_dirs = {q(dir / "config_dir")};
  }

  // Keeps the order that DesktopApplications returned, because the tests check order as well as
  // membership.
  static QStringList names(const std::vector<DesktopApp>& apps) {
    QStringList list;
    for (const DesktopApp& app : apps) {
      list.append(app.name);
    }
    return list;
  }

  // Sets the XDG variables to the made-up tree, with no current desktop. Qt's MIME database is
  // read from the same data folders, so the tree is given the system's.
  void point_environment_at_tree(EnvironmentGuard& environment) const {
    // Looked up before any XDG variable is changed, so this still finds the real system mime
    // folder. After the change the search would only see the made-up tree.
    const QString mime =
        QStandardPaths::locate(QStandardPaths::GenericDataLocation, QStringLiteral("mime"),
                               QStandardPaths::LocateDirectory);
    // The exists check lets the link be made once per tree. If no system mime folder is found,
    // nothing is linked.
    if (!mime.isEmpty() && !fs::exists(dir / "data2/mime")) {
      fs::create_directory_symlink(mime.toStdString(), dir / "data2/mime");
    }
    environment.set("XDG_DATA_HOME", (dir / "data_home").string());
    environment.set("XDG_DATA_DIRS", (dir / "data1").string() + ":" + (dir / "data2").string());
    environment.set("XDG_CONFIG_HOME", (dir / "config_home").string());
    environment.set("XDG_CONFIG_DIRS", (dir / "config_dir").string());
    // Unset so that no desktop-specific mimeapps list from the real session applies. One test sets
    // it afterwards on purpose.
    environment.unset("XDG_CURRENT_DESKTOP");
  }

  // Holds the whole made-up tree for the test's lifetime.
  TempDir dir;
  // The tree's folders, passed directly to DesktopApplications in most tests.
  XdgDirs dirs;
};

// all() lists the usable, displayable entries by name, A to Z. Quiet, Gone, Needs and Link are
// absent for NoDisplay, Hidden, a missing TryExec and Type=Link respectively.
TEST_F(DesktopTree, EarlierFoldersWinAndEntriesThatCannotRunAreLeftOut) {
  const DesktopApplications apps(dirs, QStringLiteral("en_US"));
  EXPECT_EQ(names(apps.all()), (QStringList{"Added", "Cached", "Home Editor", "Runs",
                                            "Source Editor", "Unwanted", "Viewer"}));
  const std::optional<DesktopApp> editor = apps.find(QStringLiteral("editor.desktop"));
  ASSERT_TRUE(editor);
  EXPECT_EQ(editor->name, "Home Editor");
  EXPECT_EQ(editor->exec, "home-editor %F");
  EXPECT_EQ(editor->file, q(dir / "data_home/applications/editor.desktop"));
  const std::optional<DesktopApp> viewer = apps.find(QStringLiteral("kde-viewer.desktop"));
  ASSERT_TRUE(viewer) << "an entry in a subfolder has the folder in its id";
  EXPECT_EQ(viewer->icon, "viewer");
  EXPECT_TRUE(apps.find(QStringLiteral("quiet.desktop"))) << "NoDisplay is not listed, but usable";
  for (const char* id : {"gone.desktop", "needs.desktop", "link.desktop", "missing.desktop"}) {
    EXPECT_FALSE(apps.find(QString::fromLatin1(id))) << id;
  }
  // de_AT has no Name[de_AT], so the lookup falls back to the language-only Name[de] and gives
  // Heim.
  EXPECT_EQ(DesktopApplications(dirs, QStringLiteral("de_AT")).find("editor.desktop")->name,
            "Heim");
}

TEST_F(DesktopTree, AssociationsFollowAddedRemovedAndTheCacheInFolderOrder) {
  // Built without a locale, so the unlocalized Name keys are expected.
  const DesktopApplications apps(dirs);
  // added: config_home's Added; gone: config_dir's Added, but Hidden; Home Editor: data_home;
  // then data1's cache (unwanted removed; gone and editor hidden by data_home) and its entries.
  EXPECT_EQ(names(apps.for_type(QStringLiteral("text/plain"))),
            (QStringList{"Added", "Home Editor", "Cached", "Viewer", "Runs"}));
  // data1's editor is hidden by data_home's, which does not open PNG images.
  EXPECT_EQ(names(apps.for_type(QStringLiteral("image/png"))), (QStringList{"Viewer"}));
  // A type nothing claims gives an empty list rather than falling back to every program.
  EXPECT_TRUE(apps.for_type(QStringLiteral("application/x-tarvik-nothing")).empty());
  // A C source is text: its own programs first, then text/plain's.
  EXPECT_EQ(names(apps.for_type(QStringLiteral("text/x-csrc"))),
            (QStringList{"Source Editor", "Added", "Home Editor", "Cached", "Viewer", "Runs"}));
}

// The default comes from the Default Applications lists, but an entry there counts only if it is
// installed, usable and still associated with the type.
TEST_F(DesktopTree, TheDefaultIsTheFirstUsableAssociatedOneOfTheListsInOrder) {
  // Returns the default's name, or "(none)" when default_for gives nothing, so every case compares
  // as a string.
  const auto default_name = [](const DesktopApplications& apps, const char* type) {
    const std::optional<DesktopApp> app = apps.default_for(QString::fromLatin1(type));
    return app ? app->name : QStringLiteral("(none)");
  };
  const DesktopApplications apps(dirs);
  // missing.desktop is not installed and unwanted.desktop is no longer associated.
  EXPECT_EQ(default_name(apps, "text/plain"), "Runs");
  // The default named for PNG is not associated with it: the most preferred one is used.
  EXPECT_EQ(default_name(apps, "image/png"), "Viewer");
  EXPECT_EQ(default_name(apps, "text/x-csrc"), "Source Editor");
  EXPECT_EQ(default_name(apps, "application/x-tarvik-nothing"), "(none)");

  // The current desktop's own list comes first; a NoDisplay program may be the default.
  XdgDirs on_test = dirs;
  // Desktop names are lowercase here. The lookup reads config_home/test-mimeapps.list ahead of
  // mimeapps.list.
  on_test.desktops = {QStringLiteral("test")};
  EXPECT_EQ(default_name(DesktopApplications(on_test), "text/plain"), "Quiet");

  // Without the user's lists, the system's most preferred association.
  XdgDirs system_only = dirs;
  // With both config folders cleared, only data2's mimeapps.list remains, and it has no defaults.
  // The first of the remaining associations, Home Editor, is expected.
  system_only.config_home.clear();
  system_only.config_dirs.clear();
  EXPECT_EQ(default_name(DesktopApplications(system_only), "text/plain"), "Home Editor");
}

TEST_F(DesktopTree, TheEnvironmentNamesTheFoldersAndItsDefaultsApply) {
  {
    EnvironmentGuard environment;
    point_environment_at_tree(environment);
    // The colon-separated value is expected to become two lowercase names, "other" then "test".
    // That is why Quiet wins as the default.
    environment.set("XDG_CURRENT_DESKTOP", "Other:TEST");
    const XdgDirs read = XdgDirs::from_environment();
    EXPECT_EQ(read.data_home, dirs.data_home);
    EXPECT_EQ(read.data_dirs, dirs.data_dirs);
    EXPECT_EQ(read.config_home, dirs.config_home);
    EXPECT_EQ(read.config_dirs, dirs.config_dirs);
    EXPECT_EQ(read.desktops, (QStringList{"other", "test"}));
    EXPECT_EQ(DesktopApplications::from_environment().default_for("text/plain")->name, "Quiet");
  }
  EnvironmentGuard environment;
  environment.set("HOME", (dir / "home").string());
  // A relative XDG_DATA_HOME is expected to be ignored in favour of HOME/.local/share.
  environment.set("XDG_DATA_HOME", "relative/is/ignored");
  for (const char* name : {"XDG_DATA_DIRS", "XDG_CONFIG_HOME", "XDG_CONFIG_DIRS"}) {
    environment.unset(name);
  }
  const XdgDirs defaults = XdgDirs::from_environment();
  EXPECT_EQ(defaults.data_home, q(dir / "home/.local/share"));
  EXPECT_EQ(defaults.data_dirs, (QStringList{"/usr/local/share", "/usr/share"}));
  EXPECT_EQ(defaults.config_home, q(dir / "home/.config"));
  EXPECT_EQ(defaults.config_dirs, (QStringList{"/etc/xdg"}));
}

TEST(DesktopEntryParsing, ValuesListsIdsAndLocalizedNames) {
  EXPECT_EQ(unescape_value(R"(a\sb\tc\nd\re\\f\qg)"), "a b\tc\nd\re\\f\\qg");
  // Semicolons split the list and \; keeps a literal one. The empty item between ;; and the
  // trailing semicolon produce no entries, and escapes inside items are decoded.
  EXPECT_EQ(split_list_value(R"(a.desktop;b\;c.desktop;;d\sx;)"),
            (QStringList{"a.desktop", "b;c.desktop", "d x"}));
  // The id is the path below the applications folder with slashes turned into dashes:
  // a/b/c.desktop becomes a-b-c.desktop.
  EXPECT_EQ(desktop_file_id("/usr/share/applications", "/usr/share/applications/a/b/c.desktop"),
            "a-b-c.desktop");

  // Lines before any group are ignored. Spaces around key and value are trimmed, and only the
  // first = splits. A repeated key keeps its last value, and a repeated group merges into the
  // first, hence two groups.
  const KeyFileGroups groups = parse_key_file(
      "# comment\nStray=ignored\n[One]\n key = value with = sign \n\n[Two]\nk=1\nk=2\n"
      "[One]\nmore=yes\n");
  EXPECT_EQ(groups.at("One").at("key"), "value with = sign");
  EXPECT_EQ(groups.at("One").at("more"), "yes");
  EXPECT_EQ(groups.at("Two").at("k"), "2");
  EXPECT_EQ(groups.size(), 2u);

  // The action group comes first. The parser must take Name only from the Desktop Entry group, not
  // the first Name it meets.
  const QByteArray contents =
      "[Desktop Action new]\nName=Not this\n"
      "[Desktop Entry]\nType=Application\nName=Files\nName[fr]=Fichiers\nName[fr_CA]=Dossiers\n"
      "Exec=prog \"a\\\\\\\\b\" %f\nIcon=/opt/icon.png\nTerminal=true\nNoDisplay=false\n"
      "MimeType=text/plain;inode/directory;\n";
  const struct {
    const char* locale;
    const char* name;
  } names[] = {{"fr_CA", "Dossiers"}, {"fr_FR", "Fichiers"}, {"de_DE", "Files"}, {"", "Files"}};
  for (const auto& [locale, name] : names) {
    const std::optional<DesktopEntry> parsed =
        parse_desktop_entry(contents, "files.desktop", "/x/files.desktop", locale);
    ASSERT_TRUE(parsed);
    EXPECT_EQ(parsed->app.name, name) << locale;
  }
  const DesktopEntry parsed = *parse_desktop_entry(contents, "files.desktop", "/x/f.desktop", "");
  EXPECT_EQ(parsed.app.id, "files.desktop");
  EXPECT_EQ(parsed.app.icon, "/opt/icon.png");
  EXPECT_TRUE(parsed.app.terminal);
  EXPECT_FALSE(parsed.no_display);
  EXPECT_EQ(parsed.mime_types, (QStringList{"text/plain", "inode/directory"}));
  // Four backslashes in the file are one in the argument: the string escape, then the quoting.
  EXPECT_EQ(parsed.app.exec, R"(prog "a\\b" %f)");
  EXPECT_EQ(expand_exec(parsed.app, "/f"), (QStringList{"prog", R"(a\b)", "/f"}));
  // Without a Desktop Entry group there is no entry at all.
  EXPECT_FALSE(parse_desktop_entry("[Other]\nName=x\n", "x.desktop", "", ""));
}

TEST(ExecExpansion, QuotingEscapesAndFieldCodes) {
  const QString file = QStringLiteral("/tmp/my file%.txt");
  // The file as a URL: the space becomes %20 and the literal percent becomes %25.
  const QString url = QStringLiteral("file:///tmp/my%20file%25.txt");
  // A command of nullopt means expand_exec is expected to refuse the Exec line. The icon defaults
  // to a name so that %i has something to expand.
  struct Case {
    const char* exec;
    std::optional<QStringList> command;
    const char* icon = "myicon";
  };
  // %F and %U expand to the one file passed. An Exec with no file code gets the file appended at
  // the end. %i disappears when the icon is empty. %% gives a literal percent. Deprecated and
  // unknown codes are dropped. A quoted string directly followed by %f forms one argument. An
  // unterminated quote or an empty or blank Exec gives no command.
  const Case cases[] = {
      {"prog %f", QStringList{"prog", file}},
      {"prog %F --flag", QStringList{"prog", file, "--flag"}},
      {"prog %u", QStringList{"prog", url}},
      {"prog %U", QStringList{"prog", url}},
      {"prog --file=%f", QStringList{"prog", "--file=" + file}},
      {"prog", QStringList{"prog", file}},  // no file code: the file goes last
      {"prog  --new-window ", QStringList{"prog", "--new-window", file}},
      {R"("/opt/my app/bin" --name=%c %f)", QStringList{"/opt/my app/bin", "--name=My App", file}},
      {"prog %i %f", QStringList{"prog", "--icon", "myicon", file}},
      {"prog %i %f", QStringList{"prog", file}, ""},
      {"prog %k 100%% %%f %f", QStringList{"prog", "/apps/x.desktop", "100%", "%f", file}},
      {"prog %d %D %n %N %v %m %f", QStringList{"prog", file}},
      {"prog %z%f", QStringList{"prog", file}},
      {R"(prog "a \"quoted\" \$HOME \`x\` \\ end" %f)",
       QStringList{"prog", R"(a "quoted" $HOME `x` \ end)", file}},
      {R"(prog "" %f)", QStringList{"prog", "", file}},
      {R"(prog "two words"%f)", QStringList{"prog", "two words" + file}},
      {R"(prog a\ b %f)", QStringList{"prog", "a b", file}},
      {R"(prog "unterminated %f)", std::nullopt},
      {"", std::nullopt},
      {"   ", std::nullopt},
  };
  for (const Case& c : cases) {
    // A fresh app for each case, so only exec and icon change between cases.
    DesktopApp app;
    app.id = QStringLiteral("x.desktop");
    app.name = QStringLiteral("My App");
    app.icon = QString::fromLatin1(c.icon);
    app.file = QStringLiteral("/apps/x.desktop");
    app.exec = QString::fromLatin1(c.exec);
    EXPECT_EQ(expand_exec(app, file), c.command) << c.exec;
  }
}

TEST(ExecExpansion, ATerminalProgramRunsInTheTerminalAndLaunchingGoesThroughTheLauncher) {
  EnvironmentGuard environment;
  environment.set("TERMINAL", "my-term");
  DesktopApp app;
  app.exec = QStringLiteral("top %f");
  app.terminal = true;
  // With terminal set, the command is wrapped as TERMINAL -e followed by the expanded Exec line.
  EXPECT_EQ(launch_command(app, "/f"), (QStringList{"my-term", "-e", "top", "/f"}));
  app.terminal = false;
  EXPECT_EQ(launch_command(app, "/f"), (QStringList{"top", "/f"}));

  std::vector<std::pair<QString, QStringList>> started;
  // Captured by reference, so switching it to false changes what later launches report.
  bool result = true;
  const Launcher record = [&](const QString& program, const QStringList& arguments) {
    started.emplace_back(program, arguments);
    return result;
  };
  // The launcher's return value is passed back as the launch result.
  EXPECT_TRUE(launch_application(app, "/f", record));
  EXPECT_TRUE(launch_program("/usr/bin/less", "/f", record));
  result = false;
  EXPECT_FALSE(launch_program("/usr/bin/less", "/g", record));
  app.exec = QStringLiteral("\"open");
  EXPECT_FALSE(launch_application(app, "/f", record)) << "a broken Exec starts nothing";
  EXPECT_FALSE(launch_program("", "/f", record));
  // Only three calls reach the launcher. The broken Exec and the empty program fail before
  // anything is started.
  ASSERT_EQ(started.size(), 3u);
  EXPECT_EQ(started[0], (std::pair<QString, QStringList>{"top", {"/f"}}));
  EXPECT_EQ(started[1], (std::pair<QString, QStringList>{"/usr/bin/less", {"/f"}}));
  EXPECT_EQ(started[2], (std::pair<QString, QStringList>{"/usr/bin/less", {"/g"}}));
}

// The chooser over the made-up tree, on a text file, launching into a record.
class ChooserTest : public DesktopTree {
 protected:
  // The blob has an unknown extension and binary content, which is expected to give
  // application/octet-stream. my-viewer is executable and not-a-program is not, for the Browse
  // test.
  void SetUp() override {
    DesktopTree::SetUp();
    write_text(dir / "files/readme.txt", "Hello, this is plain text.\n");
    text_file = q(dir / "files/readme.txt");
    write_text(dir / "files/blob.tarvikunknown", std::string("\x00\x01\x02\xff\xfe", 5));
    write_text(dir / "bin/my-viewer", "#!/bin/sh\nexit 0\n");
    ::chmod((dir / "bin/my-viewer").c_str(), 0755);
    write_text(dir / "bin/not-a-program", "data\n");
    ::chmod((dir / "bin/not-a-program").c_str(), 0644);
  }

  // The dialog reads the made-up tree through dirs, not the environment. Launches are recorded and
  // answered with launch_result, which is read at click time. Waiting for the window to be exposed
  // lets the simulated clicks reach it.
  std::unique_ptr<ProgramChooserDialog> chooser(const QString& file) {
    auto dialog = std::make_unique<ProgramChooserDialog>(file, DesktopApplications(dirs));
    dialog->set_launcher([this](const QString& program, const QStringList& arguments) {
      started.emplace_back(program, arguments);
      return launch_result;
    });
    dialog->set_messages(&messages);
    dialog->show();
    EXPECT_TRUE(QTest::qWaitForWindowExposed(dialog.get()));
    return dialog;
  }

  // Assumes the dialog has exactly one button box.
  static QPushButton* ok_of(QDialog& dialog) {
    return dialog.findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Ok);
  }

  QString text_file;
  std::vector<std::pair<QString, QStringList>> started;
  bool launch_result = true;
  RecordingMessages messages;
};

TEST_F(ChooserTest, ListsTheTextFilesProgramsDefaultFirstAndLaunchesTheChosenOne) {
  auto dialog = chooser(text_file);
  EXPECT_EQ(dialog->windowTitle(), "Open With");
  EXPECT_EQ(dialog->mime_type(), "text/plain");
  EXPECT_EQ(dialog->findChild<QLabel*>("fileName")->text(), "readme.txt");
  auto* list = dialog->findChild<QListWidget*>("programs");
  // The default, Runs, moves to the top. The other associated programs keep the for_type order.
  EXPECT_EQ(dialog->listed_names(),
            (QStringList{"Runs", "Added", "Home Editor", "Cached", "Viewer"}));
  EXPECT_TRUE(list->item(0)->font().bold()) << "the default is marked";
  EXPECT_FALSE(list->item(1)->font().bold());
  EXPECT_EQ(list->currentRow(), 0);

  // Every program: the others follow, and the selection stays.
  ASSERT_TRUE(dialog->select_name("Viewer"));
  // Show all appends the unassociated programs alphabetically after the associated ones.
  dialog->findChild<QCheckBox*>("showAll")->click();
  EXPECT_EQ(dialog->listed_names(), (QStringList{"Runs", "Added", "Home Editor", "Cached", "Viewer",
                                                 "Source Editor", "Unwanted"}));
  EXPECT_EQ(list->currentItem()->text(), "Viewer");
  dialog->findChild<QCheckBox*>("showAll")->click();
  // Unchecking goes back to the five associated programs.
  EXPECT_EQ(dialog->listed_names().size(), 5);

  ASSERT_TRUE(dialog->select_name("Home Editor"));
  QTest::mouseClick(ok_of(*dialog), Qt::LeftButton);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].first, "home-editor");
  // Home Editor's Exec is "home-editor %F", so the only argument is the file path.
  EXPECT_EQ(started[0].second, QStringList{text_file});
  EXPECT_FALSE(dialog->isVisible());
  // A successful launch closes the dialog as accepted.
  EXPECT_EQ(dialog->result(), QDialog::Accepted);
}

TEST_F(ChooserTest, CancelStartsNothingAndAFailedStartIsReportedWithTheDialogKept) {
  auto dialog = chooser(text_file);
  dialog->findChild<QDialogButtonBox*>()->button(QDialogButtonBox::Cancel)->click();
  EXPECT_TRUE(started.empty());
  EXPECT_EQ(dialog->result(), QDialog::Rejected);

  auto again = chooser(text_file);
  launch_result = false;
  ASSERT_TRUE(again->select_name("Viewer"));
  QTest::mouseClick(ok_of(*again), Qt::LeftButton);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].first, "viewer");
  // Viewer's Exec uses %u, so the argument is the fully encoded file URL rather than the path.
  EXPECT_EQ(started[0].second,
            (QStringList{"--open", QUrl::fromLocalFile(text_file).toString(QUrl::FullyEncoded)}));
  ASSERT_EQ(messages.shown.size(), 1u);
  EXPECT_EQ(messages.shown[0].kind, MessageKind::Error);
  EXPECT_EQ(messages.shown[0].text, "The program could not be started: Viewer.");
  // A failed launch shows an error and leaves the dialog open, so another program can be tried.
  EXPECT_TRUE(again->isVisible());
}

TEST_F(ChooserTest, BrowseAddsTheChosenProgramAndOkOpensTheFileWithIt) {
  auto dialog = chooser(text_file);
  // Each Browse press takes the next pick: first a file that is not executable, then an empty
  // string for a cancelled picker, then an executable.
  std::vector<QString> picks = {q(dir / "bin/not-a-program"), QString(), q(dir / "bin/my-viewer")};
  int asked = 0;
  dialog->set_program_picker([&](QWidget* parent) {
    EXPECT_EQ(parent, dialog.get());
    return picks[static_cast<std::size_t>(asked++)];
  });
  auto* browse = dialog->findChild<QPushButton*>("browse");

  QTest::mouseClick(browse, Qt::LeftButton);  // a file that is no program
  ASSERT_EQ(messages.shown.size(), 1u);
  // The error names the rejected file.
  EXPECT_NE(messages.shown[0].text.find("not-a-program"), std::string::npos);
  QTest::mouseClick(browse, Qt::LeftButton);  // cancelled
  // A cancelled pick adds nothing to the list.
  EXPECT_EQ(dialog->listed_names().size(), 5);
  QTest::mouseClick(browse, Qt::LeftButton);
  EXPECT_EQ(asked, 3);
  // The browsed program is listed under its file name, first and selected.
  EXPECT_EQ(dialog->listed_names().front(), "my-viewer");
  EXPECT_EQ(dialog->findChild<QListWidget*>("programs")->currentRow(), 0);
  // The browsed program stays listed when the list is refilled.
  dialog->findChild<QCheckBox*>("showAll")->click();
  EXPECT_EQ(dialog->listed_names().front(), "my-viewer");

  QTest::mouseClick(ok_of(*dialog), Qt::LeftButton);
  ASSERT_EQ(started.size(), 1u);
  // A browsed program is started by its full path, with the file as its only argument.
  EXPECT_EQ(started[0].first, q(dir / "bin/my-viewer"));
  EXPECT_EQ(started[0].second, QStringList{text_file});
}

TEST_F(ChooserTest, AFileOfATypeWithNoProgramsShowsEveryProgram) {
  auto dialog = chooser(q(dir / "files/blob.tarvikunknown"));
  // No program claims octet-stream, so Show all starts checked. The list then matches all(): every
  // displayable program, A to Z.
  EXPECT_EQ(dialog->mime_type(), "application/octet-stream");
  EXPECT_TRUE(dialog->findChild<QCheckBox*>("showAll")->isChecked());
  EXPECT_EQ(dialog->listed_names(), (QStringList{"Added", "Cached", "Home Editor", "Runs",
                                                 "Source Editor", "Unwanted", "Viewer"}));
}

TEST_F(ChooserTest, TheShellOpensWithTheDefaultOrAsksWhenThereIsNone) {
  EnvironmentGuard environment;
  // DesktopShell finds programs through the environment, so it must point at the made-up tree
  // first.
  point_environment_at_tree(environment);
  DesktopShell shell([this](const QString& program, const QStringList& arguments) {
    started.emplace_back(program, arguments);
    return true;
  });
  shell.set_messages(&messages);

  EXPECT_TRUE(shell.open_file(text_file.toStdString()));
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0], (std::pair<QString, QStringList>{"runs-prog", {text_file}}));
  // The blob has no default program, so open_file reports failure and starts nothing.
  EXPECT_FALSE(shell.open_file((dir / "files/blob.tarvikunknown").string()));
  EXPECT_EQ(started.size(), 1u);

  // Open With: the chooser comes up modal; the user picks Cached and presses OK.
  QStringList listed;
  // open_file_with blocks in the chooser's modal loop. The zero-delay timer runs inside that loop,
  // finds the dialog, picks Cached and presses OK.
  QTimer::singleShot(0, [&] {
    auto* dialog = qobject_cast<ProgramChooserDialog*>(QApplication::activeModalWidget());
    if (dialog == nullptr) {
      ADD_FAILURE() << "no chooser";
      return;
    }
    listed = dialog->listed_names();
    dialog->select_name("Cached");
    ok_of(*dialog)->click();
  });
  shell.open_file_with(text_file.toStdString());
  EXPECT_EQ(listed.front(), "Runs");
  ASSERT_EQ(started.size(), 2u);
  // Cached's Exec is "cached %f", so it receives the path.
  EXPECT_EQ(started[1], (std::pair<QString, QStringList>{"cached", {text_file}}));
}

}  // namespace
}  // namespace tarvik::testing
