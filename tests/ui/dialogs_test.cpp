// The settings, file filters, drive information and properties dialogs on the offscreen platform,
// used through their controls as the user uses them; the last two over a real scanned volume.
#include <gtest/gtest.h>

#include <QApplication>
#include <QComboBox>
#include <QDialogButtonBox>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <memory>
#include <string>
#include <vector>

#include "recovery/drive_information.h"
#include "recovery/mount_and_scan.h"
#include "recovery/recovery_context.h"
#include "support/recorders.h"
#include "ui/drive_information_dialog.h"
#include "ui/file_filters_dialog.h"
#include "ui/properties_dialog.h"
#include "ui/settings_dialog.h"
#include "volumes/partition_table.h"
#include "wizard_images.h"

namespace tarvik {
namespace {

using testing::RecordingMessages;
using testing::WizardImages;

// Finds a child widget by type and object name. A missing one records a non-fatal failure naming
// it, and nullptr is returned.
template <typename T>
T* child(QWidget& parent, const char* name) {
  T* found = parent.findChild<T*>(QString::fromLatin1(name));
  EXPECT_NE(found, nullptr) << name;
  return found;
}

// ASSERT_ in a void helper returns only from the helper, so the calling test goes on after a
// missing button.
void press(QDialogButtonBox* buttons, QDialogButtonBox::StandardButton which) {
  ASSERT_NE(buttons, nullptr);
  ASSERT_NE(buttons->button(which), nullptr);
  buttons->button(which)->click();
}

// The flow image scanned in the given mode, as the wizard leaves it before the browse step.
struct ScannedFlow {
  // messages is declared first so it is constructed before context, which is given it.
  RecordingMessages messages;
  RecoveryContext context{messages};

  explicit ScannedFlow(ScanMode mode) {
    // An empty string from open means the image opened.
    EXPECT_EQ(context.disk.open(WizardImages::get().flow.string()), "");
    read_partition_table(context.disk, context.volumes);
    EXPECT_EQ(context.volumes.count(), 1u);
    // Scans the only volume found, at index 0; progress during the scan is discarded.
    context.session.volume_index = 0;
    context.session.scan_mode = mode;
    NoProgress quiet;
    EXPECT_EQ(mount_and_scan(context, quiet), Outcome::Ok);
  }

  // Lists the folder with inode parent and returns the row called name. Every type text is "File",
  // since the tests use only names, dates, times and record indices. When no row matches, a
  // failure is added and an empty row returned.
  EntryRow row(std::uint32_t parent, const std::string& name) const {
    for (EntryRow& row : list_folder(context.session, context.folder_tree, parent, nullptr,
                                     [](std::string_view) { return std::string("File"); })) {
      if (row.name == name) {
        return row;
      }
    }
    ADD_FAILURE() << "no row " << name;
    return {};
  }
};

// ---- Recovery Settings --------------------------------------------------------------------

struct SettingsControls {
  QComboBox* sectors;
  QComboBox* retries;
  QRadioButton* rename;
  QRadioButton* overwrite;
  QRadioButton* skip;
  QDialogButtonBox* buttons;
};

// Looks each control up by object name; the order follows SettingsControls' fields.
SettingsControls controls_of(RecoverySettingsDialog& dialog) {
  return {child<QComboBox>(dialog, "sectorsPerRead"),
          child<QComboBox>(dialog, "retryCount"),
          child<QRadioButton>(dialog, "renameDuplicates"),
          child<QRadioButton>(dialog, "overwriteDuplicates"),
          child<QRadioButton>(dialog, "skipDuplicates"),
          child<QDialogButtonBox>(dialog, "buttons")};
}

// The defaults are 60 sectors, 3 retries and renaming duplicates. Both combos are fixed lists:
// sectors run 1 to 100 and retries hold ten entries ending at 10.
TEST(SettingsDialog, OpensOnTheDefaults) {
  RecoverySettings settings;
  RecoverySettingsDialog dialog(settings);
  const SettingsControls c = controls_of(dialog);
  EXPECT_EQ(dialog.windowTitle(), "Recovery Settings");
  EXPECT_EQ(c.sectors->currentText(), "60");
  EXPECT_EQ(c.retries->currentText(), "3");
  EXPECT_TRUE(c.rename->isChecked());
  EXPECT_FALSE(c.overwrite->isChecked());
  EXPECT_FALSE(c.skip->isChecked());
  EXPECT_FALSE(c.sectors->isEditable());
  EXPECT_FALSE(c.retries->isEditable());
  ASSERT_EQ(c.sectors->count(), 100);
  EXPECT_EQ(c.sectors->itemText(0), "1");
  EXPECT_EQ(c.sectors->itemText(99), "100");
  ASSERT_EQ(c.retries->count(), 10);
  EXPECT_EQ(c.retries->itemText(9), "10");
  // This immediately invoked lambda gathers every group box title, so the check does not depend on
  // their order.
  const QStringList titles = [&] {
    QStringList texts;
    for (const QGroupBox* group : dialog.findChildren<QGroupBox*>()) {
      texts << group->title();
    }
    return texts;
  }();
  EXPECT_TRUE(titles.contains("Sectors to read in single attempt"));
  EXPECT_TRUE(titles.contains("Setting of duplicate file(s)"));
  EXPECT_TRUE(titles.contains("Setting for bad sectors"));
}

TEST(SettingsDialog, OpensOnWhatIsSetAndOkStoresAllThree) {
  // Values are picked by their list text, so the combos must hold them as text. {100, 10} and {1,
  // 1} test both ends of each list, and each case clicks a different radio button.
  const struct {
    std::uint16_t sectors;
    std::uint16_t retries;
    DuplicateMode mode;
    const char* button;
  } cases[] = {
      {100, 10, DuplicateMode::Overwrite, "overwriteDuplicates"},
      {1, 1, DuplicateMode::Skip, "skipDuplicates"},
      {37, 7, DuplicateMode::Rename, "renameDuplicates"},
  };
  for (const auto& c : cases) {
    RecoverySettings settings;
    RecoverySettingsDialog dialog(settings);
    SettingsControls controls = controls_of(dialog);
    controls.sectors->setCurrentIndex(controls.sectors->findText(QString::number(c.sectors)));
    controls.retries->setCurrentIndex(controls.retries->findText(QString::number(c.retries)));
    child<QRadioButton>(dialog, c.button)->click();
    press(controls.buttons, QDialogButtonBox::Ok);
    // Ok accepts the dialog and must write all three values into settings.
    EXPECT_EQ(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(settings.sectors_per_read, c.sectors);
    EXPECT_EQ(settings.retry_count, c.retries);
    EXPECT_EQ(settings.duplicate_mode, c.mode);

    // Opened again, the dialog shows what was stored.
    RecoverySettingsDialog again(settings);
    // Reassigning controls points them at the second dialog's widgets.
    controls = controls_of(again);
    EXPECT_EQ(controls.sectors->currentText(), QString::number(c.sectors));
    EXPECT_EQ(controls.retries->currentText(), QString::number(c.retries));
    EXPECT_TRUE(child<QRadioButton>(again, c.button)->isChecked());
  }
}

// All three controls are changed, then the dialog is left by Cancel or by Escape. Either way
// settings must keep their starting 12, 5 and Overwrite.
TEST(SettingsDialog, CancelAndEscKeepEverything) {
  for (const bool by_escape : {false, true}) {
    RecoverySettings settings;
    settings.sectors_per_read = 12;
    settings.retry_count = 5;
    settings.duplicate_mode = DuplicateMode::Overwrite;
    RecoverySettingsDialog dialog(settings);
    dialog.show();
    const SettingsControls c = controls_of(dialog);
    // Index 99 holds 100 and index 0 holds the first retry entry, both different from the starting
    // values.
    c.sectors->setCurrentIndex(99);
    c.retries->setCurrentIndex(0);
    c.skip->click();
    if (by_escape) {
      QTest::keyClick(&dialog, Qt::Key_Escape);
    } else {
      press(c.buttons, QDialogButtonBox::Cancel);
    }
    // Both ways leave the result Rejected and the dialog hidden.
    EXPECT_EQ(dialog.result(), QDialog::Rejected);
    EXPECT_FALSE(dialog.isVisible());
    EXPECT_EQ(settings.sectors_per_read, 12);
    EXPECT_EQ(settings.retry_count, 5);
    EXPECT_EQ(settings.duplicate_mode, DuplicateMode::Overwrite);
  }
}

// ---- File Filters -------------------------------------------------------------------------

class FiltersDialogTest : public ::testing::Test {
 protected:
  // Builds a fresh dialog over the fixture's filters and messages and looks up its controls. Tests
  // fill filters before calling it, since the list shows the table as it is when opened.
  void open() {
    dialog = std::make_unique<FileFiltersDialog>(filters, messages);
    edit = child<QLineEdit>(*dialog, "filterEdit");
    list = child<QListWidget>(*dialog, "filterList");
    add = child<QPushButton>(*dialog, "addButton");
    remove = child<QPushButton>(*dialog, "removeButton");
    close = child<QPushButton>(*dialog, "closeButton");
  }
  // Sets the text directly and clicks Add, so the default-button path is not used.
  void add_text(const QString& text) {
    edit->setText(text);
    add->click();
  }
  std::vector<std::string> listed() const {
    std::vector<std::string> texts;
    for (int row = 0; row < list->count(); ++row) {
      texts.push_back(list->item(row)->text().toStdString());
    }
    return texts;
  }
  // Every message the dialog shows must be Information; the texts come back in the order shown.
  std::vector<std::string> shown_texts() const {
    std::vector<std::string> texts;
    for (const auto& shown : messages.shown) {
      EXPECT_EQ(shown.kind, MessageKind::Information) << shown.text;
      texts.push_back(shown.text);
    }
    return texts;
  }

  // Fields are destroyed in reverse order, so dialog goes before messages and filters, which it
  // was given.
  FilterTable filters;
  RecordingMessages messages;
  std::unique_ptr<FileFiltersDialog> dialog;
  QLineEdit* edit = nullptr;
  QListWidget* list = nullptr;
  QPushButton* add = nullptr;
  QPushButton* remove = nullptr;
  QPushButton* close = nullptr;
};

using Texts = std::vector<std::string>;

TEST_F(FiltersDialogTest, OpensWithTheTableInSlotOrderAndTheEditFocused) {
  filters.add("*.txt");
  filters.add("*.doc");
  filters.add("report");
  open();
  EXPECT_EQ(dialog->windowTitle(), "File Filters");
  EXPECT_EQ(listed(), (Texts{"*.txt", "*.doc", "report"}));
  EXPECT_EQ(add->text(), "&Add");
  EXPECT_EQ(remove->text(), "&Remove");
  EXPECT_EQ(close->text(), "&Close");
  // Add is the default button, so Return in the edit adds the text.
  EXPECT_TRUE(add->isDefault());
  dialog->show();
  // Focus is checked only once the window is active, because only the active window holds a focus
  // widget.
  ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get()));
  EXPECT_EQ(QApplication::focusWidget(), edit);
}

// One refusal of each kind in turn: a blank, a text that is too long, a duplicate and a hundredth
// filter. The table starts empty, so "*.TXT" and f1 to f98 make 99 entries. An accepted add clears
// the edit, and a refused duplicate is left selected.
TEST_F(FiltersDialogTest, EachRefusalHasItsMessage) {
  open();
  add_text("");
  add_text("abcdefghijklmnopqrstuvwxyz");
  EXPECT_EQ(edit->selectedText(), "abcdefghijklmnopqrs");  // the 19 characters that fit
  add_text("*.TXT");
  EXPECT_EQ(edit->text(), "");
  add_text("*.TXT");
  EXPECT_EQ(edit->selectedText(), "*.TXT");
  for (int i = 1; i < 99; ++i) {
    add_text(QStringLiteral("f%1").arg(i));
  }
  ASSERT_EQ(list->count(), 99);
  add_text("one.more");
  EXPECT_EQ(list->count(), 99);
  EXPECT_EQ(edit->text(), "one.more");
  EXPECT_EQ(shown_texts(),
            (Texts{"      You can not add a blank entry.     ", "      Filter too long     ",
                   "      Filter already exists in the list     ",
                   "      You cannot add more Filters     "}));
}

// Twenty characters are refused and nineteen accepted; the refused text stays, with its first 19
// characters selected.
TEST_F(FiltersDialogTest, LengthLimitIsNineteen) {
  open();
  const QString nineteen(19, QLatin1Char('a'));
  const QString twenty(20, QLatin1Char('b'));
  add_text(twenty);
  EXPECT_EQ(list->count(), 0);
  EXPECT_EQ(edit->text(), twenty);  // left for the user to shorten
  EXPECT_EQ(edit->selectionStart(), 0);
  EXPECT_EQ(edit->selectedText().size(), 19);
  add_text(nineteen);
  EXPECT_EQ(listed(), (Texts{nineteen.toStdString()}));
  EXPECT_EQ(shown_texts(), (Texts{"      Filter too long     "}));
  // The edit takes no more than 299 characters.
  edit->setText(QString(400, QLatin1Char('c')));
  EXPECT_EQ(edit->text().size(), 299);
}

// Each new filter goes to the top, so the last one added shows first. "*.TXT" and "*.txt" both
// stay, so the duplicate check is case-sensitive.
TEST_F(FiltersDialogTest, NewFiltersGoOnTopAndTheSameTextInAnotherCaseIsAnother) {
  open();
  dialog->show();  // a default button acts only when it is shown
  add_text("*.TXT");
  add_text("*.txt");
  // keyClicks types into the edit, then Return triggers the default Add button.
  QTest::keyClicks(edit, "*.doc");
  QTest::keyClick(edit, Qt::Key_Return);  // Add is the default button
  EXPECT_EQ(listed(), (Texts{"*.doc", "*.txt", "*.TXT"}));
  EXPECT_TRUE(messages.shown.empty());
}

// Remove with no current row does nothing; with row 1 it takes "b" only.
TEST_F(FiltersDialogTest, RemoveTakesTheSelectedEntryOnly) {
  filters.add("a");
  filters.add("b");
  filters.add("c");
  open();
  remove->click();  // nothing selected
  EXPECT_EQ(listed(), (Texts{"a", "b", "c"}));
  list->setCurrentRow(1);
  remove->click();
  EXPECT_EQ(listed(), (Texts{"a", "c"}));
  EXPECT_EQ(filters.filter_count(), 3u);  // the table changes only when the dialog closes
}

// However the dialog closes, it counts as Accepted and writes the list back newest first. The list
// is new2 and new1 on top, old1 kept and old2 removed.
TEST_F(FiltersDialogTest, ClosingWritesTheListNewestFirstHoweverItCloses) {
  enum class Way { CloseButton, CloseBox, Escape };
  for (const Way way : {Way::CloseButton, Way::CloseBox, Way::Escape}) {
    // filters and messages are fixture members shared by every pass, so each pass clears them;
    // open() replaces the dialog.
    filters.clear();
    filters.add("old1");
    filters.add("old2");
    messages.shown.clear();
    open();
    dialog->show();
    add_text("new1");
    add_text("new2");
    list->setCurrentRow(list->count() - 1);  // old2
    remove->click();
    switch (way) {
      case Way::CloseButton:
        close->click();
        break;
      case Way::CloseBox:
        dialog->close();
        break;
      case Way::Escape:
        QTest::keyClick(dialog.get(), Qt::Key_Escape);
        break;
    }
    EXPECT_FALSE(dialog->isVisible());
    EXPECT_EQ(dialog->result(), QDialog::Accepted);
    const auto patterns = filters.patterns();
    EXPECT_EQ(Texts(patterns.begin(), patterns.end()), (Texts{"new2", "new1", "old1"}))
        << static_cast<int>(way);
  }
}

// Removing the only entry and closing leaves the table with no filters, instead of leaving it
// unchanged.
TEST_F(FiltersDialogTest, AnEmptiedListEmptiesTheTable) {
  filters.add("*.txt");
  open();
  list->setCurrentRow(0);
  remove->click();
  close->click();
  EXPECT_EQ(filters.filter_count(), 0u);
}

// ---- Drive Information --------------------------------------------------------------------

TEST(DriveInformationDialog, ShowsTheVolumeAndItsScanInBothModes) {
  // Both scan modes must show the same volume facts; only Recovery Type and the counts come from
  // the scan itself.
  for (const ScanMode mode : {ScanMode::Normal, ScanMode::Extensive}) {
    ScannedFlow flow(mode);
    const ScanSession& session = flow.context.session;
    // drive_information builds the values from the scanned context, and the dialog shows each one
    // in a label named for it.
    DriveInformationDialog dialog(drive_information(flow.context));
    EXPECT_EQ(dialog.windowTitle(), "Drive Information");
    const auto value = [&](const char* name) { return child<QLabel>(dialog, name)->text(); };
    EXPECT_EQ(value("volumeName"), "flow");
    EXPECT_EQ(value("volumeStart"), QString::number(WizardImages::kStart));
    EXPECT_EQ(value("volumeSize"), QString::number(WizardImages::kVolumeSectors));
    EXPECT_EQ(value("blockSize"), "2");  // 1 KiB blocks
    // The ext2 superblock sits 1024 bytes into the volume, two 512-byte sectors past its start.
    EXPECT_EQ(value("superBlockStart"), QString::number(WizardImages::kStart + 2));
    EXPECT_EQ(value("totalFiles"), QString::number(session.files().size()));
    EXPECT_EQ(value("totalFolders"), QString::number(session.directories().size()));
    // The exact counts are checked against the session above; this sets a floor, so an empty scan
    // cannot pass.
    EXPECT_GE(session.files().size(), 44u);
    EXPECT_EQ(value("recoveryType"), mode == ScanMode::Normal ? "Normal" : "Extensive");
    EXPECT_EQ(value("fileSystem"), "ext2");  // mke2fs's default type
    EXPECT_FALSE(value("features").contains("has_journal"));
    EXPECT_EQ(dialog.findChild<QLabel*>("state"), nullptr);  // mke2fs leaves it clean

    // Captions are the labels with no object name and some text, compared in the order
    // findChildren returns them.
    QStringList captions;
    for (const QLabel* label : dialog.findChildren<QLabel*>()) {
      if (label->objectName().isEmpty() && !label->text().isEmpty()) {
        captions << label->text();
      }
    }
    EXPECT_EQ(captions, (QStringList{"Volume Name", "Volume Start", "Volume Size", "Block Size",
                                     "Super Block Start", "Total Files", "Total Folders",
                                     "Recovery Type", "File System", "Features"}));
    dialog.show();
    press(child<QDialogButtonBox>(dialog, "buttons"), QDialogButtonBox::Ok);
    EXPECT_FALSE(dialog.isVisible());
  }
}

// ---- File/Folder Properties ---------------------------------------------------------------

TEST(PropertiesDialog, FileAndFoldersOfARealVolume) {
  const ScannedFlow flow(ScanMode::Normal);
  const ScanSession& session = flow.context.session;
  const FolderTree& tree = flow.context.folder_tree;
  // row().record indexes the session's directory list, which gives the folder inode used to list
  // its children.
  const std::uint32_t docs_inode = session.directories()[flow.row(kRootInode, "docs").record].inode;
  // Files show a size in KB and empty contains text. Folders show "Less than 1 MB" and a count of
  // files and folders.
  const struct {
    std::uint32_t parent;
    const char* name;
    const char* size;
    const char* contains;
  } cases[] = {
      {kRootInode, "readme.txt", "1 KB", ""},
      {docs_inode, "letter.txt", "1 KB", ""},
      {kRootInode, "docs", "Less than 1 MB", "2 File(s) and 2 Folder(s)"},
      {kRootInode, "many", "Less than 1 MB", "40 File(s) and 0 Folder(s)"},
  };
  for (const auto& c : cases) {
    const EntryRow row = flow.row(c.parent, c.name);
    PropertiesDialog dialog(session, tree, row);
    EXPECT_EQ(dialog.windowTitle(), "File/Folder Properties");
    EXPECT_EQ(child<QLabel>(dialog, "name")->text(), c.name);
    EXPECT_EQ(child<QLabel>(dialog, "size")->text(), c.size) << c.name;
    // The date and time labels must show exactly the texts the listing row holds, and the date
    // must not be empty.
    EXPECT_EQ(child<QLabel>(dialog, "creationDate")->text().toStdString(), row.date);
    EXPECT_EQ(child<QLabel>(dialog, "creationTime")->text().toStdString(), row.clock);
    EXPECT_FALSE(row.date.empty());
    EXPECT_EQ(child<QLabel>(dialog, "contains")->text(), c.contains) << c.name;
    dialog.show();
    press(child<QDialogButtonBox>(dialog, "buttons"), QDialogButtonBox::Ok);
    EXPECT_FALSE(dialog.isVisible());
  }
  // note.txt is 3000 bytes.
  const std::uint32_t deep = session.directories()[flow.row(docs_inode, "deep").record].inode;
  const std::uint32_t deeper = session.directories()[flow.row(deep, "deeper").record].inode;
  // 3000 bytes, about 2.9 KiB, must show as "3 KB".
  PropertiesDialog note(session, tree, flow.row(deeper, "note.txt"));
  EXPECT_EQ(child<QLabel>(note, "size")->text(), "3 KB");
}

// Built from plain properties instead of a scan. A 128-character name must show shorter but still
// end in "end.txt", with the whole name in its tool tip.
TEST(PropertiesDialog, ALongNameIsShortenedAndShownWholeInItsToolTip) {
  EntryProperties properties;
  properties.name = std::string(120, 'n') + "-end.txt";
  PropertiesDialog dialog(properties, false);
  const QLabel* name = child<QLabel>(dialog, "name");
  EXPECT_EQ(name->toolTip().toStdString(), properties.name);
  EXPECT_LT(name->text().size(), static_cast<qsizetype>(properties.name.size()));
  EXPECT_TRUE(name->text().endsWith("end.txt"));
}

}  // namespace
}  // namespace tarvik
