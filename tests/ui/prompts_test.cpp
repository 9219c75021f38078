// The wizard's message boxes, its scan-mode chooser and its pictures, on the offscreen platform:
// the boxes as built, and as the user answers them through the real exec() path.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QDialogButtonBox>
#include <QElapsedTimer>
#include <QImage>
#include <QLabel>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QStyle>
#include <QStyleOptionButton>
#include <QTest>
#include <QTimer>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "ui/icons.h"
#include "ui/qt_prompts.h"
#include "ui/scan_mode_dialog.h"

namespace tarvik {
namespace {

const QString kTitle = QStringLiteral("Velmora Tarvik Linux");

// A kind no engine message has; the boxes must still show it, plainly.
constexpr auto kUnknownKind = static_cast<MessageKind>(7);

// Runs `act` on the next modal window once it is up. Should `act` leave it open, the window is
// rejected a little later and the test fails, so a wrong answer cannot hang the run.
void when_modal(std::function<void(QWidget*)> act) {
  // The timer has no parent, so it outlives this call and deletes itself with deleteLater once it
  // finds a modal window or gives up. It ticks every 10 ms from inside the event loop of whatever
  // blocking call the test makes next. That is why a test calls when_modal before the call that
  // brings the window up.
  auto* poll = new QTimer;
  // The connected lambda holds a copy of this shared_ptr, so the clock started here lives as long
  // as the poll does.
  auto clock = std::make_shared<QElapsedTimer>();
  clock->start();
  QObject::connect(poll, &QTimer::timeout, [poll, clock, act] {
    QWidget* modal = QApplication::activeModalWidget();
    if (modal == nullptr) {
      // After 5000 ms with no modal window, the poll stops and records a failure rather than
      // polling forever.
      if (clock->elapsed() > 5000) {
        poll->stop();
        poll->deleteLater();
        ADD_FAILURE() << "no modal window came up";
      }
      return;
    }
    // The poll stops before act runs. A window that stays up across ticks would otherwise get act
    // again every 10 ms.
    poll->stop();
    poll->deleteLater();
    act(modal);
    // A QPointer turns null when the window is deleted, so the check 2000 ms later never touches a
    // widget that act's answer destroyed.
    QPointer<QWidget> guard(modal);
    QTimer::singleShot(2000, [guard] {
      if (guard && guard->isVisible()) {
        ADD_FAILURE() << "the modal window was left open";
        // Only a QDialog can be rejected here, and a QMessageBox is one. Any other modal widget
        // left open is reported but stays up.
        if (auto* dialog = qobject_cast<QDialog*>(guard.data())) {
          dialog->reject();
        }
      }
    });
  });
  poll->start(10);
}

// Returns the first button that has the role, in the order box.buttons() gives, or nullptr when
// none has it.
QAbstractButton* button_with_role(QMessageBox& box, QMessageBox::ButtonRole role) {
  for (QAbstractButton* button : box.buttons()) {
    if (box.buttonRole(button) == role) {
      return button;
    }
  }
  return nullptr;
}

// Sorting makes the comparison independent of the order the platform style lays the buttons out
// in. For example, a Yes/No box yields "&No", "&Yes" whichever button comes first on screen.
QStringList sorted_button_texts(const QMessageBox& box) {
  QStringList texts;
  for (const QAbstractButton* button : box.buttons()) {
    texts << button->text();
  }
  texts.sort();
  return texts;
}

// ---- the boxes as built ----

struct BoxCase {
  // Names the parameterised test in its output through the generator lambda and PrintTo.
  const char* name;
  MessageKind kind;
  // True asks for a Yes/No box; false asks for a box with one button.
  bool yes_no;
  // The icon the kind must map to. Kind 0 and kUnknownKind both expect NoIcon.
  QMessageBox::Icon icon;
  QStringList buttons;  // sorted
};

// gtest calls this to print a parameter. Printing only the name keeps the QStringList and the
// enums out of failure messages.
void PrintTo(const BoxCase& c, std::ostream* os) {
  *os << c.name;
}

class MessageBoxLook : public ::testing::TestWithParam<BoxCase> {};

TEST_P(MessageBoxLook, IconTitleTextAndButtonsFollowTheKind) {
  const BoxCase& c = GetParam();
  // make_message_box only builds the box and does not run it, so the test can read every property
  // without exec().
  const std::unique_ptr<QMessageBox> box =
      make_message_box(nullptr, c.kind, "Cannot open the disk.", c.yes_no);
  EXPECT_EQ(box->icon(), c.icon);
  EXPECT_EQ(box->windowTitle(), kTitle);
  EXPECT_EQ(box->text(), QStringLiteral("Cannot open the disk."));
  // Plain text means engine messages holding "<" or "&" show as typed rather than as markup.
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
  EXPECT_EQ(sorted_button_texts(*box), c.buttons);
  // Every case, one-button or Yes/No, must give the box an escape button so Esc always has
  // something to press.
  EXPECT_NE(box->escapeButton(), nullptr);
}

// Qt names its own standard OK button "OK"; the plain box writes "&Ok" as the engine asks.
INSTANTIATE_TEST_SUITE_P(
    Kinds, MessageBoxLook,
    ::testing::Values(
        BoxCase{"Information", MessageKind::Information, false, QMessageBox::Information, {"OK"}},
        BoxCase{"Error", MessageKind::Error, false, QMessageBox::Critical, {"OK"}},
        BoxCase{"Question", MessageKind::Question, false, QMessageBox::Question, {"OK"}},
        BoxCase{"Unknown", kUnknownKind, false, QMessageBox::NoIcon, {"&Ok"}},
        BoxCase{"InformationYesNo",
                MessageKind::Information,
                true,
                QMessageBox::Information,
                {"&No", "&Yes"}},
        BoxCase{"ErrorYesNo", MessageKind::Error, true, QMessageBox::Critical, {"&No", "&Yes"}},
        BoxCase{
            "QuestionYesNo", MessageKind::Question, true, QMessageBox::Question, {"&No", "&Yes"}},
        BoxCase{
            "ZeroYesNo", static_cast<MessageKind>(0), true, QMessageBox::NoIcon, {"&No", "&Yes"}},
        BoxCase{"UnknownYesNo", kUnknownKind, true, QMessageBox::NoIcon, {"&No", "&Yes"}}),
    [](const ::testing::TestParamInfo<BoxCase>& info) { return info.param.name; });

// Each CRLF pair becomes one LF, while leading blanks, the empty line and the tag-like text with
// its ampersand are kept.
TEST(MessageBoxText, LineBreaksBecomeLineFeedsAndBlanksAndMarkupStay) {
  const std::string text = "  Drive 0 could not be read.\r\n\r\n   <b>lost+found</b> & more\r\n";
  const std::unique_ptr<QMessageBox> box =
      make_message_box(nullptr, MessageKind::Error, text, false);
  // For example "read.\r\n\r\n   <b>" must come out as "read.\n\n   <b>": two CRLF pairs make two
  // LFs, and the three spaces stay.
  EXPECT_EQ(box->text(),
            QStringLiteral("  Drive 0 could not be read.\n\n   <b>lost+found</b> & more\n"));
  EXPECT_EQ(box->textFormat(), Qt::PlainText);
}

// The byte string is read as UTF-8, so each multi-byte sequence must become the one character in
// the expected QStringLiteral. The CRLF in the same string becomes LF.
TEST(MessageBoxText, ReadsTheTextAsUtf8) {
  EXPECT_EQ(display_text("Fotos/\xC3\xA9t\xC3\xA9\r\nnext"),
            QStringLiteral("Fotos/\u00E9t\u00E9\nnext"));
  // A lone CR or LF is the engine's business and stays as given.
  EXPECT_EQ(display_text("a\rb\nc"), QStringLiteral("a\rb\nc"));
}

// ---- the boxes as answered ----

enum class Act { PressYes, PressNo, PressEscape, CloseWindow };

struct AnswerCase {
  const char* name;
  MessageKind kind;
  // How the test ends the box once it is up.
  Act act;
  // What ask_yes_no must return for that act. Only PressYes expects Yes.
  Answer expected;
};

void PrintTo(const AnswerCase& c, std::ostream* os) {
  *os << c.name;
}

class YesNoAnswer : public ::testing::TestWithParam<AnswerCase> {};

TEST_P(YesNoAnswer, OnlyPressingYesAnswersYes) {
  const AnswerCase& c = GetParam();
  // The prompts are given a real parent window here. ShowMessage cases cover both a null parent
  // and a deleted one.
  QWidget window;
  QtPrompts prompts(&window);
  QString seen_title;
  QString seen_text;
  // Set up before ask_yes_no, because that call blocks in the box's event loop and the poll fires
  // inside it.
  when_modal([&](QWidget* modal) {
    auto* box = qobject_cast<QMessageBox*>(modal);
    // An ASSERT inside the lambda only leaves the lambda. The box then stays open until
    // when_modal's guard rejects it.
    ASSERT_NE(box, nullptr);
    seen_title = box->windowTitle();
    seen_text = box->text();
    switch (c.act) {
      case Act::PressYes:
        QTest::mouseClick(button_with_role(*box, QMessageBox::YesRole), Qt::LeftButton);
        break;
      case Act::PressNo:
        QTest::mouseClick(button_with_role(*box, QMessageBox::NoRole), Qt::LeftButton);
        break;
      case Act::PressEscape:
        // Escape presses the box's escape button, which MessageBoxLook requires to exist. The
        // answer it produces must be No.
        QTest::keyClick(box, Qt::Key_Escape);
        break;
      case Act::CloseWindow:
        // close() is how a closed title bar reaches the box. The answer must be No, not a third
        // value.
        box->close();
        break;
    }
  });
  EXPECT_EQ(prompts.ask_yes_no(c.kind, "Overwrite the file?\r\nIt exists."), c.expected);
  EXPECT_EQ(seen_title, kTitle);
  EXPECT_EQ(seen_text, QStringLiteral("Overwrite the file?\nIt exists."));
}

INSTANTIATE_TEST_SUITE_P(
    Answers, YesNoAnswer,
    ::testing::Values(
        AnswerCase{"QuestionYes", MessageKind::Question, Act::PressYes, Answer::Yes},
        AnswerCase{"QuestionNo", MessageKind::Question, Act::PressNo, Answer::No},
        AnswerCase{"QuestionEscape", MessageKind::Question, Act::PressEscape, Answer::No},
        AnswerCase{"QuestionClosed", MessageKind::Question, Act::CloseWindow, Answer::No},
        AnswerCase{"ErrorYes", MessageKind::Error, Act::PressYes, Answer::Yes},
        AnswerCase{"UnknownYes", kUnknownKind, Act::PressYes, Answer::Yes},
        AnswerCase{"UnknownNo", kUnknownKind, Act::PressNo, Answer::No},
        AnswerCase{"UnknownEscape", kUnknownKind, Act::PressEscape, Answer::No},
        AnswerCase{"UnknownClosed", kUnknownKind, Act::CloseWindow, Answer::No}),
    [](const ::testing::TestParamInfo<AnswerCase>& info) { return info.param.name; });

TEST(ShowMessage, WaitsForOkAndShowsTheText) {
  // Runs once with a known kind and once with an unknown one, each time with a fresh QtPrompts
  // that has no parent.
  for (const MessageKind kind : {MessageKind::Information, kUnknownKind}) {
    QtPrompts prompts(nullptr);
    QString seen_text;
    bool answered = false;
    when_modal([&](QWidget* modal) {
      auto* box = qobject_cast<QMessageBox*>(modal);
      ASSERT_NE(box, nullptr);
      seen_text = box->text();
      // A message box must have exactly one button. If it has more, the lambda returns unclicked
      // and the 2000 ms guard rejects the box.
      ASSERT_EQ(box->buttons().size(), 1);
      answered = true;
      QTest::mouseClick(box->buttons().front(), Qt::LeftButton);
    });
    prompts.show_message(kind, "  Recovery finished.\r\n12 files");
    // answered proves the box actually came up while show_message was running and waited for the
    // click, rather than returning at once.
    EXPECT_TRUE(answered);
    EXPECT_EQ(seen_text, QStringLiteral("  Recovery finished.\n12 files"));
  }
}

// The parent window is destroyed before show_message is called. The box must still come up, be
// dismissed with Escape and let the call return.
TEST(ShowMessage, OutlivesItsParent) {
  auto window = std::make_unique<QWidget>();
  QtPrompts prompts(window.get());
  window.reset();
  when_modal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
  prompts.show_message(MessageKind::Error, "The window is gone.");
  // Reaching this line is the whole check: no crash and no hang.
  SUCCEED();
}

// ---- the scan-mode chooser ----

QRadioButton* normal_of(QWidget* dialog) {
  // Both lookups go by object name, so a renamed radio button makes them return null. The
  // ASSERT_NE checks then catch it.
  return dialog->findChild<QRadioButton*>(QStringLiteral("normalSearch"));
}
QRadioButton* extensive_of(QWidget* dialog) {
  return dialog->findChild<QRadioButton*>(QStringLiteral("extensiveSearch"));
}

// Clicks where the user would: on the round indicator, not at the middle of a row the layout may
// have stretched past the label.
void click_radio(QRadioButton* radio) {
  // initFrom copies the radio's rect, state and direction into the option. The style then computes
  // the indicator for this very button.
  QStyleOptionButton option;
  option.initFrom(radio);
  const QRect indicator =
      radio->style()->subElementRect(QStyle::SE_RadioButtonIndicator, &option, radio);
  QTest::mouseClick(radio, Qt::LeftButton, {}, indicator.center());
}

TEST(ScanModeDialog, OpensWithNormalSelectedAndItsWords) {
  ScanModeDialog dialog;
  // The dialog is shown before anything is checked. ReopeningSelectsNormalAgain shows that the
  // selection is reset on each show.
  dialog.show();
  EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Select Mode Of Recovery"));
  ASSERT_NE(normal_of(&dialog), nullptr);
  ASSERT_NE(extensive_of(&dialog), nullptr);
  EXPECT_EQ(normal_of(&dialog)->text(), QStringLiteral("Normal Search ( Recommended )"));
  EXPECT_EQ(extensive_of(&dialog)->text(), QStringLiteral("Extensive Search"));
  EXPECT_TRUE(normal_of(&dialog)->isChecked());
  EXPECT_FALSE(extensive_of(&dialog)->isChecked());
  // chosen_mode must follow whichever radio button is checked.
  EXPECT_EQ(dialog.chosen_mode(), ScanMode::Normal);

  const auto* explanation = dialog.findChild<QLabel*>(QStringLiteral("explanation"));
  ASSERT_NE(explanation, nullptr);
  EXPECT_EQ(explanation->text(),
            QStringLiteral("Please select the mode of recovery. \n\nSelect Extensive search for "
                           "serious damages or when Normal search fails to recover all of your "
                           "required data."));
  // The explanation is one long sentence and must wrap inside the dialog's width.
  EXPECT_TRUE(explanation->wordWrap());
}

TEST(ScanModeDialog, ReopeningSelectsNormalAgain) {
  ScanModeDialog dialog;
  dialog.show();
  click_radio(extensive_of(&dialog));
  EXPECT_TRUE(extensive_of(&dialog)->isChecked());
  EXPECT_FALSE(normal_of(&dialog)->isChecked());
  EXPECT_EQ(dialog.chosen_mode(), ScanMode::Extensive);

  // Hiding and showing again stands for closing the dialog and opening it once more. Normal must
  // be checked again, not the last pick.
  dialog.hide();
  dialog.show();
  EXPECT_TRUE(normal_of(&dialog)->isChecked());
  EXPECT_EQ(dialog.chosen_mode(), ScanMode::Normal);
}

// What the user does in the chooser, and what the wizard is told.
struct ChooserCase {
  const char* name;
  // When true, Extensive is clicked before the dialog's button is pressed.
  bool pick_extensive;
  bool press_ok;  // else Cancel
  // std::nullopt whenever the dialog is cancelled, whatever was picked before.
  std::optional<ScanMode> expected;
};

void PrintTo(const ChooserCase& c, std::ostream* os) {
  *os << c.name;
}

class Chooser : public ::testing::TestWithParam<ChooserCase> {};

TEST_P(Chooser, ReturnsTheChoiceOnOkAndNothingOnCancel) {
  const ChooserCase& c = GetParam();
  QtPrompts prompts(nullptr);
  bool normal_was_preselected = false;
  when_modal([&](QWidget* modal) {
    // qobject_cast makes sure the modal window is the chooser itself and not some other box.
    auto* dialog = qobject_cast<ScanModeDialog*>(modal);
    ASSERT_NE(dialog, nullptr);
    // Read before any click, so every case also proves that Normal is preselected when the dialog
    // opens.
    normal_was_preselected = normal_of(dialog)->isChecked();
    if (c.pick_extensive) {
      click_radio(extensive_of(dialog));
    }
    // Without a name, findChild returns the first QDialogButtonBox under the dialog.
    auto* buttons = dialog->findChild<QDialogButtonBox*>();
    ASSERT_NE(buttons, nullptr);
    QTest::mouseClick(buttons->button(c.press_ok ? QDialogButtonBox::Ok : QDialogButtonBox::Cancel),
                      Qt::LeftButton);
  });
  // choose_scan_mode blocks in the dialog's event loop, which is where the when_modal poll set
  // above fires.
  EXPECT_EQ(prompts.choose_scan_mode(), c.expected);
  EXPECT_TRUE(normal_was_preselected);
}

INSTANTIATE_TEST_SUITE_P(
    Choices, Chooser,
    ::testing::Values(ChooserCase{"NormalOk", false, true, ScanMode::Normal},
                      ChooserCase{"ExtensiveOk", true, true, ScanMode::Extensive},
                      ChooserCase{"NormalCancel", false, false, std::nullopt},
                      ChooserCase{"ExtensiveCancel", true, false, std::nullopt}),
    [](const ::testing::TestParamInfo<ChooserCase>& info) { return info.param.name; });

TEST(Chooser, EscapeCancels) {
  QtPrompts prompts(nullptr);
  // Escape rejects the dialog the same way Cancel does, so no mode comes back.
  when_modal([](QWidget* modal) { QTest::keyClick(modal, Qt::Key_Escape); });
  EXPECT_EQ(prompts.choose_scan_mode(), std::nullopt);
}

// ---- the pictures ----

bool has_ink(const QPixmap& pixmap) {
  // Converting to ARGB32 lets qAlpha read the pixels the same way whatever format the pixmap held.
  const QImage image = pixmap.toImage().convertToFormat(QImage::Format_ARGB32);
  for (int y = 0; y < image.height(); ++y) {
    for (int x = 0; x < image.width(); ++x) {
      // Any pixel that is not fully transparent counts as drawn. An icon that paints nothing
      // returns false.
      if (qAlpha(image.pixel(x, y)) != 0) {
        return true;
      }
    }
  }
  return false;
}

struct NamedIcon {
  std::string name;
  QIcon icon;
};

std::vector<NamedIcon> every_icon() {
  std::vector<NamedIcon> icons = {
      {"app", app_icon()},
      {"computer", computer_icon()},
      {"disk", disk_icon()},
      {"volume", volume_icon()},
      {"volume_search", volume_search_icon()},
      {"folder", folder_icon()},
      {"open_folder", open_folder_icon()},
      {"file", file_icon()},
      {"next", next_icon()},
      {"back", back_icon()},
      {"stop", stop_icon()},
      {"help_mark", help_mark_icon()},
  };
  // Each tool icon is named by its enum value, as in "tool 3", so a failing one can be told apart
  // in the trace.
  for (const ToolIcon which : kAllToolIcons) {
    icons.push_back({"tool " + std::to_string(static_cast<int>(which)), tool_icon(which)});
  }
  return icons;
}

TEST(Pictures, EveryIconDrawsSomethingAtMenuAndToolbarSizes) {
  for (const NamedIcon& named : every_icon()) {
    SCOPED_TRACE(named.name);
    ASSERT_FALSE(named.icon.isNull());
    // 16 and 48 pixels stand for the menu size and the toolbar size.
    for (const int size : {16, 48}) {
      const QPixmap pixmap = named.icon.pixmap(size, size);
      // QIcon::pixmap may hand back a smaller pixmap than asked for, so the exact size is checked
      // as well as the ink.
      EXPECT_EQ(pixmap.size(), QSize(size, size));
      EXPECT_TRUE(has_ink(pixmap)) << size << "px is blank";
    }
  }
}

// Every pair is compared once, j after i, at 32 pixels as images. With n icons that makes n(n-1)/2
// comparisons, so 12 named icons alone give 66.
TEST(Pictures, NoTwoPurposesShareAPicture) {
  const std::vector<NamedIcon> icons = every_icon();
  for (size_t i = 0; i < icons.size(); ++i) {
    for (size_t j = i + 1; j < icons.size(); ++j) {
      EXPECT_NE(icons[i].icon.pixmap(32, 32).toImage(), icons[j].icon.pixmap(32, 32).toImage())
          << icons[i].name << " and " << icons[j].name;
    }
  }
}

TEST(Pictures, HomePageBannerHasItsSize) {
  const QIcon banner = home_page_picture();
  ASSERT_FALSE(banner.isNull());
  // Asked at kHomePagePictureSize, the banner must come back at exactly that size and not be
  // scaled down.
  const QPixmap pixmap = banner.pixmap(kHomePagePictureSize);
  EXPECT_EQ(pixmap.size(), kHomePagePictureSize);
  EXPECT_TRUE(has_ink(pixmap));
}

TEST(Pictures, BackgroundFillsTheSizeAskedFor) {
  // 1060x620 is asked for twice, so a second call with the same size must still give that size.
  // 3x2 checks that a tiny size still works.
  for (const QSize size : {QSize(1060, 620), QSize(800, 500), QSize(1060, 620), QSize(3, 2)}) {
    const QPixmap background = background_picture(size);
    EXPECT_EQ(background.size(), size);
    // Opaque everywhere, so nothing of the window shows through at the corners.
    const QImage image = background.toImage().convertToFormat(QImage::Format_ARGB32);
    // Only the top-left and bottom-right pixels are checked, and each must be fully opaque.
    EXPECT_EQ(qAlpha(image.pixel(0, 0)), 255);
    EXPECT_EQ(qAlpha(image.pixel(size.width() - 1, size.height() - 1)), 255);
  }
  // A zero width gives a null pixmap instead of a picture.
  EXPECT_TRUE(background_picture(QSize(0, 620)).isNull());
}

}  // namespace
}  // namespace tarvik
