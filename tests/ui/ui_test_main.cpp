#include <gtest/gtest.h>

#include <QApplication>

namespace {

// The offscreen platform warns about window hints it has no use for; the warnings hide the
// tests' own output.
void quiet_offscreen_warnings(QtMsgType type, const QMessageLogContext& context,
                              const QString& message) {
  if (message.contains(QStringLiteral("does not support propagateSizeHints"))) {
    return;
  }
  qt_message_output(type, context, message);
}

}  // namespace

// Widgets need one application object for the whole run; the offscreen platform needs no display.
int main(int argc, char** argv) {
  qputenv("QT_QPA_PLATFORM", "offscreen");
  qInstallMessageHandler(quiet_offscreen_warnings);
  QApplication app(argc, argv);
  ::testing::InitGoogleTest(&argc, argv);
  return RUN_ALL_TESTS();
}
